/*
 * Collects what the variable dataflow depends on and keeps the last solved result. A matching
 * generation number returns that result without collecting anything; otherwise the inputs are
 * gathered and compared by value, and solved only if they differ. Pending splits this in two: its
 * constructor reads the state under the guard, while get works from what was taken and can run
 * after the guard is gone.
 */
#include "server/handlers/helpers/story_dataflow.hpp"

#include "core/script_file.hpp"
#include "server/handlers/helpers/diagnostics.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace tolm_server::handlers::helpers::story_dataflow {

using tolm_core::analysis::FlowPassages;

FlowGraph inputs(const state::ServerStateInner& inner) {
    const auto& workspace = inner.workspace;
    const auto& graph = workspace.graph;
    // Per node: the last passage of its name that is no metadata passage, in
    // walking order, as the passage data of the dataflow takes it.
    std::vector<const tolm_core::passage::Passage*> last(graph.graph().node_bound(), nullptr);
    // Script files are no nodes of the graph; their code runs before the
    // story begins, so what it sets seeds the story.
    std::vector<std::string_view> seed;
    for (const auto& document : workspace.documents()) {
        if (tolm_core::is_script_file(document.uri)) {
            for (const auto& passage : document.passages) FlowPassages::story_writes(passage, seed);
            continue;
        }
        for (const auto& passage : document.passages) {
            if (passage.is_metadata_passage()) continue;
            // A later passage of the same name overwrites an earlier one; a node without a passage
            // keeps its null.
            if (const auto n = graph.node_index(passage.name); n && *n < last.size()) last[*n] = &passage;
        }
    }
    FlowPassages passages;
    passages.contributes_seed.reserve(last.size());
    passages.rows.reserve(last.size() + 1);
    // Nulls are added too, which gives one call per node in index order.
    for (const auto* passage : last) passages.add(passage);
    passages.seed_writes(seed);
    const auto format_seed =
        diagnostics::supplement_seed_with_format_specials({}, workspace, inner.format_registry, workspace.resolve_format());
    seed.insert(seed.end(), format_seed.begin(), format_seed.end());
    return tolm_core::analysis::make_flow_graph(graph, workspace.start_passage_name(), passages, seed);
}

std::shared_ptr<const VariableFlow> FlowCache::current(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    // Before the first result generation_ is empty, which equals no number, so this gives null.
    return generation_ == generation ? flow_ : nullptr;
}

std::shared_ptr<const VariableFlow> FlowCache::resolve(std::uint64_t generation, FlowGraph inputs) {
    std::lock_guard lock(mutex_);
    // A request may finish after the state has moved on. If the cache is at generation 7, one from
    // 5 with other inputs gets its own result but replaces nothing.
    const bool newest = !generation_ || *generation_ <= generation;
    // The test of flow_ matters before the first solve, when inputs_ is only default-made and
    // there is no result to share.
    if (flow_ && inputs == inputs_) {
        if (newest) generation_ = generation;
        return flow_;
    }
    // Solving holds the mutex, so other callers, those of current included, wait; one with equal
    // inputs can then take the kept result.
    auto flow = std::make_shared<const VariableFlow>(tolm_core::analysis::solve_flow(inputs));
    if (newest) {
        generation_ = generation;
        inputs_ = std::move(inputs);
        flow_ = flow;
    }
    return flow;
}

// The initializers rely on the order in which the members are declared: flow_ is looked up through
// cache_ and generation_.
Pending::Pending(const concurrency::ReadGuard<state::ServerStateInner>& guard)
    : cache_(guard->story_flow), generation_(guard.generation()), flow_(cache_->current(generation_)) {
    if (!flow_) inputs_ = inputs(*guard);
}

// The inputs are moved out on the first call that needs them; later calls return the stored flow_.
std::shared_ptr<const VariableFlow> Pending::get() {
    if (!flow_) {
        flow_ = cache_->resolve(generation_, std::move(*inputs_));
        inputs_.reset();
    }
    return flow_;
}

std::shared_ptr<const VariableFlow> cached(const concurrency::ReadGuard<state::ServerStateInner>& guard) {
    return Pending(guard).get();
}

}  // namespace tolm_server::handlers::helpers::story_dataflow
