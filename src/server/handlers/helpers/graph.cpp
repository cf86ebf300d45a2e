#include "server/handlers/helpers/graph.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/graph/link_targets.hpp"

namespace tolm_server::handlers::helpers::graph {

using tolm_core::graph::EdgeType;
using tolm_core::graph::PassageEdge;
using tolm_core::graph::PassageGraph;
using tolm_core::passage::Passage;

namespace {

struct RecordLink {
    std::optional<std::string> display_text;
    std::string target;
    std::optional<EdgeType> hint;
    bool only_if_passage_exists = false;
};

struct NodeRecord {
    const Passage* passage = nullptr;
    std::string_view file;
    std::vector<RecordLink> links;
};

bool has_outgoing_to(const PassageGraph& graph, std::string_view source, std::string_view target) {
    const auto neighbors = graph.outgoing_neighbors(source);
    return std::find(neighbors.begin(), neighbors.end(), target) != neighbors.end();
}

std::string upstream_label(std::string_view source, std::string_view target) {
    return "(upstream: " + std::string(source) + " \u2192 " + std::string(target) + ")";
}

}  // namespace

PassageGraph rebuild_graph(const tolm_core::workspace::Workspace& workspace,
                           const tolm_formats::plugin::FormatRegistry& registry,
                           tolm_core::passage::StoryFormat format) {
    const auto* plugin = registry.get(format);
    tolm_formats::types::VarStringMap var_strings;
    if (plugin) var_strings = plugin->build_var_string_map(workspace);

    std::vector<NodeRecord> records;
    records.reserve(workspace.passage_count());
    for (const auto& [uri, document] : workspace.document_map()) {
        for (const Passage& passage : document.passages) {
            NodeRecord record{&passage, uri, {}};
            record.links.reserve(passage.links.size());
            for (const auto& link : passage.links) {
                record.links.push_back({link.display_text, link.target, link.type_hint, link.only_if_passage_exists});
            }
            if (plugin) {
                for (auto& resolved : plugin->resolve_dynamic_navigation_links(passage, var_strings)) {
                    record.links.push_back(
                        {std::move(resolved.label), std::move(resolved.target), resolved.edge_type, false});
                }
            }
            records.push_back(std::move(record));
        }
    }

    PassageGraph graph;
    for (const auto& record : records) {
        graph.add_passage(tolm_core::graph::node_from_passage(*record.passage, record.file));
    }

    for (const auto& record : records) {
        const std::string& source = record.passage->name;
        for (const auto& link : record.links) {
            if (link.target.empty()) continue;
            const auto* target_node = graph.get_passage(link.target);
            const bool exists = target_node && !target_node->is_placeholder;
            // URLs, targets computed at run time and bare-name hooks are no
            // links to passages unless a passage of that name exists.
            if (!exists && (link.only_if_passage_exists || tolm_core::graph::is_non_passage_target(link.target))) {
                continue;
            }
            EdgeType kind = EdgeType::Navigation;
            if (link.hint) {
                kind = *link.hint;
            } else if (plugin) {
                if (auto found = workspace.find_passage(source)) {
                    std::optional<std::string_view> display;
                    if (link.display_text) display = *link.display_text;
                    if (auto classified = plugin->classify_edge(*found->second, display, link.target)) {
                        kind = *classified;
                    }
                }
            }
            PassageEdge edge;
            edge.label = link.display_text;
            if (exists) {
                edge.edge_type = kind;
            } else {
                edge.edge_type = EdgeType::Broken;
                edge.saved_type = kind;
            }
            graph.add_edge(source, link.target, std::move(edge));
        }
    }

    const std::vector<std::string> scripts = graph.specials().script_injection;
    const std::vector<std::string> startups = graph.specials().startup;
    for (const auto& script : scripts) {
        std::unordered_set<std::string> reached;
        for (auto& name : graph.outgoing_neighbors(script)) reached.insert(std::move(name));
        for (const auto& startup : startups) {
            if (!reached.insert(startup).second) continue;
            graph.add_edge(script, startup, PassageEdge{upstream_label(script, startup), EdgeType::Upstream, {}});
        }
    }
    if (!startups.empty()) {
        const std::string start(workspace.metadata ? workspace.metadata->start : std::string("Start"));
        const std::string& first = startups.front();
        if (graph.contains_passage(start) && !has_outgoing_to(graph, first, start)) {
            graph.add_edge(first, start, PassageEdge{upstream_label(first, start), EdgeType::Upstream, {}});
        }
    }
    return graph;
}

namespace {

using tolm_core::graph::kNoIndex;
using tolm_core::graph::NodeIndex;

// Calls `visit(target)` for each outgoing edge of `n`.
template <typename F>
void for_each_successor(const PassageGraph::Container& g, NodeIndex n, F&& visit) {
    for (auto e = g.first_out(n); e != kNoIndex; e = g.next_out(e)) visit(g.target(e));
}

}  // namespace

std::uint32_t compute_max_depth(const tolm_core::workspace::Workspace& workspace, std::string_view start) {
    const PassageGraph& graph = workspace.graph;
    const auto first = graph.node_index(start);
    if (!first) return 0;
    const auto& g = graph.graph();
    std::vector<std::uint32_t> depth(g.node_bound(), kNoIndex);
    std::vector<NodeIndex> queue{*first};
    depth[*first] = 0;
    std::uint32_t deepest = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const NodeIndex n = queue[head];
        for_each_successor(g, n, [&](NodeIndex t) {
            if (depth[t] != kNoIndex) return;
            depth[t] = depth[n] + 1;
            deepest = std::max(deepest, depth[t]);
            queue.push_back(t);
        });
    }
    return deepest;
}

