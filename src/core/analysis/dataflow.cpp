// Forward dataflow of story variables: which variables are certainly set on
// entering and on leaving every passage.
#include <algorithm>
#include <deque>
#include <span>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "core/analysis/analysis_engine.hpp"
#include "core/analysis/variable_flow.hpp"

namespace tolm_core::analysis {

using graph::EdgeIndex;
using graph::kNoIndex;
using graph::NodeIndex;

namespace {

// A special passage's writes count as set before play.
bool special_contributes(const passage::Passage& p) { return p.special_def && p.special_def->contributes_variables; }

}  // namespace

void FlowPassages::add(const passage::Passage* passage) {
    contributes_seed.push_back(passage && passage->is_special && special_contributes(*passage));
    if (passage) story_writes(*passage, writes);
    rows.push_back(static_cast<std::uint32_t>(writes.size()));
}

void FlowPassages::story_writes(const passage::Passage& passage, std::vector<std::string_view>& out) {
    for (const auto& op : passage.var_ops) {
        if (op.is_write && !op.is_temporary) out.push_back(op.name.view());
    }
}

void FlowPassages::seed_writes(std::vector<std::string_view>& out) const {
    for (std::size_t n = 0; n < contributes_seed.size(); ++n) {
        if (contributes_seed[n]) out.insert(out.end(), writes.begin() + rows[n], writes.begin() + rows[n + 1]);
    }
}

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
        data.contributes_variables = p.is_special ? special_contributes(p) : !p.var_ops.empty();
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

// The special passages that set up the seed (their writes are part of it)
// and those that run before the story begins (startup, script and
// stylesheet passages): the seed is not all set when they are entered.
bool sets_up_the_seed(const graph::PassageNode& node, bool contributes_seed) {
    using Kind = passage::SpecialPassageBehaviorKind;
    if (!node.is_special) return false;
    if (contributes_seed) return true;
    return node.behavior && (node.behavior->is(Kind::Startup) || node.behavior->is(Kind::ScriptInjection) ||
                             node.behavior->is(Kind::StyleInjection));
}

}  // namespace

