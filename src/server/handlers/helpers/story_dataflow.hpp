#pragma once
// The forward variable dataflow of the whole story, computed at most once
// per model change and shared by every request that reads it.
#include <memory>

#include "core/analysis/analysis_engine.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::story_dataflow {

struct StoryDataflow {
    // Per passage name: the variables certainly set on entry and on exit.
    tolm_core::analysis::PassageFlowMap flow;
};

// Runs from the story's start passage, seeded with what the special passages
// set and with the story format's own seed variables.
StoryDataflow compute(const state::ServerStateInner& inner);

// `compute` for the state behind `guard`, taken from the derived-data cache
// when the model has not changed since it was last built.
std::shared_ptr<const StoryDataflow> cached(const concurrency::ReadGuard<state::ServerStateInner>& guard);

}  // namespace tolm_server::handlers::helpers::story_dataflow
