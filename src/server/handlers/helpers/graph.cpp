/*
 * Turns the plugin's dynamic navigation links into input for the workspace's graph builder, and
 * measures the shape of a built graph. Links flow from passage to document to a map by URI, which
 * the builder queries through a callback. The measures read `workspace.graph`, not the graph
 * `rebuild_graph` returns, so a rebuilt graph must be stored there before they reflect it. They
 * walk edge lists by index, with `kNoIndex` ending each list.
 */
#include "server/handlers/helpers/graph.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolm_server::handlers::helpers::graph {

using tolm_core::graph::PassageGraph;
using tolm_core::workspace::DynamicLinks;

tolm_core::workspace::EdgeClassifier edge_classifier(const tolm_formats::plugin::FormatPlugin* plugin) {
    // An empty classifier stands for no plugin. Otherwise the returned function keeps the raw
    // plugin pointer, so the plugin must outlive it.
    if (!plugin) return {};
    return [plugin](const tolm_core::passage::Passage& source, std::optional<std::string_view> display,
                    std::string_view target) { return plugin->classify_edge(source, display, target); };
}

DynamicLinks resolve_document_links(const tolm_formats::plugin::FormatPlugin* plugin,
                                    const tolm_core::document::Document& document,
                                    const tolm_formats::types::VarStringMap& var_strings,
                                    std::optional<tolm_core::workspace::FormatVersion> format_version) {
    return resolve_passage_links(plugin, document.passages, var_strings, format_version);
}

DynamicLinks resolve_passage_links(const tolm_formats::plugin::FormatPlugin* plugin,
                                   std::span<const tolm_core::passage::Passage> passages,
                                   const tolm_formats::types::VarStringMap& var_strings,
                                   std::optional<tolm_core::workspace::FormatVersion> format_version) {
    DynamicLinks out;
    if (!plugin) return out;
    bool any = false;
    // `out[i]` belongs to `passages[i]`, so a passage without links still keeps its empty slot.
    // Three passages of which only the second has one link give lists of sizes 0, 1 and 0.
    out.resize(passages.size());
    for (std::size_t i = 0; i < passages.size(); ++i) {
        const auto& passage = passages[i];
        for (auto& link : plugin->resolve_dynamic_navigation_links(passage, var_strings, format_version)) {
            out[i].push_back({passage.name, std::move(link.label), std::move(link.target), link.edge_type});
            any = true;
        }
    }
    // Collapses a result of nothing but empty lists, so that callers can test `empty()` instead of
    // looking into each slot.
    if (!any) out.clear();
    return out;
}

tolm_core::graph::PassageGraph rebuild_graph(const tolm_core::workspace::Workspace& workspace,
                                             const tolm_formats::plugin::FormatRegistry& registry,
                                             tolm_core::passage::StoryFormat format) {
    const auto* plugin = registry.get(format);
    std::map<std::string, DynamicLinks, std::less<>> links;
    if (plugin) {
        // Built once from the whole workspace before the loop, so a passage is resolved against
        // the variables of all documents and not just its own.
        const auto var_strings = plugin->build_var_string_map(workspace);
        const auto version = workspace.format_version();
        for (const auto& [uri, document] : workspace.document_map()) {
            auto resolved = resolve_document_links(plugin, document, var_strings, version);
            // Documents without dynamic links get no entry; the lookup below then answers null for
            // them, as it does for every URI when there is no plugin.
            if (!resolved.empty()) links.emplace(uri, std::move(resolved));
        }
    }
    // The callback hands out pointers into the local `links`, which are valid only until this
    // function returns.
    return workspace.build_graph(
        [&links](std::string_view uri) -> const DynamicLinks* {
            auto it = links.find(uri);
            return it == links.end() ? nullptr : &it->second;
        },
        edge_classifier(plugin));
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
    // Sized by the index bound because node indices can have gaps. `kNoIndex` here means not
    // reached yet.
    std::vector<std::uint32_t> depth(g.node_bound(), kNoIndex);
    std::vector<NodeIndex> queue{*first};
    depth[*first] = 0;
    std::uint32_t deepest = 0;
    // Entries are read by position and never removed, since the vector grows during the walk; `n`
    // is a copy, so that growth cannot invalidate it.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const NodeIndex n = queue[head];
        for_each_successor(g, n, [&](NodeIndex t) {
            // The first visit has the smallest depth, and skipping later ones also ends cycles.
            // With edges A to B, A to C, B to C and C to D, the depths from A are 0, 1, 1 and 2,
            // so the result is 2.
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
        // Skips unused indices and nodes an earlier component already took in; what remains starts
        // a new component.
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
            // Edges are followed both ways. With A to B and C to B, starting at A reaches B, then
            // C through B's incoming edge, which makes one component.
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
    std::vector<double> coefficients;
    for (NodeIndex n = 0; n < g.node_bound(); ++n) {
        if (!g.contains_node(n)) continue;
        const std::uint64_t k = g.out_degree(n);
        // Also keeps the divisor `k * (k - 1)` from being zero.
        if (k < 2) continue;
        // Stamping with `n` itself saves clearing `mark` between nodes, as stamps left by earlier
        // nodes never equal the current one.
        for_each_successor(g, n, [&](NodeIndex t) { mark[t] = n; });
        std::uint64_t links = 0;
        for_each_successor(g, n, [&](NodeIndex u) {
            for_each_successor(g, u, [&](NodeIndex w) { links += mark[w] == n ? 1 : 0; });
        });
        // If n leads to a and b, and a leads to b, then k is 2 and `links` is 1, giving 1 / (2 *
        // 1) = 0.5.
        coefficients.push_back(static_cast<double>(links) / static_cast<double>(k * (k - 1)));
    }
    // Summed in an order of their own: node indices follow the history of
    // edits, and a sum of floating-point numbers depends on its order.
    std::sort(coefficients.begin(), coefficients.end());
    double sum = 0.0;
    for (double c : coefficients) sum += c;
    return coefficients.empty() ? 0.0 : sum / static_cast<double>(coefficients.size());
}

}  // namespace tolm_server::handlers::helpers::graph
