#include "formats/sugarcube/js/js_annotate.hpp"

#include <charconv>

#include "core/js/parser.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/js/js_walk.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"

namespace tolm_formats::sugarcube::js::js_annotate {
namespace {

using ast::AnalyzedVarOp;
using ast::AstNode;
using ast::ByteSpan;
using ast::JsAnalysis;
using js_preprocess::PreprocessedJs;
using tolm_core::js::JsNode;
using tolm_core::js::JsPropertyForm;
using tolm_core::js::JsSyntax;
namespace tjs = tolm_core::js;
namespace text = tolm_core::text;

constexpr std::size_t kMaxDecomposeDepth = 256;

std::size_t leading_blank(std::string_view s) { return s.size() - text::trim_start(s).size(); }

// Body offset of the first non-blank byte of a macro's arguments.
std::uint64_t args_offset(const AstNode::Macro& m) {
    const std::size_t tail = 2 + text::trim_start(m.args).size();
    return m.open_span.end >= tail ? m.open_span.end - tail : 0;
}

ByteSpan mapped(const PreprocessedJs& pp, const JsNode& node) {
    auto [s, e] = pp.map_range_to_original(node.start_byte(), node.end_byte());
    return ByteSpan{s, e};
}

std::string join_path(const std::string& path, std::string_view piece) {
    return path.empty() ? std::string(piece) : path + "." + std::string(piece);
}

std::string decimal_key(double v) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
}

void push_op(std::vector<AnalyzedVarOp>& out, const std::string& name, bool is_temporary, std::string path,
             std::vector<ByteSpan> segs, std::vector<ByteSpan> vals, ByteSpan span) {
    AnalyzedVarOp op;
    op.value_span = span;
    op.name = name;
    op.path = std::move(path);
    op.segment_spans = std::move(segs);
    op.value_spans = std::move(vals);
    op.span = span;
    op.is_temporary = is_temporary ? 1 : 0;
    op.is_write = 1;
    out.push_back(std::move(op));
}

struct Decomposer {
    const PreprocessedJs& pp;
    const std::string& name;
    bool is_temporary;
    std::vector<AnalyzedVarOp>& out;

    void array(const JsNode& node, const std::string& path, const std::vector<ByteSpan>& segs,
               const std::vector<ByteSpan>& vals, std::size_t depth) {
        if (depth > kMaxDecomposeDepth) return;
        const std::vector<JsNode> elements = tjs::elements_of(node);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const JsNode& e = elements[i];
            if (e.is_null() || tjs::syntax_of(e) == JsSyntax::Spread) continue;
            const ByteSpan span = mapped(pp, e);
            std::vector<ByteSpan> s2 = segs;
            s2.push_back(span);
            std::vector<ByteSpan> v2 = vals;
            v2.push_back(span);
            const std::string element_path = join_path(path, std::to_string(i));
            nested(e, element_path, s2, v2, span, depth);
        }
    }

    void object(const JsNode& node, const std::string& path, const std::vector<ByteSpan>& segs,
                const std::vector<ByteSpan>& vals, std::size_t depth) {
        if (depth > kMaxDecomposeDepth) return;
        for (const tjs::JsProperty& p : tjs::properties_of(node)) {
            if (p.form == JsPropertyForm::Spread || p.computed) continue;
            std::string key;
            switch (tjs::syntax_of(p.key)) {
                case JsSyntax::PropertyName:
                case JsSyntax::Identifier: key = std::string(p.key.text()); break;
                case JsSyntax::StringLiteral: key = tjs::decode_string_literal(p.key); break;
                case JsSyntax::NumberLiteral: {
                    auto v = tjs::decode_number_literal(p.key);
                    if (!v) continue;
                    key = decimal_key(*v);
                    break;
                }
                default: continue;
            }
            const ByteSpan k = mapped(pp, p.key);
            const ByteSpan kv{k.start, mapped(pp, p.value).end};
            std::vector<ByteSpan> s2 = segs;
            s2.push_back(k);
            std::vector<ByteSpan> v2 = vals;
            v2.push_back(kv);
            const JsNode value = p.form == JsPropertyForm::KeyValue ? p.value : JsNode();
            nested(value, join_path(path, key), s2, v2, kv, depth);
        }
    }

    // A nested literal recurses; any other value is one write over `span`.
    void nested(const JsNode& value, const std::string& path, std::vector<ByteSpan>& segs,
                std::vector<ByteSpan>& vals, ByteSpan span, std::size_t depth) {
        const JsSyntax s = tjs::syntax_of(value);
        if (s == JsSyntax::ArrayLiteral) {
            array(value, path, segs, vals, depth + 1);
        } else if (s == JsSyntax::ObjectLiteral) {
            object(value, path, segs, vals, depth + 1);
        } else {
            push_op(out, name, is_temporary, path, std::move(segs), std::move(vals), span);
        }
    }
};

