#include "server/handlers/helpers/story_dataflow.hpp"

#include "server/handlers/helpers/diagnostics.hpp"

namespace tolm_server::handlers::helpers::story_dataflow {

using tolm_core::analysis::AnalysisEngine;

StoryDataflow compute(const state::ServerStateInner& inner) {
    const auto& workspace = inner.workspace;
    const auto data = AnalysisEngine::collect_passage_data(workspace);
    auto seed = diagnostics::supplement_seed_with_format_specials(
        AnalysisEngine::collect_special_passage_initializers(workspace, data), workspace, inner.format_registry,
        workspace.resolve_format());
    return {AnalysisEngine::run_dataflow(workspace, workspace.start_passage_name(), data, seed)};
}

std::shared_ptr<const StoryDataflow> cached(const concurrency::ReadGuard<state::ServerStateInner>& guard) {
    return guard->derived.get<StoryDataflow>(guard.generation(), [&] { return compute(*guard); });
}

}  // namespace tolm_server::handlers::helpers::story_dataflow
