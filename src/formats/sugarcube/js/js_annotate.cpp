#include "formats/sugarcube/js/js_annotate.hpp"

#include "core/html_text.hpp"
#include "core/js/parser.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/js/js_walk.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/extraction.hpp"
#include "formats/sugarcube/parser/script_language.hpp"

namespace tolm_formats::sugarcube::js::js_annotate {
namespace {

using ast::AnalyzedVarOp;
using ast::AstNode;
using ast::ByteSpan;
using ast::JsAnalysis;
using js_preprocess::PreprocessedJs;
namespace text = tolm_core::text;
namespace tjs = tolm_core::js;

std::size_t leading_blank(std::string_view s) { return s.size() - text::trim_start(s).size(); }

// Body offset of the first non-blank byte of a macro's arguments.
std::uint64_t args_offset(const AstNode::Macro& m) {
    const std::size_t tail = 2 + text::trim_start(m.args).size();
    return m.open_span.end >= tail ? m.open_span.end - tail : 0;
}


JsAnalysis& ensure(ast::OptionalBox<JsAnalysis>& box) {
    if (!box) box = JsAnalysis{};
    return *box;
}

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Operator and number tokens of a for header; offsets count from `origin`.
void scan_for_header(std::string_view args, std::uint64_t origin, JsAnalysis& out) {
    static constexpr std::string_view kOperatorBytes = "!%&*+-/<=>|";
    struct Word {
        std::string_view text;
        std::uint8_t kind;
    };
    static constexpr Word kWords[] = {{"isnot", 2}, {"ndef", 2}, {"from", 0}, {"and", 3}, {"gte", 2},
                                      {"lte", 2},   {"neq", 2},  {"def", 2},  {"eq", 2},  {"gt", 2},
                                      {"is", 2},    {"lt", 2},   {"or", 3},   {"to", 0},  {"not", 3}};
    const std::size_t n = args.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = args[i];
        if (c >= '0' && c <= '9') {
            std::size_t j = i;
            while (j < n && ((args[j] >= '0' && args[j] <= '9') || args[j] == '.')) ++j;
            out.literal_spans.push_back({origin + i, origin + j, 1});
            i = j;
        } else if (kOperatorBytes.find(c) != std::string_view::npos) {
            std::size_t j = i;
            while (j < n && kOperatorBytes.find(args[j]) != std::string_view::npos) ++j;
            const std::string_view op = args.substr(i, j - i);
            int kind = -1;
            if (op == "=" || op == "+=" || op == "-=" || op == "*=" || op == "/=" || op == "%=") {
                kind = 0;
            } else if (op == "<" || op == ">" || op == "==" || op == "!=" || op == "<=" || op == ">=" ||
                       op == "===" || op == "!==") {
                kind = 2;
            } else if (op == "!" || op == "&&" || op == "||") {
                kind = 3;
            } else if (op == "%" || op == "*" || op == "+" || op == "-" || op == "/" || op == "++" || op == "--") {
                kind = 4;
            }
            if (kind >= 0) out.operator_spans.push_back({origin + i, origin + j, static_cast<std::uint8_t>(kind)});
            i = j;
        } else if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && (i == 0 || !is_word_byte(args[i - 1]))) {
            bool matched = false;
            for (const Word& w : kWords) {
                if (args.substr(i, w.text.size()) != w.text) continue;
                const std::size_t after = i + w.text.size();
                if (after < n && is_word_byte(args[after])) continue;
                out.operator_spans.push_back({origin + i, origin + after, w.kind});
                i = after;
                matched = true;
                break;
            }
            if (!matched) {
                while (i < n && is_word_byte(args[i])) ++i;
            }
        } else {
            ++i;
        }
    }
}

// The range form of a for header, `[[key ,] value] range collection`, as
// SugarCube tells it apart: the word "range" between white space.
struct RangeForm {
    std::vector<std::pair<std::string_view, std::size_t>> variables;  // as written, with their offsets
    std::string_view collection;
    std::size_t collection_at = 0;
};

bool is_variable_word(std::string_view w) {
    if (w.size() < 2 || (w[0] != '$' && w[0] != '_') || !parser::chars::starts_variable(w, 0)) return false;
    return std::all_of(w.begin() + 1, w.end(), [](char c) { return parser::chars::is_ident_char(c); });
}

