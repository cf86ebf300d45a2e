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

// The special passages that set up the seed (their writes are part of it)
// and those that run before the story begins (startup, script and
// stylesheet passages): the seed is not all set when they are entered.
bool sets_up_the_seed(const graph::PassageNode& node, const PassageVarData* data) {
    using Kind = passage::SpecialPassageBehaviorKind;
    if (!node.is_special) return false;
    if (data && data->is_special && data->contributes_variables) return true;
    return node.behavior && (node.behavior->is(Kind::Startup) || node.behavior->is(Kind::ScriptInjection) ||
                             node.behavior->is(Kind::StyleInjection));
}

}  // namespace

// A must-analysis: a variable is set on entry when it is set on leaving every
// predecessor. The start passage enters with the seed; every other passage
// starts out unknown (every variable set) and only ever loses variables, so
// the propagation ends at the greatest fixed point and a cycle keeps what
// every way into it sets. Passages that the walk from the start never
// reaches (an orphan, a passage reached only through special passages, any
// passage of a story without its start passage) enter with the seed as the
// start does, since the passages that set it up run before any passage is
// shown; those special passages themselves enter knowing nothing.
PassageFlowMap AnalysisEngine::run_dataflow(const graph::PassageGraph& graph, std::string_view start,
                                            const PassageVarDataMap& passage_data, const VarNameSet& seed) {
    const auto& g = graph.graph();
    const std::size_t bound = g.node_bound();
    // `known`: the passage's exit set is computed; until then it stands for
    // every variable and takes no part in its successors' intersections.
    // `fixed`: the passage enters with a set given up front.
    std::vector<char> has_state(bound, 0), known(bound, 0), fixed(bound, 0), queued(bound, 0);
    std::vector<PassageFlowState> state(bound);
    std::vector<const PassageVarData*> data(bound, nullptr);
    for (NodeIndex n = 0; n < bound; ++n) {
        if (!g.contains_node(n) || g.node(n).is_metadata) continue;
        has_state[n] = 1;
        if (auto it = passage_data.find(g.node(n).name); it != passage_data.end()) data[n] = &it->second;
    }
    auto exit_of = [&](NodeIndex n) {
        VarNameSet exit = state[n].initialized_at_entry;
        if (data[n]) exit.insert(data[n]->writes.begin(), data[n]->writes.end());
        return exit;
    };

    NodeIndex start_node = kNoIndex;
    if (auto s = graph.node_index(start); s && has_state[*s]) start_node = *s;

    // The passages the walk from the start passage reaches.
    std::vector<char> reached(bound, 0);
    if (start_node != kNoIndex) {
        std::vector<NodeIndex> walk{start_node};
        reached[start_node] = 1;
        for (std::size_t next = 0; next < walk.size(); ++next) {
            for (EdgeIndex e = g.first_out(walk[next]); e != kNoIndex; e = g.next_out(e)) {
                const NodeIndex t = g.target(e);
                if (has_state[t] && !reached[t]) {
                    reached[t] = 1;
                    walk.push_back(t);
                }
            }
        }
    }
    for (NodeIndex n = 0; n < bound; ++n) {
        if (!has_state[n] || (reached[n] && n != start_node)) continue;
        fixed[n] = 1;
        if (n == start_node || !sets_up_the_seed(g.node(n), data[n])) state[n].initialized_at_entry = seed;
        state[n].initialized_at_exit = exit_of(n);
        known[n] = 1;
    }

    std::deque<NodeIndex> queue;
    // Successors are queued oldest edge first (the order of the links in the
    // passage): a hub's targets that also form a chain then settle in one
    // round instead of one round per chain member.
    std::vector<NodeIndex> successors;
    auto queue_successors = [&](NodeIndex n) {
        successors.clear();
        for (EdgeIndex e = g.first_out(n); e != kNoIndex; e = g.next_out(e)) successors.push_back(g.target(e));
        for (auto it = successors.rbegin(); it != successors.rend(); ++it) {
            if (has_state[*it] && !fixed[*it] && !queued[*it]) {
                queued[*it] = 1;
                queue.push_back(*it);
            }
        }
    };
    if (start_node != kNoIndex) queue_successors(start_node);

    const std::size_t cap = 10 * graph.node_count();
    std::size_t evaluated = 0;
    std::vector<const VarNameSet*> inputs;
    while (!queue.empty()) {
        const NodeIndex n = queue.front();
        queue.pop_front();
        queued[n] = 0;
        if (evaluated == cap) {
            spdlog::warn("Dataflow analysis exceeded max iterations ({}) — stopping", cap);
            // Sets not yet settled may still claim too much; every passage
            // the walk reaches is entered with at least the seed.
            for (NodeIndex m = 0; m < bound; ++m) {
                if (!has_state[m] || fixed[m]) continue;
                state[m].initialized_at_entry = seed;
                state[m].initialized_at_exit = exit_of(m);
            }
            break;
        }
        // Queued by a predecessor whose exit set is known, so there is at
        // least one input.
        inputs.clear();
        for (EdgeIndex e = g.first_in(n); e != kNoIndex; e = g.next_in(e)) {
            const NodeIndex p = g.source(e);
            if (has_state[p] && known[p]) inputs.push_back(&state[p].initialized_at_exit);
        }
        VarNameSet entry = intersect(inputs);
        if (!(known[n] && entry == state[n].initialized_at_entry)) {
            state[n].initialized_at_entry = std::move(entry);
            VarNameSet exit = exit_of(n);
            // A first evaluation always passes its exit on: until now the
            // successors counted this passage as unknown.
            const bool changed = !known[n] || exit != state[n].initialized_at_exit;
            state[n].initialized_at_exit = std::move(exit);
            known[n] = 1;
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
