// Export of the graph for the story-graph view.
#include <algorithm>
#include <tuple>

#include "core/graph/passage_graph.hpp"

namespace tolm_core::graph {

namespace {

// Returns a copy of the value, or none when the key is missing, so a missing entry stays distinct
// from an empty one.
template <typename Map>
auto lookup(const Map& map, const std::string& key) -> std::optional<typename Map::mapped_type> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Joins the graph's own data with what the caller knows about each passage, matched by passage
// name. The maps may be incomplete: a passage without an entry is still exported.
GraphExport PassageGraph::export_graph_with_metadata_and_vars(const NameListMap& tags, const NameSet& unreachable,
                                                              const PositionMap& positions,
                                                              const NameListMap& var_writes,
                                                              const NameListMap& var_reads, const NameTextMap& groups,
                                                              const NameTextMap& colors) const {
    GraphExport out;
    // Removed nodes leave gaps in the indices, so each index up to the bound must be tested before
    // it is used.
    for (NodeIndex n = 0; n < graph_.node_bound(); ++n) {
        if (!graph_.contains_node(n)) continue;
        const PassageNode& node = graph_.node(n);
        // A placeholder stands for a name that links mention but no passage has, so it gets no
        // record.
        if (node.is_placeholder) continue;
        GraphNodeExport rec;
        rec.id = node.name;
        rec.label = node.name;
        rec.file = node.file;
        // For lists a missing entry becomes an empty list, whereas position, group and color stay
        // unset.
        rec.tags = lookup(tags, node.name).value_or(std::vector<std::string>{});
        rec.out_degree = graph_.out_degree(n);
        rec.in_degree = graph_.in_degree(n);
        rec.is_special = node.is_special;
        rec.is_metadata = node.is_metadata;
        rec.is_unreachable = unreachable.contains(node.name);
        rec.position = lookup(positions, node.name);
        rec.var_writes = lookup(var_writes, node.name).value_or(std::vector<std::string>{});
        rec.var_reads = lookup(var_reads, node.name).value_or(std::vector<std::string>{});
        rec.group = lookup(groups, node.name);
        rec.color = lookup(colors, node.name);
        out.nodes.push_back(std::move(rec));
    }
    for (EdgeIndex e = 0; e < graph_.edge_bound(); ++e) {
        if (!graph_.contains_edge(e)) continue;
        const PassageEdge& edge = graph_.edge(e);
        // Placeholders are not skipped here: an edge to one is exported under its name, so a
        // target may have no matching record in `nodes`.
        out.edges.push_back({graph_.node(graph_.source(e)).name, graph_.node(graph_.target(e)).name, edge.edge_type,
                             edge.label});
    }
    // Node and edge indices follow the history of edits: the records go by
    // name, so that an edited story exports what a fresh one does.
    std::sort(out.nodes.begin(), out.nodes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::sort(out.edges.begin(), out.edges.end(), [](const GraphEdgeExport& a, const GraphEdgeExport& b) {
        // The text separates several links between the same two passages. An edge without text
        // comes before one with text, as an empty optional compares less than a value.
        return std::tie(a.source, a.target, a.display_text) < std::tie(b.source, b.target, b.display_text);
    });
    // Needs no sorting here, as the detection already returns the loops by their first member and
    // the members by name.
    out.game_loops = detect_game_loops_for_export(var_writes);
    return out;
}

}  // namespace tolm_core::graph
