// Game loops: groups of passages the player can cycle through.
#include <algorithm>

#include "core/graph/passage_graph.hpp"

namespace tolm_core::graph {

namespace {

// A passage missing from the map and one with an empty list both count as writing nothing.
bool writes_something(const NameListMap& var_writes, const std::string& name) {
    auto it = var_writes.find(name);
    return it != var_writes.end() && !it->second.empty();
}

}  // namespace

// Takes each strongly connected component of the graph as one loop, since its passages can all
// reach one another, and picks a header for it. `var_writes` affects only the mutation flag.
std::vector<GameLoopExport> PassageGraph::detect_game_loops_for_export(const NameListMap& var_writes) const {
    std::vector<GameLoopExport> loops;
    const auto components = graph_.strongly_connected_components();
    // Indexed by raw node index, so it is sized by the bound of the indices rather than the number
    // of components' members; unused indices keep `kNoIndex`.
    std::vector<std::uint32_t> component_of(graph_.node_bound(), kNoIndex);
    for (std::uint32_t c = 0; c < components.size(); ++c) {
        for (NodeIndex n : components[c]) component_of[n] = c;
    }
    for (std::uint32_t c = 0; c < components.size(); ++c) {
        const auto& members = components[c];
        // A component of one passage is a loop only if the passage links to itself; otherwise it
        // is merely a passage on no cycle.
        if (members.size() == 1) {
            const NodeIndex n = members.front();
            bool self_edge = false;
            for (EdgeIndex e = graph_.first_out(n); e != kNoIndex && !self_edge; e = graph_.next_out(e)) {
                self_edge = graph_.target(e) == n;
            }
            if (!self_edge) continue;
            const std::string& name = graph_.node(n).name;
            loops.push_back({{name}, name, writes_something(var_writes, name)});
            continue;
        }
        // Members by name: the search's order follows node indices, which
        // follow the history of edits.
        std::vector<NodeIndex> ordered(members.begin(), members.end());
        std::sort(ordered.begin(), ordered.end(),
                  [&](NodeIndex a, NodeIndex b) { return graph_.node(a).name < graph_.node(b).name; });
        GameLoopExport loop;
        std::size_t best = 0;
        std::uint32_t best_inner = 0, best_total = 0;
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const NodeIndex n = ordered[i];
            const std::string& name = graph_.node(n).name;
            loop.members.push_back(name);
            if (!var_writes.empty() && writes_something(var_writes, name)) loop.has_mutation = true;
            std::uint32_t inner = 0;
            for (EdgeIndex e = graph_.first_in(n); e != kNoIndex; e = graph_.next_in(e)) {
                // Counts edges that start inside the same component, thus the ways back to this
                // member from within the loop.
                if (component_of[graph_.source(e)] == c) ++inner;
            }
            const std::uint32_t total = graph_.in_degree(n);
            // The header is the member with the most edges from inside the loop, then the most
            // edges in all. With inner and total counts of A 1 and 3, B 2 and 2, C 2 and 4, C
            // wins. The comparisons are strict, so on a full tie the first by name stays.
            if (i == 0 || inner > best_inner || (inner == best_inner && total > best_total)) {
                best = i;
                best_inner = inner;
                best_total = total;
            }
        }
        loop.header = loop.members[best];
        loops.push_back(std::move(loop));
    }
    // Loops by their first member, for the same reason.
    std::sort(loops.begin(), loops.end(),
              [](const GameLoopExport& a, const GameLoopExport& b) { return a.members.front() < b.members.front(); });
    return loops;
}

std::size_t PassageGraph::game_loop_count(const NameListMap& var_writes) const {
    // Runs the whole detection and drops the records, so a caller that needs the loops as well
    // should take the size of that list instead.
    return detect_game_loops_for_export(var_writes).size();
}

}  // namespace tolm_core::graph
