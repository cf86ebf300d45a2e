#pragma once
// "textDocument/codeAction": one quick fix for each diagnostic of the
// request's context that the server knows how to answer (a broken link, an
// empty, unreachable or duplicate passage, an uninitialised variable), and
// the broken-link fix for the links to missing passages that the request's
// range touches: the editor sends only the diagnostics under the cursor, and
// a broken link's diagnostic sits on the header of the passage holding it.
#include <nlohmann/json.hpp>

#include "server/state.hpp"

namespace tolm_server::handlers::code_actions {

using json = nlohmann::json;

// The actions in the order of the context's diagnostics, then the fixes for
// the touched links whose passage no broken-link action of the context
// creates already; null when none applies.
json code_action(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::code_actions