std::optional<RangeForm> range_form(std::string_view args) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    for (std::size_t at = args.find("range"); at != std::string_view::npos; at = args.find("range", at + 1)) {
        const std::size_t after = at + 5;
        if ((at > 0 && !blank(args[at - 1])) || after >= args.size() || !blank(args[after])) continue;
        RangeForm form;
        form.collection_at = after + leading_blank(args.substr(after));
        form.collection = text::trim(args.substr(after));
        const std::string_view head = args.substr(0, at);
        std::size_t from = 0;
        while (from <= head.size()) {
            const std::size_t comma = head.find(',', from);
            const std::string_view piece = head.substr(from, comma == std::string_view::npos ? head.npos : comma - from);
            const std::string_view word = text::trim(piece);
            if (!word.empty()) {
                if (!is_variable_word(word)) return std::nullopt;
                form.variables.emplace_back(word, from + leading_blank(piece));
            }
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
        if (form.variables.size() > 2 || form.collection.empty()) return std::nullopt;
        return form;
    }
    return std::nullopt;
}

// The variable accesses of a for header: the range form writes its key and
// value variables and reads its collection; the other forms run their
// init, condition and post parts as code.
std::vector<AnalyzedVarOp> for_header_accesses(const AstNode::Macro& m) {
    const std::uint64_t origin = ast::arguments_start(m);
    if (auto form = range_form(m.args)) {
        std::vector<AnalyzedVarOp> out;
        for (const auto& [word, at] : form->variables) {
            AnalyzedVarOp op;
            op.name = std::string(word);
            op.span = ByteSpan{origin + at, origin + at + word.size()};
            op.value_span = op.span;
            op.segment_spans = {op.span};
            op.is_temporary = word[0] == '_' ? 1 : 0;
            op.is_write = 1;
            out.push_back(std::move(op));
        }
        JsAnalysis collection = analyze_js_snippet(form->collection, origin + form->collection_at, false);
        for (auto& op : collection.var_ops) out.push_back(std::move(op));
        return out;
    }
    const std::string_view trimmed = text::trim(m.args);
    if (trimmed.empty()) return {};
    return analyze_js_snippet(trimmed, args_offset(m), true).var_ops;
}

// Adds to `out` the analysis of the statement list written at `span` of
// `body`; for an `attribute` value, of the text the browser reads from it.
void add_code(std::string_view body, ByteSpan span, bool attribute, std::vector<JsAnalysis>& out) {
    if (span.end > body.size() || span.start >= span.end) return;
    const std::string_view written = body.substr(span.start, span.end - span.start);
    if (attribute && written.find('&') != std::string_view::npos) {
        const std::string decoded = tolm_core::html_text::decode_references(written);
        if (decoded != written) {
            const std::string_view code = text::trim(decoded);
            if (!code.empty()) out.push_back(analyze_js_snippet(code, span.start, true));
            return;
        }
    }
    const std::string_view code = text::trim(written);
    if (!code.empty()) out.push_back(analyze_js_snippet(code, span.start + leading_blank(written), true));
}

// Where the analyses of the code a passage's links run when clicked go,
// and the text their spans index.
struct Setters {
    std::string_view body;
    std::vector<JsAnalysis>* out = nullptr;

    // The setter written at `span` of the body.
    void add(ByteSpan span) const {
        if (out) add_code(body, span, false, *out);
    }
};

// What the story's version of SugarCube makes of the passage's code, and
// where to note that the passage reads otherwise under another version.
struct Reading {
    std::optional<tolm_core::workspace::FormatVersion> version;
    bool* depends_on_version = nullptr;
};

void annotate_macro(AstNode::Macro& m, const NameSet& inline_js, std::size_t depth, const Setters& setters,
                    const Reading& reading);

void annotate_nodes(ast::NodeList& nodes, const NameSet& inline_js, std::size_t depth, const Setters& setters,
                    const Reading& reading) {
    if (depth > ast::kMaxNestingDepth) return;
    for (AstNode& node : nodes) {
        if (auto* p = node.get_if<AstNode::PrintShorthand>()) {
            const std::string_view trimmed = text::trim(p->expression);
            if (trimmed.empty()) continue;
            p->js_analysis = analyze_js_snippet(trimmed, p->span.start + 3 + leading_blank(p->expression), false,
                                                js_preprocess::Dialect::TwineScript, js_walk::ValueUse::Printed);
        } else if (auto* m = node.get_if<AstNode::Macro>()) {
            annotate_macro(*m, inline_js, depth, setters, reading);
        } else if (const auto* l = node.get_if<AstNode::Link>()) {
            if (l->setter_span) setters.add(*l->setter_span);
        } else {
            // SugarCube wikifies what formatting, line markup and table
            // cells hold: the macros there run.
            ast::for_each_child_list(node, [&](const ast::NodeList& children) {
                annotate_nodes(const_cast<ast::NodeList&>(children), inline_js, depth + 1, setters, reading);
            });
        }
    }
}

