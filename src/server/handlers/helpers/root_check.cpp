#include "server/handlers/helpers/root_check.hpp"

#include "server/logging.hpp"

namespace tolm_server::handlers::helpers::root_check {

bool warn_if_foreign_root(std::string_view log_target, std::string_view method, std::string_view workspace_uri,
                          const tolm_core::uri::Url& root) {
    if (workspace_uri.empty() || workspace_uri == root.as_str()) return false;
    log::warn(log_target, "{}: workspace_uri '{}' doesn't match server root '{}' — using server root", method,
              workspace_uri, root.as_str());
    return true;
}

}  // namespace tolm_server::handlers::helpers::root_check
