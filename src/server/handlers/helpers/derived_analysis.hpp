#pragma once
// Whole-workspace results that several extension commands read, computed
// once per change of the server state (keyed by the read guard's generation)
// and shared by every reader of that generation.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/graph/diagnostic.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::derived_analysis {

using Guard = concurrency::ReadGuard<state::ServerStateInner>;

struct WorkspaceDiagnostics {
    std::vector<tolm_core::graph::GraphDiagnostic> diagnostics;
};
struct UnreachableNames {
    std::unordered_set<std::string> names;
};

// `analyze_with_format_vars` over the workspace and its format registry.
std::shared_ptr<const WorkspaceDiagnostics> workspace_diagnostics(const Guard& guard);
// The passages that `detect_unreachable` names for the start passage.
std::shared_ptr<const UnreachableNames> unreachable_names(const Guard& guard);

}  // namespace tolm_server::handlers::helpers::derived_analysis