std::uint8_t set_operator_kind(ast::AssignmentOperator op) {
    using ast::AssignmentOperator;
    switch (op) {
        case AssignmentOperator::To:
        case AssignmentOperator::Into:
        case AssignmentOperator::Assign: return 0;
        case AssignmentOperator::Increment:
        case AssignmentOperator::Decrement: return 4;
        default: return 1;
    }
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

// The write of a set macro's target: decomposed when the value is an array
// or object literal, else one write over the target.
void add_set_target_write(const AstNode::Macro& m, JsAnalysis& analysis) {
    const ast::SetAssignment& a = *m.set_assignment;
    const ast::VarRef& t = a.target;
    const std::vector<ByteSpan> segs = compute_target_segment_spans(t.name, t.path, t.span);
    if (a.value) {
        const std::string_view trimmed = text::trim(*a.value);
        if (!trimmed.empty() && (trimmed.front() == '[' || trimmed.front() == '{')) {
            PreprocessedJs pp = js_preprocess::preprocess_for_js(trimmed, true);
            pp.base = a.value_span ? a.value_span->start + leading_blank(*a.value) : t.span.start;
            pp.prefix_len = 1;
            const std::vector<ByteSpan> vals{ByteSpan{t.span.start, a.value_span ? a.value_span->end : t.span.end}};
            const auto outcome = tjs::parse_js(pp.code, tjs::kModeExpression);
            std::vector<AnalyzedVarOp> ops;
            outcome.with_program([&](const tjs::JsProgram* program) {
                if (!program) return;
                for (const JsNode& s : tjs::statements_of(program->root)) {
                    if (tjs::syntax_of(s) != JsSyntax::ExpressionStatement) continue;
                    decompose_expr_for_set(tjs::inner_of(s), t.name, t.is_temporary != 0, t.path, segs, vals, pp,
                                           ops);
                    break;
                }
            });
            if (!ops.empty()) {
                for (auto& op : ops) analysis.var_ops.push_back(std::move(op));
                return;
            }
        }
    }
    push_op(analysis.var_ops, t.name, t.is_temporary != 0, t.path, segs, {t.span}, t.span);
}

void annotate_macro(AstNode::Macro& m, const NameSet& inline_js, std::size_t depth);

void annotate_nodes(ast::NodeList& nodes, const NameSet& inline_js, std::size_t depth) {
    if (depth > ast::kMaxNestingDepth) return;
    for (AstNode& node : nodes) {
        if (auto* p = node.get_if<AstNode::PrintShorthand>()) {
            const std::string_view trimmed = text::trim(p->expression);
            if (trimmed.empty()) continue;
            p->js_analysis = analyze_js_snippet(trimmed, p->span.start + 3 + leading_blank(p->expression), false);
        } else if (auto* m = node.get_if<AstNode::Macro>()) {
            annotate_macro(*m, inline_js, depth);
        }
    }
}

void annotate_macro(AstNode::Macro& m, const NameSet& inline_js, std::size_t depth) {
    if (m.name == "script") {
        if (m.body) {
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
                const bool twine = text::equals_ignore_ascii_case(text::trim(m.args), "twinescript");
                m.js_analysis =
                    analyze_js_snippet(trimmed, first.value_or(m.open_span.end) + leading_blank(joined), true,
                                       twine ? js_preprocess::Dialect::TwineScript : js_preprocess::Dialect::Plain);
            }
            annotate_nodes(*m.body, inline_js, depth + 1);
        }
        return;
    }
    auto analyse_args = [&] {
        const std::string_view trimmed = text::trim(m.args);
        if (!trimmed.empty()) m.js_analysis = analyze_js_snippet(trimmed, args_offset(m), false);
    };
    if (m.name == "for") {
        // no argument analysis
    } else if (m.name == "set") {
        if (!m.set_assignment) {
            analyse_args();
        } else if (m.set_assignment->value) {
            const std::string& value = *m.set_assignment->value;
            const std::string_view trimmed = text::trim(value);
            if (!trimmed.empty()) {
                const std::uint64_t at = m.set_assignment->value_span
                                             ? m.set_assignment->value_span->start + leading_blank(value)
                                             : m.open_span.start;
                m.js_analysis = analyze_js_snippet(trimmed, at, false);
            }
        }
    } else if (inline_js.count(m.name) > 0) {
        analyse_args();
    }
    // The arguments of any other macro are an argument list, not one
    // expression: their variables are the ones the markup scan found.

    if (m.name.size() == 3) {
        if (text::equals_ignore_ascii_case(m.name, "for")) {
            JsAnalysis& a = ensure(m.js_analysis);
            const std::uint64_t origin = m.open_span.end >= 2 + m.args.size() ? m.open_span.end - 2 - m.args.size() : 0;
            scan_for_header(m.args, origin, a);
        } else if (text::equals_ignore_ascii_case(m.name, "set") && m.set_assignment) {
            add_set_target_write(m, ensure(m.js_analysis));
            if (m.set_assignment->operator_span) {
                const ByteSpan s = *m.set_assignment->operator_span;
                ensure(m.js_analysis).operator_spans.push_back({s.start, s.end, set_operator_kind(m.set_assignment->op)});
            }
        }
    }
    if (m.body) annotate_nodes(*m.body, inline_js, depth + 1);
}

}  // namespace

