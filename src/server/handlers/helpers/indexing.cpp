#include "server/handlers/helpers/indexing.hpp"

namespace tolm_server::handlers::helpers::indexing {

tolm_core::Status index_workspace(const std::shared_ptr<state::StateLock>& inner, jsonrpc::Client client) {
    // Until the walk lands, indexing only marks the workspace as indexed.
    auto guard = inner->write();
    guard->workspace.mark_indexed();
    return tolm_core::ok_status();
}

}  // namespace tolm_server::handlers::helpers::indexing
