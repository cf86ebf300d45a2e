/*
 * Each function gives the derived store a result type, the guard's generation and a lambda that
 * computes the result from the guarded state. The lambda captures the guard by reference and reads
 * the workspace under the lock the caller already holds.
 */
#include "server/handlers/helpers/derived_analysis.hpp"

#include "server/handlers/helpers/diagnostics.hpp"

namespace tolm_server::handlers::helpers::derived_analysis {

std::shared_ptr<const WorkspaceDiagnostics> workspace_diagnostics(const Guard& guard) {
    return guard->derived.get<WorkspaceDiagnostics>(guard.generation(), [&] {
        return WorkspaceDiagnostics{diagnostics::analyze_with_format_vars(guard->workspace, guard->format_registry,
                                                                             guard->open_documents)};
    });
}

std::shared_ptr<const UnreachableNames> unreachable_names(const Guard& guard) {
    return guard->derived.get<UnreachableNames>(guard.generation(), [&] {
        UnreachableNames out;
        const auto& workspace = guard->workspace;
        for (auto& d : workspace.graph.detect_unreachable(workspace.start_passage_name())) {
            // Being a set, it keeps one entry for a name reported twice.
            out.names.insert(std::move(d.passage));
        }
        return out;
    });
}

}  // namespace tolm_server::handlers::helpers::derived_analysis
