/*
 * Replaces one file's share of the passage graph after an edit. The old and new passage names are
 * compared first, to tell which nodes go and which lose their edges; then each new passage is
 * filed again with its own links and those the story format resolved. Both sorts of link pass
 * through one helper, which decides whether an edge is made and whether it is broken. The removals
 * must come before the additions, or they would take away what was just added.
 */
#include "core/editing/graph_surgery.hpp"

#include <unordered_map>
#include <unordered_set>

#include "core/graph/link_targets.hpp"

namespace tolm_core::editing {

using graph::EdgeType;
using graph::PassageEdge;
using graph::PassageGraph;

namespace {

// `later`: the names of the edited file's passages, which may not be filed in
// the graph yet. `conditional`: the link leads to a passage only while one of
// its target's name exists. `resolve`: the target names its passage as link
// markup does (`graph::target_passage_name`), rather than exactly.
void link_passage(PassageGraph& g, const std::string& source, std::string_view written,
                  const std::optional<std::string>& label, std::optional<EdgeType> hint, bool conditional,
                  bool resolve, bool as_written, const std::unordered_set<std::string_view>& later) {
    // A placeholder node does not count as a passage, but a passage of this file that is still
    // waiting to be filed does.
    const auto answered = [&](std::string_view name) {
        const graph::PassageNode* node = g.get_passage(name);
        return (node != nullptr && !node->is_placeholder) || later.contains(name);
    };
    const std::string target(resolve ? graph::target_passage_name(written, answered, as_written) : written);
    // Blank link markup trims to nothing and makes no edge.
    if (target.empty()) return;
    const graph::PassageNode* node = g.get_passage(target);
    const bool present = node != nullptr && !node->is_placeholder;
    // URLs, targets computed at run time and bare-name hooks are no links to
    // passages unless a passage of that name exists.
    if (!present && !later.contains(target) && conditional) return;
    PassageEdge edge;
    edge.label = label;
    if (present) {
        edge.edge_type = hint.value_or(EdgeType::Navigation);
    } else {
        edge.edge_type = EdgeType::Broken;
        // The edge keeps the type it would have had, so that the type is not lost while the edge
        // is broken.
        edge.saved_type = hint.value_or(EdgeType::Navigation);
    }
    g.add_edge(source, target, std::move(edge));
}

}  // namespace

UpdateResult graph_surgery(PassageGraph& g, const std::vector<passage::Passage>& old_passages,
                           const std::vector<passage::Passage>& new_passages, std::string_view file,
                           const std::vector<ResolvedLink>& resolved_links, graph::AddressCharacters characters,
                           bool as_written) {
    // The sets hold views into the passages' names, so both vectors must stay unchanged during the
    // call. Passages that share a name count once.
    std::unordered_set<std::string_view> old_names, new_names;
    for (const auto& p : old_passages) old_names.insert(p.name);
    for (const auto& p : new_passages) new_names.insert(p.name);

    UpdateResult result;
    // From old names A, B and new names B, C come removed A, modified B and added C. The sets are
    // unordered, so the order of names inside each list is not fixed.
    for (std::string_view name : old_names) {
        if (new_names.contains(name)) {
            result.modified.emplace_back(name);
        } else {
            result.removed.emplace_back(name);
        }
    }
    for (std::string_view name : new_names) {
        if (!old_names.contains(name)) result.added.emplace_back(name);
    }

    for (const auto& name : result.removed) g.remove_passage(name);
    // Without this the links of the old text would stay beside the ones added below.
    for (const auto& name : result.modified) g.remove_edges_from(name);

    // Grouped by source so that each passage finds its resolved links with one lookup. The map
    // points into `resolved_links`.
    std::unordered_map<std::string_view, std::vector<const ResolvedLink*>> resolved_by_source;
    for (const auto& link : resolved_links) resolved_by_source[link.source].push_back(&link);

    for (const auto& p : new_passages) {
        // The node is filed before its links, so the source of each edge is already in the graph.
        g.add_passage(graph::node_from_passage(p, file));
        for (const auto& link : p.links) {
            if (!graph::is_link_under(link, characters)) continue;
            link_passage(g, p.name, link.target, link.display_text, link.type_hint,
                         graph::is_conditional_link(link, characters), true, as_written, new_names);
        }
        if (auto it = resolved_by_source.find(p.name); it != resolved_by_source.end()) {
            for (const ResolvedLink* link : it->second) {
                // Resolved targets must match a passage name exactly: with `resolve` false the
                // text is neither trimmed nor looked up as markup, and `as_written` has no effect.
                link_passage(g, p.name, link->target, link->label, link->hint,
                             graph::is_non_passage_target(link->target), false, as_written, new_names);
            }
        }
    }

    // Contents are not compared, so a file that keeps all its names still counts as changed; the
    // flag is false only when both passage lists are empty.
    result.changed = !result.added.empty() || !result.removed.empty() || !result.modified.empty();
    return result;
}

}  // namespace tolm_core::editing
