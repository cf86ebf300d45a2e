/*
 * Compares two URI texts and logs a mismatch, leaving it to the caller to go on with the server
 * root.
 */
#include "server/handlers/helpers/root_check.hpp"

#include "server/logging.hpp"

namespace tolm_server::handlers::helpers::root_check {

bool warn_if_foreign_root(std::string_view log_target, std::string_view method, std::string_view workspace_uri,
                          std::string_view root) {
    // No normalisation: a trailing slash on one side alone already counts as a mismatch.
    if (workspace_uri.empty() || workspace_uri == root) return false;
    log::warn(log_target, "{}: workspace_uri '{}' doesn't match server root '{}' — using server root", method,
              workspace_uri, root);
    return true;
}

}  // namespace tolm_server::handlers::helpers::root_check
