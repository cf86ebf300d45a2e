#include "server/handlers/helpers/derived_analysis.hpp"

#include "server/handlers/helpers/diagnostics.hpp"

namespace tolm_server::handlers::helpers::derived_analysis {

using tolm_core::analysis::AnalysisEngine;

std::shared_ptr<const WorkspaceDiagnostics> workspace_diagnostics(const Guard& guard) {
    return guard->derived.get<WorkspaceDiagnostics>(guard.generation(), [&] {
        return WorkspaceDiagnostics{diagnostics::analyze_with_format_vars(guard->workspace, guard->format_registry)};
    });
}

std::shared_ptr<const UnreachableNames> unreachable_names(const Guard& guard) {
    return guard->derived.get<UnreachableNames>(guard.generation(), [&] {
        UnreachableNames out;
        const auto& workspace = guard->workspace;
        for (auto& d : workspace.graph.detect_unreachable(workspace.start_passage_name())) {
            out.names.insert(std::move(d.passage));
        }
        return out;
    });
}

std::shared_ptr<const VariableDataflow> variable_dataflow(const Guard& guard) {
    return guard->derived.get<VariableDataflow>(guard.generation(), [&] {
        const auto& workspace = guard->workspace;
        const auto data = AnalysisEngine::collect_passage_data(workspace);
        const auto seed = AnalysisEngine::collect_special_passage_initializers(workspace, data);
        return VariableDataflow{AnalysisEngine::run_dataflow(workspace, workspace.start_passage_name(), data, seed)};
    });
}

}  // namespace tolm_server::handlers::helpers::derived_analysis
