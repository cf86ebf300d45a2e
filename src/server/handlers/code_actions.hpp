#pragma once
// "textDocument/codeAction": one quick fix for each diagnostic of the
// request's context that the server knows how to answer (a broken link, an
// empty, unreachable or duplicate passage, an uninitialised variable).
#include <nlohmann/json.hpp>

#include "server/state.hpp"

namespace tolm_server::handlers::code_actions {

using json = nlohmann::json;

// The actions in the order of the context's diagnostics; null when none
// applies. Only the context's diagnostics and the workspace are read.
json code_action(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::code_actions