FlowGraph make_flow_graph(const graph::PassageGraph& graph, std::string_view start, const FlowPassages& passages,
                          const std::vector<std::string_view>& seed) {
    const auto& g = graph.graph();
    const std::size_t bound = std::min(g.node_bound(), passages.contributes_seed.size());
    auto has_state = [&](NodeIndex n) { return g.contains_node(n) && !g.node(n).is_metadata; };

    // Variables numbered first as met, then in byte order of their names.
    std::unordered_map<std::string_view, std::uint32_t> met;
    std::vector<std::string_view> names;
    auto number = [&](std::string_view name) {
        const auto [it, fresh] = met.try_emplace(name, static_cast<std::uint32_t>(names.size()));
        if (fresh) names.push_back(name);
        return it->second;
    };
    std::vector<std::uint32_t> written(passages.writes.size());
    for (NodeIndex n = 0; n < bound; ++n) {
        if (!has_state(n)) continue;
        for (std::uint32_t i = passages.rows[n]; i < passages.rows[n + 1]; ++i) written[i] = number(passages.writes[i]);
    }
    std::vector<std::uint32_t> seeded;
    for (const auto name : seed) seeded.push_back(number(name));
    std::vector<std::uint32_t> order(names.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    std::vector<std::uint32_t> id(names.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) id[order[i]] = i;
    auto append_ids = [&](auto first, auto last, std::vector<std::uint32_t>& out) {
        const auto from = static_cast<std::ptrdiff_t>(out.size());
        for (auto it = first; it != last; ++it) out.push_back(id[*it]);
        std::sort(out.begin() + from, out.end());
        out.erase(std::unique(out.begin() + from, out.end()), out.end());
    };

    FlowGraph f;
    f.variables.reserve(names.size());
    for (const std::uint32_t i : order) f.variables.emplace_back(names[i]);
    f.names.resize(g.node_bound());
    f.flags.assign(g.node_bound(), 0);
    f.write_rows.reserve(g.node_bound() + 1);
    f.out_rows.reserve(g.node_bound() + 1);
    for (NodeIndex n = 0; n < g.node_bound(); ++n) {
        f.write_rows.push_back(static_cast<std::uint32_t>(f.writes.size()));
        f.out_rows.push_back(static_cast<std::uint32_t>(f.out.size()));
        if (!g.contains_node(n)) continue;
        const auto& node = g.node(n);
        f.names[n] = node.name;
        if (has_state(n)) {
            f.flags[n] = FlowGraph::kHasState;
            const bool known = n < bound;
            if (sets_up_the_seed(node, known && passages.contributes_seed[n])) f.flags[n] |= FlowGraph::kSetsUpSeed;
            if (known) {
                append_ids(written.begin() + passages.rows[n], written.begin() + passages.rows[n + 1], f.writes);
            }
        }
        for (EdgeIndex e = g.first_out(n); e != kNoIndex; e = g.next_out(e)) f.out.push_back(g.target(e));
    }
    f.write_rows.push_back(static_cast<std::uint32_t>(f.writes.size()));
    f.out_rows.push_back(static_cast<std::uint32_t>(f.out.size()));
    append_ids(seeded.begin(), seeded.end(), f.seed);
    if (auto s = graph.node_index(start); s && has_state(*s)) f.start = static_cast<std::uint32_t>(*s);
    f.cap = 10 * graph.node_count();
    return f;
}

VariableFlow::VariableFlow(std::vector<std::string> names)
    : variables(std::move(names)), sets(variables.size()) {}

const VariableFlow::State* VariableFlow::find(std::string_view passage) const {
    auto it = states.find(passage);
    return it == states.end() ? nullptr : &it->second;
}

std::vector<std::string_view> VariableFlow::names(Set set, std::size_t most) const {
    std::vector<std::string_view> out;
    out.reserve(std::min(most, VarSetStore::size(set)));
    sets.for_each(set, [&](std::uint32_t id) {
        if (out.size() == most) return false;
        out.push_back(variables[id]);
        return true;
    });
    return out;
}

// A must-analysis: a variable is set on entry when it is set on leaving every
// predecessor. The start passage enters with the seed; every other passage
// starts out unknown (every variable set) and only ever loses variables, so
// the propagation ends at the greatest fixed point and a cycle keeps what
// every way into it sets. Passages that the walk from the start never
// reaches (an orphan, a passage reached only through special passages, any
// passage of a story without its start passage) enter with the seed as the
// start does, since the passages that set it up run before any passage is
// shown; those special passages themselves enter knowing nothing.
VariableFlow solve_flow(const FlowGraph& f) {
    using Set = VariableFlow::Set;
    VariableFlow out(f.variables);
    VarSetStore& sets = out.sets;
    const std::size_t bound = f.names.size();
    auto has_state = [&](std::uint32_t n) { return (f.flags[n] & FlowGraph::kHasState) != 0; };
    auto row = [](const std::vector<std::uint32_t>& rows, const std::vector<std::uint32_t>& cells, std::uint32_t n) {
        return std::span<const std::uint32_t>(cells.data() + rows[n], rows[n + 1] - rows[n]);
    };
    // `known`: the passage's exit set is computed; until then it stands for
    // every variable and takes no part in its successors' intersections.
    // `fixed`: the passage enters with a set given up front.
    std::vector<char> known(bound, 0), fixed(bound, 0), queued(bound, 0);
    std::vector<VariableFlow::State> state(bound);
    auto exit_of = [&](std::uint32_t n) { return sets.with(state[n].entry, row(f.write_rows, f.writes, n)); };
    const Set seed = sets.with(nullptr, f.seed);
    const std::uint32_t start_node = f.start;
    // Predecessors: one entry per edge, as the successors list them.
    std::vector<std::uint32_t> in_rows(bound + 1, 0), in(f.out.size());
    for (const std::uint32_t t : f.out) ++in_rows[t + 1];
    for (std::size_t n = 0; n < bound; ++n) in_rows[n + 1] += in_rows[n];
    {
        std::vector<std::uint32_t> filled(in_rows.begin(), in_rows.end() - 1);
        for (std::uint32_t n = 0; n < bound; ++n) {
            for (const std::uint32_t t : row(f.out_rows, f.out, n)) in[filled[t]++] = n;
        }
    }

    // The passages the walk from the start passage reaches.
    std::vector<char> reached(bound, 0);
    if (start_node != FlowGraph::kNoNode) {
        std::vector<std::uint32_t> walk{start_node};
        reached[start_node] = 1;
        for (std::size_t next = 0; next < walk.size(); ++next) {
            for (const std::uint32_t t : row(f.out_rows, f.out, walk[next])) {
                if (has_state(t) && !reached[t]) {
                    reached[t] = 1;
                    walk.push_back(t);
                }
            }
        }
    }
    for (std::uint32_t n = 0; n < bound; ++n) {
        if (!has_state(n) || (reached[n] && n != start_node)) continue;
        fixed[n] = 1;
        if (n == start_node || !(f.flags[n] & FlowGraph::kSetsUpSeed)) state[n].entry = seed;
        state[n].exit = exit_of(n);
        known[n] = 1;
    }

    std::deque<std::uint32_t> queue;
    // Successors are queued oldest edge first (the order of the links in the
    // passage): a hub's targets that also form a chain then settle in one
    // round instead of one round per chain member.
    auto queue_successors = [&](std::uint32_t n) {
        const auto successors = row(f.out_rows, f.out, n);
        for (auto it = successors.rbegin(); it != successors.rend(); ++it) {
            if (has_state(*it) && !fixed[*it] && !queued[*it]) {
                queued[*it] = 1;
                queue.push_back(*it);
            }
        }
    };
    if (start_node != FlowGraph::kNoNode) queue_successors(start_node);

    std::size_t evaluated = 0;
    while (!queue.empty()) {
        const std::uint32_t n = queue.front();
        queue.pop_front();
        queued[n] = 0;
        if (evaluated == f.cap) {
            spdlog::warn("Dataflow analysis exceeded max iterations ({}) — stopping", f.cap);
            // Sets not yet settled may still claim too much; every passage
            // the walk reaches is entered with at least the seed.
            for (std::uint32_t m = 0; m < bound; ++m) {
                if (!has_state(m) || fixed[m]) continue;
                state[m].entry = seed;
                state[m].exit = exit_of(m);
            }
            break;
        }
        // Queued by a predecessor whose exit set is known, so there is at
        // least one input.
        bool first = true;
        Set entry = nullptr;
        for (const std::uint32_t p : row(in_rows, in, n)) {
            if (!has_state(p) || !known[p]) continue;
            entry = first ? state[p].exit : sets.intersect(entry, state[p].exit);
            first = false;
            if (!entry) break;
        }
        if (!(known[n] && entry == state[n].entry)) {
            state[n].entry = entry;
            const Set exit = exit_of(n);
            // A first evaluation always passes its exit on: until now the
            // successors counted this passage as unknown.
            const bool changed = !known[n] || exit != state[n].exit;
            state[n].exit = exit;
            known[n] = 1;
            if (changed) queue_successors(n);
        }
        ++evaluated;
    }

    out.states.reserve(bound);
    for (std::uint32_t n = 0; n < bound; ++n) {
        if (has_state(n)) out.states.emplace(f.names[n], state[n]);
    }
    return out;
}

PassageFlowMap AnalysisEngine::run_dataflow(const graph::PassageGraph& graph, std::string_view start,
                                            const PassageVarDataMap& passage_data, const VarNameSet& seed) {
    const auto& g = graph.graph();
    FlowPassages passages;
    static const VarNameSet kNone;
    for (NodeIndex n = 0; n < g.node_bound(); ++n) {
        auto it = g.contains_node(n) ? passage_data.find(g.node(n).name) : passage_data.end();
        if (it == passage_data.end()) {
            passages.add(false, kNone);
        } else {
            passages.add(it->second.is_special && it->second.contributes_variables, it->second.writes);
        }
    }
    const std::vector<std::string_view> seed_names(seed.begin(), seed.end());
    const VariableFlow flow = solve_flow(make_flow_graph(graph, start, passages, seed_names));
    auto as_names = [&](VariableFlow::Set set) {
        VarNameSet names;
        for (const auto name : flow.names(set)) names.emplace(name);
        return names;
    };
    PassageFlowMap out;
    for (const auto& [name, state] : flow.states) {
        out.emplace(name, PassageFlowState{as_names(state.entry), as_names(state.exit)});
    }
    return out;
}

}  // namespace tolm_core::analysis
