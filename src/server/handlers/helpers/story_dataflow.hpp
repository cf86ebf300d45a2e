#pragma once
// The forward variable dataflow of the whole story, kept from one request to
// the next for as long as what it reads of the story (the passage graph,
// what each passage sets, the seed, the start passage) stays the same, and
// shared by every request that reads it. An edit that leaves all of that
// alone (prose, a read, a passage's position) keeps the result; any other
// computes it again. A request can compute it after letting go of the state
// lock, so that the edits sent after it are not held back.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/analysis/variable_flow.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::story_dataflow {

using tolm_core::analysis::FlowGraph;
using tolm_core::analysis::VariableFlow;

// What the propagation reads of the state: from the story's start passage,
// seeded with what the special passages set and with the story format's own
// seed variables.
FlowGraph inputs(const state::ServerStateInner& inner);

// The last result and the inputs it was computed from.
class FlowCache {
public:
    // The result when it was last found current for the state of `generation`.
    std::shared_ptr<const VariableFlow> current(std::uint64_t generation) const;
    // The result for `inputs`, taken from the state of `generation`: the kept
    // one when its inputs are equal, else computed (and kept unless a newer
    // state has been seen meanwhile).
    std::shared_ptr<const VariableFlow> resolve(std::uint64_t generation, FlowGraph inputs);

private:
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> generation_;
    FlowGraph inputs_;
    std::shared_ptr<const VariableFlow> flow_;
};

// The dataflow of the state of one moment, taken under its lock: the kept
// result, or the inputs to compute it from once the lock may be let go.
class Pending {
public:
    explicit Pending(const concurrency::ReadGuard<state::ServerStateInner>& guard);
    // The result; computes it when it was not kept. Needs no lock.
    std::shared_ptr<const VariableFlow> get();

private:
    std::shared_ptr<FlowCache> cache_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const VariableFlow> flow_;
    std::optional<FlowGraph> inputs_;
};

// The result for the state behind `guard`, computed under it when not kept.
std::shared_ptr<const VariableFlow> cached(const concurrency::ReadGuard<state::ServerStateInner>& guard);

}  // namespace tolm_server::handlers::helpers::story_dataflow
