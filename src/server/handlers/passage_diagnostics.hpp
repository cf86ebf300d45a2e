#pragma once
// "tolm/passageDiagnostics": what the passage inspector shows of one passage.
#include "server/lsp_ext/params.hpp"
#include "server/lsp_ext/results_passage.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::passage_diagnostics {

// Links out and in, the workspace diagnostics of the passage and its variable
// references; for a name that matches no passage exactly, the answer with the
// single diagnostic of kind "NotFound". Never fails.
lsp_ext::TolmPassageDiagnosticsResponse tolm_passage_diagnostics(
    state::StateLock& lock, const lsp_ext::TolmPassageDiagnosticsParams& params);

}  // namespace tolm_server::handlers::passage_diagnostics
