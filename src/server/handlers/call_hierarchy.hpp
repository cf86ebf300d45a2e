#pragma once
// The call hierarchy over passages: a passage calls every passage it links
// to. Works the same in every story format and asks no format plugin.
#include <nlohmann/json.hpp>

#include "server/state.hpp"

namespace tolm_server::handlers::call_hierarchy {

using json = nlohmann::json;

// "textDocument/prepareCallHierarchy": the item of the passage whose header
// or link is under the cursor, when that passage exists.
json prepare_call_hierarchy(state::StateLock& inner, const json& params);
// "callHierarchy/incomingCalls": one call per passage linking to the item's
// passage (read from the item's name only), with the ranges of its links.
json incoming_calls(state::StateLock& inner, const json& params);
// "callHierarchy/outgoingCalls": one call per existing passage the item's
// passage links to, in the order of the first links, with the ranges of the
// caller's links to it.
json outgoing_calls(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::call_hierarchy
