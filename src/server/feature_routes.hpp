#pragma once
// Binds the standard feature requests to their handlers on the server state,
// and answers the protocol requests the server does not implement.
#include "server/jsonrpc/dispatcher.hpp"
#include "server/state.hpp"

namespace tolm_server {

void register_feature_routes(jsonrpc::Dispatcher& dispatcher, state::ServerState& state);

}  // namespace tolm_server
