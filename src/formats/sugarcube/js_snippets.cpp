#include "formats/sugarcube/js_snippets.hpp"

#include <string_view>
#include <utility>

#include "core/text.hpp"
#include "formats/sugarcube/parser/catalogue_access.hpp"

namespace tolm_formats::sugarcube::ast {

namespace {

namespace text = tolm_core::text;
namespace catalogue = parser::catalogue_access;

// The body offset of the first non-blank character of a macro's arguments,
// counted back from the end of its opening tag.
std::uint64_t first_arg_offset(const AstNode::Macro& m) {
    const std::size_t tail = 2 + text::trim_start(m.args).size();
    return m.open_span.end >= tail ? m.open_span.end - tail : 0;
}

void add_args_snippet(const AstNode::Macro& m, std::vector<JsSnippet>& out) {
    std::string_view trimmed = text::trim(m.args);
    if (trimmed.empty()) return;
    out.push_back({std::string(trimmed), m.name, first_arg_offset(m), 0});
}

void macro_snippet(const AstNode::Macro& m, std::vector<JsSnippet>& out,
                   const std::unordered_set<std::string>& inline_js,
                   const std::unordered_set<std::string>& known) {
    if (m.name == "set") {
        if (!m.set_assignment) {
            add_args_snippet(m, out);
        } else if (m.set_assignment->value) {
            const std::string& value = *m.set_assignment->value;
            std::string_view trimmed = text::trim(value);
            if (!trimmed.empty()) {
                const std::size_t lead = value.size() - text::trim_start(value).size();
                const std::uint64_t at =
                    m.set_assignment->value_span ? m.set_assignment->value_span->start + lead : m.open_span.start;
                out.push_back({std::string(trimmed), "set", at, 0});
            }
        }
        return;
    }
    if (m.name == "script" && m.body) {
        std::string joined;
        std::optional<std::uint64_t> first;
        for (const auto& child : *m.body) {
            if (const auto* t = child.get_if<AstNode::Text>()) {
                if (!first && !t->text.empty()) first = t->span.start;
                joined += t->text;
            }
        }
        if (!joined.empty()) out.push_back({std::move(joined), m.name, first.value_or(0), 1});
        return;
    }
    if (inline_js.count(m.name) > 0) {
        add_args_snippet(m, out);
        return;
    }
    if (m.name != "for" && m.args.find_first_of("$_") != std::string::npos && known.count(m.name) == 0 &&
        catalogue::find_builtin(m.name) == nullptr) {
        add_args_snippet(m, out);
    }
}

}  // namespace

void collect_js_snippets_recursive(const NodeList& nodes, std::vector<JsSnippet>& out,
                                   const std::unordered_set<std::string>& known_macro_names) {
    const auto inline_js = catalogue::inline_js_macro_names();
    // Depth-first in source order with an explicit stack, so that deep trees
    // cannot exhaust the call stack.
    std::vector<std::pair<const NodeList*, std::size_t>> stack{{&nodes, 0}};
    while (!stack.empty()) {
        auto& [list, index] = stack.back();
        if (index >= list->size()) {
            stack.pop_back();
            continue;
        }
        const AstNode& node = (*list)[index++];
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            macro_snippet(*m, out, inline_js, known_macro_names);
            if (m->body && !m->body->empty()) stack.emplace_back(&*m->body, 0);
        } else if (const auto* p = node.get_if<AstNode::PrintShorthand>()) {
            std::string_view trimmed = text::trim(p->expression);
            if (!trimmed.empty()) {
                const std::size_t lead = p->expression.size() - text::trim_start(p->expression).size();
                out.push_back({std::string(trimmed), "=", p->span.start + 3 + lead, 0});
            }
        }
    }
}

}  // namespace tolm_formats::sugarcube::ast