void annotate_macro(AstNode::Macro& m, const NameSet& inline_js, std::size_t depth, const Setters& setters,
                    const Reading& reading) {
    if (m.name == "script") {
        namespace sl = parser::script_language;
        if (reading.depends_on_version && sl::depends_on_version(m.args)) *reading.depends_on_version = true;
        const sl::Language language = sl::language_of(m.args, reading.version);
        // A body that does not run holds no code.
        if (m.body && language != sl::Language::None) {
            std::string joined;
            std::optional<std::uint64_t> first;
            for (const AstNode& child : *m.body) {
                if (const auto* t = child.get_if<AstNode::Text>()) {
                    if (!first) first = t->span.start;
                    joined += t->text;
                }
            }
            const std::string_view trimmed = text::trim(joined);
            if (!trimmed.empty()) {
                const bool twine = language == sl::Language::TwineScript;
                m.js_analysis =
                    analyze_js_snippet(trimmed, first.value_or(m.open_span.end) + leading_blank(joined), true,
                                       twine ? js_preprocess::Dialect::TwineScript : js_preprocess::Dialect::Plain);
            }
            annotate_nodes(*m.body, inline_js, depth + 1, setters, reading);
        }
        return;
    }
    const std::string_view trimmed = text::trim(m.args);
    if (m.name == "set" || m.name == "run") {
        // SugarCube runs the whole argument text as code: a statement list.
        if (!trimmed.empty()) m.js_analysis = analyze_js_snippet(trimmed, args_offset(m), true);
    } else if (m.name == "for") {
        JsAnalysis& a = ensure(m.js_analysis);
        scan_for_header(m.args, ast::arguments_start(m), a);
        a.var_ops = for_header_accesses(m);
    } else if (inline_js.count(m.name) > 0) {
        // <<print>> wikifies the text of the value it prints.
        const auto use = m.name == "print" ? js_walk::ValueUse::Printed : js_walk::ValueUse::Evaluated;
        if (!trimmed.empty()) {
            m.js_analysis = analyze_js_snippet(trimmed, args_offset(m), false, js_preprocess::Dialect::TwineScript, use);
        }
    }
    // The arguments of any other macro are an argument list, not one
    // expression: their variables are the ones the markup scan found.

    // <<actions>> and <<choice>> run the setters of their link arguments.
    if (m.name == "actions" || m.name == "choice") {
        for (const auto& link : parser::extraction::macro_link_markup(m)) {
            if (link.setter_span) setters.add(*link.setter_span);
        }
    }
    if (m.body) annotate_nodes(*m.body, inline_js, depth + 1, setters, reading);
}

}  // namespace

JsAnalysis analyze_js_snippet(std::string_view snippet, std::uint64_t base, bool is_statement,
                              js_preprocess::Dialect dialect, js_walk::ValueUse use) {
    PreprocessedJs pp = js_preprocess::preprocess_for_js(snippet, true, dialect);
    pp.base = base;
    pp.prefix_len = is_statement ? 0 : 1;
    const auto outcome = tjs::parse_js(pp.code, is_statement ? tjs::kModeScript : tjs::kModeExpression);
    return outcome.with_program([&](const tjs::JsProgram* program) {
        return program ? js_walk::walk_script_passage(*program, pp, use) : JsAnalysis{};
    });
}

void annotate_inline_js(ast::NodeList& nodes, std::optional<tolm_core::workspace::FormatVersion> version) {
    static const auto inline_js = macros::classifiers::inline_js_macro_names();
    annotate_nodes(nodes, inline_js, 0, Setters{}, Reading{version});
}

void annotate_js(ast::PassageAst& passage, std::string_view body, bool is_script, bool enabled,
                 std::optional<tolm_core::workspace::FormatVersion> version) {
    if (!is_script) {
        static const auto inline_js = macros::classifiers::inline_js_macro_names();
        passage.setters.clear();
        // The parse marked the passage already when a rule line of it depends
        // on the version; its <<script>> macros may mark it too.
        annotate_nodes(passage.nodes, inline_js, 0, Setters{body, &passage.setters},
                       Reading{version, &passage.depends_on_version});
        // SugarCube runs the code of the elements' attributes through eval:
        // directive values and data-setter values alike are programs.
        passage.element_analyses.clear();
        for (const auto* spans : {&passage.element_code.directives, &passage.element_code.setters}) {
            for (const ByteSpan& span : *spans) add_code(body, span, true, passage.element_analyses);
        }
        return;
    }
    if (text::trim(body).empty()) return;
    const PreprocessedJs pp = js_preprocess::preprocess_for_js(body, enabled, js_preprocess::Dialect::Plain);
    const auto outcome = tjs::parse_js(pp.code, tjs::kModeScript);
    outcome.with_program([&](const tjs::JsProgram* program) {
        if (program) passage.js_analysis = js_walk::walk_script_passage(*program, pp);
    });
}

}  // namespace tolm_formats::sugarcube::js::js_annotate
