#include "formats/sugarcube/js_snippets.hpp"

#include <string_view>
#include <utility>

#include "core/text.hpp"
#include "formats/sugarcube/parser/catalogue_access.hpp"
#include "formats/sugarcube/parser/script_language.hpp"

namespace tolm_formats::sugarcube::ast {

namespace {

namespace text = tolm_core::text;
namespace catalogue = parser::catalogue_access;

bool is_arg_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The body offset of the first non-blank character of a macro's arguments,
// counted back from the end of its opening tag.
std::uint64_t first_arg_offset(const AstNode::Macro& m) {
    const std::size_t tail = 2 + text::trim_start(m.args).size();
    return m.open_span.end >= tail ? m.open_span.end - tail : 0;
}

void add_args_snippet(const AstNode::Macro& m, std::string trimmed, std::vector<JsSnippet>& out) {
    if (trimmed.empty()) return;
    out.push_back({std::move(trimmed), m.name, first_arg_offset(m), 1, 0});
}

// unset takes a list of variables separated by commas, semicolons or blanks;
// SugarCube turns each separator run before a variable into a statement
// break. The same-length replacement keeps every offset.
std::string unset_statements(std::string_view args) {
    std::string out(args);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '$' && out[i] != '_') continue;
        for (std::size_t k = i; k > 0 && (out[k - 1] == ',' || out[k - 1] == ';' || is_arg_space(out[k - 1])); --k) {
            out[k - 1] = ';';
        }
    }
    return out;
}

// Variable lists that SugarCube reads with a pattern, never as code.
bool takes_variable_list(std::string_view name) { return name == "capture" || name == "forget"; }

void macro_snippet(const AstNode::Macro& m, std::vector<JsSnippet>& out, const macros::classifiers::NameSet& inline_js,
                   std::optional<tolm_core::workspace::FormatVersion> version) {
    if (m.name == "set" && m.set_assignment && m.set_assignment->op == AssignmentOperator::Into) {
        // The "into" form is not JavaScript; only its value is.
        if (!m.set_assignment->value) return;
        const std::string& value = *m.set_assignment->value;
        std::string_view trimmed = text::trim(value);
        if (trimmed.empty()) return;
        const std::size_t lead = value.size() - text::trim_start(value).size();
        const std::uint64_t at =
            m.set_assignment->value_span ? m.set_assignment->value_span->start + lead : m.open_span.start;
        out.push_back({std::string(trimmed), "set", at, 0, 0});
        return;
    }
    if (m.name == "script") {
        namespace sl = parser::script_language;
        const sl::Language language = sl::language_of(m.args, version);
        // A body that does not run holds no code to check.
        if (!m.body || language == sl::Language::None) return;
        std::string joined;
        std::optional<std::uint64_t> first;
        for (const auto& child : *m.body) {
            if (const auto* t = child.get_if<AstNode::Text>()) {
                if (!first && !t->text.empty()) first = t->span.start;
                joined += t->text;
            }
        }
        const bool twine = language == sl::Language::TwineScript;
        if (!joined.empty()) out.push_back({std::move(joined), m.name, first.value_or(0), 1, static_cast<std::uint8_t>(twine ? 0 : 1)});
        return;
    }
    if (takes_variable_list(m.name)) return;
    if (m.name == "unset") return add_args_snippet(m, unset_statements(text::trim(m.args)), out);
    if (m.name == "set" || inline_js.count(m.name) > 0) return add_args_snippet(m, std::string(text::trim(m.args)), out);
    if (catalogue::find_builtin(m.name) != nullptr) return;
    // A user-defined or unknown macro: each backquoted argument is an expression.
    const std::uint64_t args_start = ast::arguments_start(m);
    for (const auto& [expression, at] : backquoted_arguments(m.args)) {
        out.push_back({std::string(expression), m.name, args_start + at, 0, 0});
    }
}

}  // namespace

std::vector<std::pair<std::string_view, std::size_t>> backquoted_arguments(std::string_view args) {
    std::vector<std::pair<std::string_view, std::size_t>> out;
    const std::size_t n = args.size();
    // The closing quote of a string or backquote opened at `i`, or the end.
    auto close_of = [&](std::size_t i) {
        std::size_t j = i + 1;
        while (j < n && args[j] != args[i]) j += args[j] == '\\' ? 2 : 1;
        return std::min(j, n);
    };
    std::size_t i = 0;
    while (i < n) {
        const char c = args[i];
        if (is_arg_space(c)) {
            ++i;
        } else if (c == '`') {
            const std::size_t j = close_of(i);
            const std::string_view inner = args.substr(i + 1, j - i - 1);
            const std::string_view trimmed = text::trim(inner);
            if (!trimmed.empty()) out.emplace_back(trimmed, i + 1 + (inner.size() - text::trim_start(inner).size()));
            i = j + 1;
        } else if (c == '"' || c == '\'') {
            i = close_of(i) + 1;
        } else if (c == '[' && i + 1 < n && args[i + 1] == '[') {
            const std::size_t close = args.find("]]", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else {
            while (i < n && !is_arg_space(args[i])) ++i;
        }
    }
    return out;
}

void collect_js_snippets_recursive(const NodeList& nodes, std::vector<JsSnippet>& out,
                                   std::optional<tolm_core::workspace::FormatVersion> version) {
    static const auto inline_js = catalogue::inline_js_macro_names();
    walk_macro_bodies(nodes, [&](const AstNode& node) {
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            macro_snippet(*m, out, inline_js, version);
        } else if (const auto* p = node.get_if<AstNode::PrintShorthand>()) {
            std::string_view trimmed = text::trim(p->expression);
            if (!trimmed.empty()) {
                const std::size_t lead = p->expression.size() - text::trim_start(p->expression).size();
                out.push_back({std::string(trimmed), "=", p->span.start + 3 + lead, 1, 0});
            }
        }
    });
}

}  // namespace tolm_formats::sugarcube::ast
