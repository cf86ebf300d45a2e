// The strings of SugarCube's code, as the passage parse and its JavaScript
// analysis read a story passage's body.
#include <algorithm>
#include <optional>

#include "formats/plugin/code_strings.hpp"
#include "formats/plugin/html_strings.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/js/js_annotate.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {

std::vector<plugin::CodeString> SugarCubePlugin::code_strings(std::string_view text,
                                                              plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) return FormatPlugin::code_strings(text, source);
    parser::ReadBody read = parser::read_passage_body(text, ast::PassageBodyKind::Story, false);
    js::js_annotate::annotate_js(read.tree, read.text, false, true);
    std::vector<plugin::CodeString> out;
    const auto add = [&](tolm_core::ByteRange literal) {
        if (auto found = plugin::literal_string(text, literal)) out.push_back(std::move(*found));
    };
    const auto add_analysis = [&](const ast::JsAnalysis& analysis) {
        for (const auto& literal : analysis.literal_spans) {
            if (literal.kind == 0) add({literal.start, literal.end});
        }
    };
    // Code the analysis reads in full, read as JavaScript: the analysis
    // records no string passed straight to a call.
    const auto add_code = [&](std::size_t start, std::size_t end) {
        if (end <= start || end > text.size()) return;
        for (auto& found : plugin::script_strings(text.substr(start, end - start))) {
            found.content = {found.content.start + start, found.content.end + start};
            out.push_back(std::move(found));
        }
    };
    ast::walk_all_nodes(read.tree.nodes, [&](const ast::AstNode& node) {
        if (const auto* m = node.get_if<ast::AstNode::Macro>()) {
            if (m->js_analysis) add_analysis(*m->js_analysis);
            if (m->js_analysis && m->name == "script" && m->body) {
                // The body's text, the code a <<script>> runs.
                std::optional<std::size_t> start;
                std::size_t end = 0;
                for (const auto& child : *m->body) {
                    if (const auto* t = child.get_if<ast::AstNode::Text>()) {
                        if (!start) start = t->span.start;
                        end = t->span.end;
                    }
                }
                if (start) add_code(*start, end);
            } else if (m->js_analysis) {
                const std::size_t start = ast::arguments_start(*m);
                add_code(start, start + m->args.size());
            }
            if (m->structured_args) {
                for (const auto& arg : *m->structured_args) add(arg.span);
            }
        } else if (const auto* p = node.get_if<ast::AstNode::PrintShorthand>()) {
            if (p->js_analysis) add_analysis(*p->js_analysis);
        }
    });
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