std::uint32_t compute_connected_components(const tolm_core::workspace::Workspace& workspace) {
    const auto& g = workspace.graph.graph();
    std::vector<char> seen(g.node_bound(), 0);
    std::vector<NodeIndex> stack;
    std::uint32_t components = 0;
    for (NodeIndex n = 0; n < g.node_bound(); ++n) {
        if (!g.contains_node(n) || seen[n]) continue;
        ++components;
        seen[n] = 1;
        stack.push_back(n);
        while (!stack.empty()) {
            const NodeIndex v = stack.back();
            stack.pop_back();
            const auto reach = [&](NodeIndex w) {
                if (!seen[w]) {
                    seen[w] = 1;
                    stack.push_back(w);
                }
            };
            for (auto e = g.first_out(v); e != kNoIndex; e = g.next_out(e)) reach(g.target(e));
            for (auto e = g.first_in(v); e != kNoIndex; e = g.next_in(e)) reach(g.source(e));
        }
    }
    return components;
}

double compute_avg_clustering(const tolm_core::workspace::Workspace& workspace) {
    const auto& g = workspace.graph.graph();
    // Marks the distinct successors of the node being measured.
    std::vector<NodeIndex> mark(g.node_bound(), kNoIndex);
    double sum = 0.0;
    std::size_t measured = 0;
    for (NodeIndex n = 0; n < g.node_bound(); ++n) {
        if (!g.contains_node(n)) continue;
        const std::uint64_t k = g.out_degree(n);
        if (k < 2) continue;
        for_each_successor(g, n, [&](NodeIndex t) { mark[t] = n; });
        std::uint64_t links = 0;
        for_each_successor(g, n, [&](NodeIndex u) {
            for_each_successor(g, u, [&](NodeIndex w) { links += mark[w] == n ? 1 : 0; });
        });
        sum += static_cast<double>(links) / static_cast<double>(k * (k - 1));
        ++measured;
    }
    return measured == 0 ? 0.0 : sum / static_cast<double>(measured);
}

}  // namespace tolm_server::handlers::helpers::graph
