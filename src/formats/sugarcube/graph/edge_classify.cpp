/*
 * Walks the passage's blocks in order and lets the first deciding macro that names the target
 * settle the edge type. The target is sought among the macro's quoted strings, then as its whole
 * argument, then among the bare arguments after the strings.
 */
#include "formats/sugarcube/graph/edge_classify.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/text.hpp"
#include "formats/sugarcube/parser/extraction.hpp"

namespace tolm_formats::sugarcube::graph::edge_classify {
namespace {

using tolm_core::graph::EdgeType;

// Accepts ASCII letters, digits and underscores, so "Cave_2" passes while "Old cave", "$room" and
// "_room" don't: a leading sigil marks a variable, whose text is no passage name.
bool is_bare_name(std::string_view s) {
    if (s.empty() || s.front() == '$' || s.front() == '_') return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

std::optional<EdgeType> classify_edge_impl(const tolm_core::passage::Passage& passage, std::string_view target) {
    for (const auto& block : passage.blocks) {
        const auto* m = std::get_if<tolm_core::passage::MacroBlock>(&block);
        if (!m) continue;
        // Only these macros decide; the others are passed over unread.
        const bool include = m->name == "include";
        const bool navigation = m->name == "goto" || m->name == "link" || m->name == "button" || m->name == "actions";
        const bool going_back = m->name == "return" || m->name == "back";
        if (!include && !navigation && !going_back) continue;
        const std::vector<std::string> quoted = parser::extraction::extract_string_args(m->args);
        bool names = std::find(quoted.begin(), quoted.end(), target) != quoted.end();
        if (!names) {
            const std::string_view trimmed = tolm_core::text::trim(m->args);
            names = is_bare_name(trimmed) && trimmed == target;
        }
        if (!names) {
            const auto bare = parser::extraction::extract_bare_args_after_strings(m->args, quoted.size());
            names = std::find(bare.begin(), bare.end(), target) != bare.end();
        }
        if (!names) continue;
        if (include) return EdgeType::Include;
        // A return or back counts as navigation from two strings on, as in <<return "Go" "Hall">>.
        // With fewer, as in <<back "Hall">>, the search ends without a type and later macros
        // aren't looked at.
        if (navigation || quoted.size() > 1) return EdgeType::Navigation;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tolm_formats::sugarcube::graph::edge_classify
