#pragma once
// Indexing of the whole workspace from disk.
#include <memory>

#include "core/result.hpp"
#include "server/jsonrpc/client.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::indexing {

// Walks the workspace root, parses every story file through the format's
// plugin, rebuilds the graph and publishes diagnostics. Takes the lock itself.
tolm_core::Status index_workspace(const std::shared_ptr<state::StateLock>& inner, jsonrpc::Client client);

}  // namespace tolm_server::handlers::helpers::indexing
