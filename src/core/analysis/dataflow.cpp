// Forward dataflow of story variables: which variables are certainly set on
// entering and on leaving every passage.
#include <algorithm>
#include <deque>

#include <spdlog/spdlog.h>

#include "core/analysis/analysis_engine.hpp"

namespace tolm_core::analysis {

using graph::EdgeIndex;
using graph::kNoIndex;
using graph::NodeIndex;

PassageVarDataMap AnalysisEngine::collect_passage_data(const std::vector<PassageRef>& passages) {
    PassageVarDataMap out;
    for (const auto& ref : passages) {
        const passage::Passage& p = *ref.passage;
        if (p.is_metadata_passage()) continue;
        PassageVarData data;
        data.file = std::string(ref.file);
        for (const passage::VarOp* op : p.vars_sorted_by_span()) {
            data.var_ops.push_back(*op);
            if (op->is_temporary) continue;
            (op->is_write ? data.writes : data.reads).insert(op->name);
        }
        data.is_special = p.is_special;
        data.contributes_variables =
            p.is_special ? (p.special_def && p.special_def->contributes_variables) : !p.var_ops.empty();
        out.insert_or_assign(p.name, std::move(data));
    }
    return out;
}

VarNameSet AnalysisEngine::collect_special_passage_initializers(const PassageVarDataMap& passage_data) {
    VarNameSet seed;
    for (const auto& [name, data] : passage_data) {
        if (data.is_special && data.contributes_variables) seed.insert(data.writes.begin(), data.writes.end());
    }
    return seed;
}

namespace {

// Intersection of the given sets, walking the smallest.
VarNameSet intersect(std::vector<const VarNameSet*> sets) {
    if (sets.empty()) return {};
    auto smallest = std::min_element(sets.begin(), sets.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
    std::swap(*smallest, sets.front());
    VarNameSet out;
    for (const auto& name : *sets.front()) {
        bool everywhere = true;
        for (std::size_t i = 1; i < sets.size() && everywhere; ++i) everywhere = sets[i]->contains(name);
        if (everywhere) out.insert(name);
    }
    return out;
}

}  // namespace

PassageFlowMap AnalysisEngine::run_dataflow(const graph::PassageGraph& graph, std::string_view start,
                                            const PassageVarDataMap& passage_data, const VarNameSet& seed) {
    const auto& g = graph.graph();
    const std::size_t bound = g.node_bound();
    std::vector<char> has_state(bound, 0), exit_known(bound, 0), queued(bound, 0);
    std::vector<PassageFlowState> state(bound);
    std::vector<const VarNameSet*> writes(bound, nullptr);
    for (NodeIndex n = 0; n < bound; ++n) {
        if (!g.contains_node(n) || g.node(n).is_metadata) continue;
        has_state[n] = 1;
        if (auto it = passage_data.find(g.node(n).name); it != passage_data.end()) writes[n] = &it->second.writes;
    }
    auto exit_of = [&](NodeIndex n) {
        VarNameSet exit = state[n].initialized_at_entry;
        if (writes[n]) exit.insert(writes[n]->begin(), writes[n]->end());
        return exit;
    };

    std::deque<NodeIndex> queue;
    // Successors are queued oldest edge first (the order of the links in the
    // passage): a hub's targets that also form a chain then settle in one
    // round instead of one round per chain member.
    std::vector<NodeIndex> successors;
    auto queue_successors = [&](NodeIndex n) {
        successors.clear();
        for (EdgeIndex e = g.first_out(n); e != kNoIndex; e = g.next_out(e)) successors.push_back(g.target(e));
        for (auto it = successors.rbegin(); it != successors.rend(); ++it) {
            if (has_state[*it] && !queued[*it]) {
                queued[*it] = 1;
                queue.push_back(*it);
            }
        }
    };

    NodeIndex start_node = kNoIndex;
    if (auto s = graph.node_index(start); s && has_state[*s]) {
        start_node = *s;
        state[start_node].initialized_at_entry = seed;
        // Known even for a start without passage data: what holds on entry
        // holds on exit.
        state[start_node].initialized_at_exit = exit_of(start_node);
        exit_known[start_node] = 1;
        queue_successors(start_node);
    }

    const std::size_t cap = 10 * graph.node_count();
    std::size_t evaluated = 0;
    while (!queue.empty()) {
        const NodeIndex n = queue.front();
        queue.pop_front();
        queued[n] = 0;
        if (evaluated == cap) {
            spdlog::warn("Dataflow analysis exceeded max iterations ({}) — stopping", cap);
            break;
        }
        std::vector<const VarNameSet*> inputs;
        bool has_predecessor = false;
        for (EdgeIndex e = g.first_in(n); e != kNoIndex; e = g.next_in(e)) {
            has_predecessor = true;
            const NodeIndex p = g.source(e);
            if (has_state[p]) inputs.push_back(&state[p].initialized_at_exit);
        }
        VarNameSet entry;
        if (n == start_node) {
            // The first visit of the start passage holds only the seed, so
            // later visits through back edges can never know more than it.
            inputs.push_back(&seed);
            entry = intersect(std::move(inputs));
        } else if (has_predecessor) {
            entry = intersect(std::move(inputs));
        }
        if (!(entry == state[n].initialized_at_entry && exit_known[n])) {
            state[n].initialized_at_entry = std::move(entry);
            VarNameSet exit = exit_of(n);
            // A first evaluation always passes its exit on: successors must
            // see the passage's own writes even when its entry set is empty.
            const bool changed = !exit_known[n] || exit != state[n].initialized_at_exit;
            state[n].initialized_at_exit = std::move(exit);
            exit_known[n] = 1;
            if (changed) queue_successors(n);
        }
        ++evaluated;
    }

    PassageFlowMap out;
    for (NodeIndex n = 0; n < bound; ++n) {
        if (has_state[n]) out.emplace(g.node(n).name, std::move(state[n]));
    }
    return out;
}

}  // namespace tolm_core::analysis
