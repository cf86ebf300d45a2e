/*
 * Finds the links of a passage that its text doesn't name directly. Texts assigned to variables
 * are gathered over the workspace's documents into a map, and a link to a variable then becomes
 * one link per text the map holds for it. Links made by display macros and by the bodies of called
 * widgets are worked out separately, without that map. Every resolved link carries a "via" label
 * telling what it came through.
 */
#include "formats/sugarcube/graph/nav_resolve.hpp"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "core/text.hpp"
#include "formats/sugarcube/js/js_annotate.hpp"

namespace tolm_formats::sugarcube::graph::nav_resolve {

using tolm_core::graph::EdgeType;
using tolm_core::passage::MacroBlock;
namespace text = tolm_core::text;

std::vector<SetValue> extract_set_values(std::string_view args) {
    std::vector<SetValue> out;
    if (text::trim(args).empty()) return out;
    for (auto& given : js::js_annotate::analyze_js_snippet(args, 0, true).given_texts) {
        // An assignment without a known text still yields an entry, with an empty range, so the
        // variable isn't lost.
        const tolm_core::ByteRange literal = given.text ? given.literal : tolm_core::ByteRange{};
        out.push_back(SetValue{std::move(given.variable), std::move(given.text), literal});
    }
    return out;
}

// Adds to what the map already holds, so documents can be fed in one after another. Equal texts
// aren't merged: a variable given "Hall" twice later yields two links to it.
void add_document_var_strings(const tolm_core::document::Document& document, types::VarStringMap& map) {
    for (const auto& passage : document.passages) {
        for (const auto& assignment : passage.text_assignments) {
            map[std::string(assignment.variable.view())].texts.emplace_back(assignment.text.view());
        }
    }
}

types::VarStringMap build_var_string_map_impl(const tolm_core::workspace::Workspace& workspace) {
    types::VarStringMap map;
    for (const auto& doc : workspace.documents()) add_document_var_strings(doc, map);
    return map;
}

// Works in two passes. The first takes macros whose variable `given` accepts and remembers their
// spans; the second takes the passage's links without asking `given`, so callers can get variables
// it would refuse.
std::vector<LinkVariable> link_variables(const tolm_core::passage::Passage& passage,
                                         const std::function<bool(std::string_view)>& given) {
    std::vector<LinkVariable> out;
    // Macros at the top of the body whose whole argument is the variable.
    std::vector<tolm_core::ByteRange> macros;
    for (const auto& block : passage.blocks) {
        const auto* m = std::get_if<MacroBlock>(&block);
        if (!m) continue;
        const bool include = m->name == "include";
        if (!include && m->name != "button" && m->name != "goto" && m->name != "link") continue;
        const std::string_view arg = text::trim(m->args.view());
        if (!arg.starts_with("$") || !given(arg)) continue;
        out.push_back({arg, include ? EdgeType::Include : EdgeType::Navigation});
        macros.push_back(m->span);
    }
    // Every other link to a story variable, those inside macro bodies too.
    for (const auto& link : passage.links) {
        const std::string_view target = text::trim(link.target.view());
        if (!target.starts_with("$")) continue;
        const tolm_core::ByteRange span = link.span;
        // Keeps a variable from being reported twice: with a macro at 10 to 30 already taken, a
        // link at 16 to 21 is skipped and one at 40 to 45 is added.
        const bool done = std::any_of(macros.begin(), macros.end(), [&](const tolm_core::ByteRange& r) {
            return r.start <= span.start && span.end <= r.end;
        });
        if (!done) out.push_back({target, link.type_hint.value_or(EdgeType::Navigation)});
    }
    return out;
}

std::vector<types::ResolvedNavLink> resolve_dynamic_navigation_links_impl(const tolm_core::passage::Passage& passage,
                                                                          const types::VarStringMap& map) {
    std::vector<types::ResolvedNavLink> out;
    if (map.empty()) return out;
    const auto given = [&map](std::string_view variable) { return map.contains(std::string(variable)); };
    for (const auto& [variable, type] : link_variables(passage, given)) {
        const auto it = map.find(std::string(variable));
        // Needed although `given` checks the same map, because variables from the second pass of
        // link_variables come unchecked.
        if (it == map.end()) continue;
        // The computed values, which name no passage the story can tell,
        // give no link.
        for (const auto& target : it->second.texts) {
            out.push_back(types::ResolvedNavLink{target, "via " + std::string(variable), type});
        }
    }
    return out;
}

// Gives true for 2.36.1 and false for 2.37.0; an unknown version gives false too.
bool display_includes(std::optional<tolm_core::workspace::FormatVersion> version) {
    return version && *version < tolm_core::workspace::FormatVersion{2, 37, 0};
}

// Doesn't look at the version itself. Blank names are skipped, and two displays of one passage
// give two links.
std::vector<types::ResolvedNavLink> display_links(const tolm_core::passage::Passage& passage) {
    std::vector<types::ResolvedNavLink> out;
    for (const auto& ref : passage.macro_arg_refs) {
        if (ref.macro_name.view() != "display") continue;
        const std::string_view target = text::trim(ref.passage.view());
        if (target.empty()) continue;
        out.push_back(types::ResolvedNavLink{std::string(target), "via <<display>>", EdgeType::Include});
    }
    return out;
}

// Follows widgets breadth first from the passage's calls. Both sets are shared by all the calls,
// so the first call to reach a target labels it: if a calls b, b links to "Hall" and the passage
// calls a then b, the one link is "via <<a>>".
std::vector<types::ResolvedNavLink> widget_navigation_links(const tolm_core::passage::Passage& passage,
                                                            const registries::CustomMacroRegistry& macros) {
    std::vector<types::ResolvedNavLink> out;
    if (macros.entries().empty()) return out;
    std::unordered_set<std::string> targets;
    std::unordered_set<std::string> reached;  // widgets already followed
    for (const auto& call : passage.macro_invocations) {
        const auto* widget = macros.find(call.name);
        // The insertion comes last, so names that aren't widgets never enter the set.
        if (!widget || !widget->is_widget || !reached.insert(call.name).second) continue;
        // The widgets this call reaches, each followed once.
        std::vector<const registries::CustomMacro*> queue{widget};
        // Goes by index because the loop appends to the queue, which could invalidate iterators.
        // Widgets that call each other still come to an end, as a name in `reached` isn't queued
        // again.
        for (std::size_t i = 0; i < queue.size(); ++i) {
            for (const auto& link : queue[i]->body_links) {
                // The target alone is compared, so a passage first linked and later included keeps
                // the type Navigation.
                if (!targets.insert(link.target).second) continue;
                out.push_back(types::ResolvedNavLink{link.target, "via <<" + call.name + ">>",
                                                     link.include ? EdgeType::Include : EdgeType::Navigation});
            }
            for (const auto& name : queue[i]->body_calls) {
                const auto* inner = macros.find(name);
                if (inner && inner->is_widget && reached.insert(name).second) queue.push_back(inner);
            }
        }
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::graph::nav_resolve