JsAnalysis analyze_js_snippet(std::string_view snippet, std::uint64_t base, bool is_statement,
                              js_preprocess::Dialect dialect) {
    PreprocessedJs pp = js_preprocess::preprocess_for_js(snippet, true, dialect);
    pp.base = base;
    pp.prefix_len = is_statement ? 0 : 1;
    const auto outcome = tjs::parse_js(pp.code, is_statement ? tjs::kModeScript : tjs::kModeExpression);
    return outcome.with_program([&](const tjs::JsProgram* program) {
        return program ? js_walk::walk_script_passage(*program, pp) : JsAnalysis{};
    });
}

void annotate_inline_js(ast::NodeList& nodes) {
    static const auto inline_js = macros::classifiers::inline_js_macro_names();
    annotate_nodes(nodes, inline_js, 0);
}

void annotate_js(ast::PassageAst& passage, std::string_view body, bool is_script, bool enabled) {
    if (!is_script) {
        annotate_inline_js(passage.nodes);
        return;
    }
    if (text::trim(body).empty()) return;
    const PreprocessedJs pp = js_preprocess::preprocess_for_js(body, enabled, js_preprocess::Dialect::Plain);
    const auto outcome = tjs::parse_js(pp.code, tjs::kModeScript);
    outcome.with_program([&](const tjs::JsProgram* program) {
        if (program) passage.js_analysis = js_walk::walk_script_passage(*program, pp);
    });
}

void decompose_expr_for_set(const JsNode& value, const std::string& name, bool is_temporary, const std::string& path,
                            const std::vector<ByteSpan>& segment_spans, const std::vector<ByteSpan>& value_spans,
                            const PreprocessedJs& pp, std::vector<AnalyzedVarOp>& out) {
    JsNode inner = value;
    for (std::size_t guard = 0; tjs::syntax_of(inner) == JsSyntax::Parenthesized && guard < kMaxDecomposeDepth; ++guard) {
        inner = tjs::inner_of(inner);
    }
    const JsSyntax s = tjs::syntax_of(inner);
    if (s == JsSyntax::ArrayLiteral) {
        decompose_array_expr_for_set(inner, name, is_temporary, path, segment_spans, value_spans, pp, out);
    } else if (s == JsSyntax::ObjectLiteral) {
        decompose_object_expr_for_set(inner, name, is_temporary, path, segment_spans, value_spans, pp, out);
    } else if (!inner.is_null()) {
        const ByteSpan span = mapped(pp, inner);
        std::vector<ByteSpan> vals = value_spans;
        vals.push_back(span);
        push_op(out, name, is_temporary, path, segment_spans, std::move(vals), span);
    }
}

void decompose_array_expr_for_set(const JsNode& array, const std::string& name, bool is_temporary,
                                  const std::string& path, const std::vector<ByteSpan>& segment_spans,
                                  const std::vector<ByteSpan>& value_spans, const PreprocessedJs& pp,
                                  std::vector<AnalyzedVarOp>& out) {
    Decomposer{pp, name, is_temporary, out}.array(array, path, segment_spans, value_spans, 0);
}

void decompose_object_expr_for_set(const JsNode& object, const std::string& name, bool is_temporary,
                                   const std::string& path, const std::vector<ByteSpan>& segment_spans,
                                   const std::vector<ByteSpan>& value_spans, const PreprocessedJs& pp,
                                   std::vector<AnalyzedVarOp>& out) {
    Decomposer{pp, name, is_temporary, out}.object(object, path, segment_spans, value_spans, 0);
}

}  // namespace tolm_formats::sugarcube::js::js_annotate
