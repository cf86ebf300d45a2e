// The strings of SugarCube's code, as the passage parse and its JavaScript
// analysis read a story passage's body, and as SugarCube reads the arguments
// of every macro call: a quoted argument is evaluated as a JavaScript string.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/js/node.hpp"
#include "core/js/parser.hpp"
#include "core/text.hpp"
#include "formats/plugin/code_strings.hpp"
#include "formats/plugin/html_strings.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/js/js_annotate.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/parser/comment.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {

namespace {

using tolm_core::ByteRange;

// Which arguments of a macro SugarCube's own handler always reads as a
// passage name (a string argument; an object one is link markup): goto and
// include (display in older versions) the first, link and button (click in
// older versions) the second, back and return the second, choice the first,
// actions every one.
constexpr int kEvery = -1;
std::optional<int> passage_argument(std::string_view macro) {
    if (macro == "goto" || macro == "include" || macro == "display" || macro == "choice") return 0;
    if (macro == "link" || macro == "button" || macro == "click" || macro == "back" || macro == "return") return 1;
    if (macro == "actions") return kEvery;
    return std::nullopt;
}

// The functions of SugarCube's API that read a string argument as a passage
// name: Engine.play, Story.get, Story.has and State.hasPlayed their first;
// hasVisited, visited and lastVisited every one.
std::optional<int> passage_parameter(std::string callee) {
    std::erase_if(callee, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (callee.rfind("SugarCube.", 0) == 0) callee.erase(0, 10);
    if (callee == "Engine.play" || callee == "Story.get" || callee == "Story.has" || callee == "State.hasPlayed") {
        return 0;
    }
    if (callee == "hasVisited" || callee == "visited" || callee == "lastVisited") return kEvery;
    return std::nullopt;
}

// The starts of the string literals of `script` that a call of SugarCube's
// API reads as passage names.
std::unordered_set<std::size_t> passage_literals(std::string_view script) {
    std::unordered_set<std::size_t> out;
    if (script.find('(') == std::string_view::npos) return out;
    const auto outcome = tolm_core::js::parse_js(script, tolm_core::js::kModeScript);
    outcome.with_program([&](const tolm_core::js::JsProgram* program) {
        if (!program) return;
        tolm_core::js::walk_preorder(program->root, [&](const tolm_core::js::JsNode& node) {
            if (tolm_core::js::syntax_of(node) != tolm_core::js::JsSyntax::Call) return true;
            const auto call = tolm_core::js::call_of(node);
            if (!call.callee) return true;
            const auto which = passage_parameter(std::string(call.callee.text()));
            if (!which) return true;
            for (std::size_t i = 0; i < call.arguments.size(); ++i) {
                if (*which != kEvery && static_cast<std::size_t>(*which) != i) continue;
                const auto syntax = tolm_core::js::syntax_of(call.arguments[i]);
                if (syntax == tolm_core::js::JsSyntax::StringLiteral ||
                    syntax == tolm_core::js::JsSyntax::TemplateLiteral) {
                    out.insert(call.arguments[i].start_byte());
                }
            }
            return true;
        });
    });
    return out;
}

// The strings of a script, those a passage-taking call reads marked certain.
std::vector<plugin::CodeString> script_strings(std::string_view script) {
    auto out = plugin::script_strings(script);
    if (out.empty()) return out;
    const auto certain = passage_literals(script);
    for (auto& found : out) found.certain = certain.count(found.content.start - 1) != 0;
    return out;
}

// The literals of a macro's argument text as SugarCube's argument lexer
// reads them, comments blanked: quoted strings, and template literals,
// which it evaluates as JavaScript; link markup ("[[...]]", "[img[...]]") is
// passed over whole. Offsets are those of `args`.
std::vector<ByteRange> argument_literals(std::string_view stripped) {
    std::vector<ByteRange> out;
    std::size_t i = 0;
    const auto skip_quoted = [&](char quote) {
        std::size_t j = i + 1;
        while (j < stripped.size() && stripped[j] != quote) j += stripped[j] == '\\' ? 2 : 1;
        return std::min(j + 1, stripped.size());
    };
    while (i < stripped.size()) {
        const char c = stripped[i];
        if (c == '"' || c == '\'' || c == '`') {
            const std::size_t end = skip_quoted(c);
            out.push_back({i, end});
            i = end;
        } else if (c == '[' && i + 1 < stripped.size() && (stripped[i + 1] == '[' || stripped.substr(i, 5) == "[img[")) {
            const std::size_t close = stripped.find("]]", i);
            i = close == std::string_view::npos ? stripped.size() : close + 2;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace

std::vector<plugin::CodeString> SugarCubePlugin::code_strings(std::string_view text,
                                                              plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) return script_strings(text);
    parser::ReadBody read = parser::read_passage_body(text, ast::PassageBodyKind::Story, false);
    js::js_annotate::annotate_js(read.tree, read.text, false, true);
    std::vector<plugin::CodeString> out;
    // Literals inside a comment of a macro's arguments are no strings: the
    // macro's argument text and that text with its comments blanked.
    std::string_view args;
    std::size_t args_start = 0;
    std::string stripped;
    const auto in_comment = [&](std::size_t at) {
        return at >= args_start && at - args_start < stripped.size() &&
               stripped[at - args_start] != args[at - args_start];
    };
    const auto add = [&](ByteRange literal, bool certain = false) {
        if (in_comment(literal.start)) return;
        if (auto found = plugin::literal_string(text, literal)) {
            found->certain = certain;
            out.push_back(std::move(*found));
        }
    };
    const auto add_analysis = [&](const ast::JsAnalysis& analysis) {
        for (const auto& literal : analysis.literal_spans) {
            if (literal.kind == 0) add({literal.start, literal.end});
        }
    };
    // Code read in full, read as JavaScript: the analysis records no string
    // passed straight to a call.
    // Macro arguments are TwineScript, whose operator words ("gt", "to")
    // are read as JavaScript's to find the calls.
    const auto add_code = [&](std::size_t start, std::size_t end, bool twinescript) {
        if (end <= start || end > text.size()) return;
        const std::string_view code = text.substr(start, end - start);
        auto found_strings = plugin::script_strings(code);
        if (found_strings.empty()) return;
        std::unordered_set<std::size_t> certain;
        if (twinescript) {
            const auto rewritten = js::js_preprocess::preprocess_for_js(code, true);
            for (std::size_t at : passage_literals(rewritten.code)) certain.insert(rewritten.map_to_original(at));
        } else {
            certain = passage_literals(code);
        }
        for (auto& found : found_strings) {
            found.certain = certain.count(found.content.start - 1) != 0;
            found.content = {found.content.start + start, found.content.end + start};
            if (!in_comment(found.content.start - 1)) out.push_back(std::move(found));
        }
    };
    ast::walk_all_nodes(read.tree.nodes, [&](const ast::AstNode& node) {
        if (const auto* m = node.get_if<ast::AstNode::Macro>()) {
            stripped.clear();
            // A widget's own name is a macro's name, never a passage's.
            if (m->name == "widget") return;
            if (m->js_analysis && m->name == "script" && m->body) {
                add_analysis(*m->js_analysis);
                // The body's text, the code a <<script>> runs.
                std::optional<std::size_t> start;
                std::size_t end = 0;
                for (const auto& child : *m->body) {
                    if (const auto* t = child.get_if<ast::AstNode::Text>()) {
                        if (!start) start = t->span.start;
                        end = t->span.end;
                    }
                }
                if (start) add_code(*start, end, false);
                return;
            }
            const std::size_t start = ast::arguments_start(*m);
            if (start + m->args.size() > text.size()) return;
            args = m->args;
            args_start = start;
            stripped = parser::comment::strip_comments(m->args);
            if (m->js_analysis) {
                add_analysis(*m->js_analysis);
                add_code(start, start + m->args.size(), true);
            }
            // The arguments of every call, known macro or not: SugarCube
            // reads each quoted one as a string.
            const auto which = passage_argument(m->name);
            std::unordered_set<std::size_t> certain;
            if (which && m->structured_args) {
                const auto& args = *m->structured_args;
                for (std::size_t i = 0; i < args.size(); ++i) {
                    if (*which == kEvery || static_cast<std::size_t>(*which) == i) certain.insert(args[i].span.start);
                }
            }
            if (!m->js_analysis) {
                for (const auto& literal : argument_literals(stripped)) {
                    const ByteRange at{start + literal.start, start + literal.end};
                    add(at, certain.count(at.start) != 0);
                }
            }
            if (m->structured_args) {
                for (const auto& arg : *m->structured_args) add(arg.span, certain.count(arg.span.start) != 0);
            }
        } else if (const auto* p = node.get_if<ast::AstNode::PrintShorthand>()) {
            stripped.clear();
            if (p->js_analysis) add_analysis(*p->js_analysis);
        }
    });
    stripped.clear();
    // The JavaScript of the event-handler attributes of the HTML in the
    // markup, outside the bodies that SugarCube keeps as they are.
    std::vector<tolm_core::ByteRange> markup;
    ast::walk_depth_first(
        read.tree.nodes,
        [&](const ast::AstNode& node) {
            if (const auto* t = node.get_if<ast::AstNode::Text>()) markup.push_back({t->span.start, t->span.end});
        },
        [](const ast::AstNode& node, auto&& children) {
            if (const auto* m = node.get_if<ast::AstNode::Macro>(); m && m->name == "script") return;
            ast::for_each_child_list(node, children);
        });
    for (auto& found : plugin::event_handler_strings(plugin::start_tags(text, markup))) out.push_back(std::move(found));
    if (read.tree.js_analysis) add_analysis(*read.tree.js_analysis);
    for (const auto& analysis : read.tree.setters) add_analysis(analysis);
    for (const auto& analysis : read.tree.element_analyses) add_analysis(analysis);
    // An argument the analysis reads too counts once.
    plugin::order_once(out);
    return out;
}

}  // namespace tolm_formats::sugarcube
