#pragma once
// The forward variable dataflow in a compact form: what the propagation
// reads of a story (`FlowGraph`), taken in one pass and comparable, so that
// a result can be kept for as long as what it was computed from stays
// equal; and its result (`VariableFlow`), whose sets share their storage.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/analysis/var_set_store.hpp"
#include "core/graph/passage_graph.hpp"
#include "core/passage.hpp"

namespace tolm_core::analysis {

// What the propagation reads of the passages the nodes of a graph stand for
// (each the last passage of the node's name that is no metadata passage, in
// walking order), one entry per node index in index order.
struct FlowPassages {
    // Per node: a special passage that contributes variables, whose writes
    // seed the story.
    std::vector<char> contributes_seed;
    // Node n's non-temporary writes are writes[rows[n] .. rows[n + 1]), in
    // any order, repeats allowed.
    std::vector<std::uint32_t> rows{0};
    std::vector<std::string_view> writes;

    // The next node's entry, from its passage (null: none); what the passage
    // data of `AnalysisEngine::collect_passage_data` keeps of it.
    void add(const passage::Passage* passage);
    // Appends the passage's non-temporary writes to `out`.
    static void story_writes(const passage::Passage& passage, std::vector<std::string_view>& out);
    // The next node's entry from facts gathered elsewhere.
    template <typename Names>
    void add(bool seeds, const Names& written) {
        contributes_seed.push_back(seeds);
        writes.insert(writes.end(), written.begin(), written.end());
        rows.push_back(static_cast<std::uint32_t>(writes.size()));
    }
    // Appends the writes of the passages that seed the story.
    void seed_writes(std::vector<std::string_view>& out) const;
};

// The inputs of the propagation, by graph node index.
struct FlowGraph {
    // Every variable name the writes and the seed hold, ascending in byte
    // order; a variable's id is its index here.
    std::vector<std::string> variables;
    // Per node index: the name (empty for a free index), whether it has a
    // state (a node that is no metadata passage) and whether it sets up
    // the seed (enters knowing nothing when no walk from the start reaches it).
    std::vector<std::string> names;
    std::vector<std::uint8_t> flags;
    // Per node index, rows of a packed table: the ids its passage writes
    // (ascending) and its successors in the graph's edge order (newest
    // first). Predecessors follow from the successors.
    std::vector<std::uint32_t> write_rows, writes;
    std::vector<std::uint32_t> out_rows, out;
    std::vector<std::uint32_t> seed;  // ascending ids
    std::uint32_t start = kNoNode;
    std::size_t cap = 0;  // evaluations before the propagation gives up

    static constexpr std::uint32_t kNoNode = UINT32_MAX;
    static constexpr std::uint8_t kHasState = 1;
    static constexpr std::uint8_t kSetsUpSeed = 2;
    bool operator==(const FlowGraph&) const = default;
};

// `passages` holds one entry per node index of `graph` (those of free
// indexes are not read); `seed` names the variables the start passage
// enters with.
FlowGraph make_flow_graph(const graph::PassageGraph& graph, std::string_view start, const FlowPassages& passages,
                          const std::vector<std::string_view>& seed);

// The variables certainly set on entering and on leaving every passage.
struct VariableFlow {
    using Set = VarSetStore::Set;
    struct State {
        Set entry = nullptr;
        Set exit = nullptr;
    };

    explicit VariableFlow(std::vector<std::string> names);
    std::vector<std::string> variables;  // by id, ascending
    VarSetStore sets;
    std::unordered_map<std::string, State, graph::StringHash, std::equal_to<>> states;  // by passage name

    // The state of a passage; null for a name without one.
    const State* find(std::string_view passage) const;
    // The names of a set, ascending.
    std::vector<std::string_view> names(Set set, std::size_t most = SIZE_MAX) const;
};

VariableFlow solve_flow(const FlowGraph& graph);

}  // namespace tolm_core::analysis
