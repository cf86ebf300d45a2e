#pragma once
// Binds every protocol method to its handler on the server state.
#include "server/jsonrpc/dispatcher.hpp"
#include "server/state.hpp"

namespace tolm_server {

void register_routes(jsonrpc::Dispatcher& dispatcher, state::ServerState& state);

}  // namespace tolm_server
