// Reachability from the start passage and broken-link detection.
#include <vector>

#include "core/graph/passage_graph.hpp"

namespace tolm_core::graph {

using passage::SpecialPassageBehaviorKind;

// Breadth-first search from several entry points at once. The result is indexed by node slot,
// freed slots included, so callers must check contains_node before they use a flag.
std::vector<char> PassageGraph::reachable_from(std::string_view start) const {
    const auto s = node_index(start);
    if (!s || graph_.node(*s).is_placeholder) {
        // A story without its start passage has no entry to measure from:
        // every passage counts as reached, and the missing start is the one
        // finding about it.
        return std::vector<char>(graph_.node_bound(), 1);
    }
    std::vector<char> reached(graph_.node_bound(), 0);
    std::vector<NodeIndex> queue;
    reached[*s] = 1;
    queue.push_back(*s);
    // Special passages that lead into ordinary passages (headers, footers ...)
    // count as entry points too.
    for (NodeIndex n = 0; n < graph_.node_bound(); ++n) {
        if (!graph_.contains_node(n)) continue;
        const PassageNode& node = graph_.node(n);
        if (!node.is_special || node.is_metadata || node.is_placeholder) continue;
        for (EdgeIndex e = graph_.first_out(n); e != kNoIndex; e = graph_.next_out(e)) {
            // One link to a non-special target is enough. Placeholders are created non-special, so
            // a link to a missing passage qualifies too. A special passage that links only to
            // other special ones is no entry point, but the search may still reach it.
            if (!graph_.node(graph_.target(e)).is_special) {
                if (!reached[n]) {
                    reached[n] = 1;
                    queue.push_back(n);
                }
                break;
            }
        }
    }
    // Walks by position because the queue grows during the loop. The flag is set on insertion, so
    // each node is queued at most once and cycles end.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const NodeIndex n = queue[next];
        for (EdgeIndex e = graph_.first_out(n); e != kNoIndex; e = graph_.next_out(e)) {
            const NodeIndex t = graph_.target(e);
            if (!reached[t]) {
                reached[t] = 1;
                queue.push_back(t);
            }
        }
    }
    return reached;
}

// Reports nothing when the start is missing, since every flag is then set.
std::vector<GraphDiagnostic> PassageGraph::detect_unreachable(std::string_view start) const {
    const std::vector<char> reached = reachable_from(start);
    std::vector<GraphDiagnostic> out;
    for (NodeIndex n = 0; n < graph_.node_bound(); ++n) {
        if (!graph_.contains_node(n) || reached[n]) continue;
        const PassageNode& node = graph_.node(n);
        // Only ordinary passages are reported.
        if (node.is_metadata || node.is_special || node.is_placeholder) continue;
        out.push_back({node.name, node.file,
                       "Passage '" + node.name + "' is unreachable from start passage '" + std::string(start) + "'",
                       DiagnosticKind::UnreachablePassage});
    }
    return out;
}

// Trusts the stored edge types, so the result is as current as the last recheck_broken_links.
// There is one finding per edge: two links with different labels to the same missing passage give
// two.
std::vector<GraphDiagnostic> PassageGraph::detect_broken_links() const {
    std::vector<GraphDiagnostic> out;
    for (EdgeIndex e = 0; e < graph_.edge_bound(); ++e) {
        if (!graph_.contains_edge(e) || graph_.edge(e).edge_type != EdgeType::Broken) continue;
        const PassageNode& source = graph_.node(graph_.source(e));
        const PassageNode& target = graph_.node(graph_.target(e));
        // Links out of script and style passages are not reported, though their edges stay Broken
        // in the graph.
        if (source.behavior && (source.behavior->is(SpecialPassageBehaviorKind::ScriptInjection) ||
                                source.behavior->is(SpecialPassageBehaviorKind::StyleInjection))) {
            continue;
        }
        out.push_back({source.name, source.file, "Link target '" + target.name + "' not found in workspace",
                       DiagnosticKind::BrokenLink});
    }
    return out;
}

}  // namespace tolm_core::graph
