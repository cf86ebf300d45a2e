#pragma once
// The check every extension command makes of the workspace URI it was sent:
// a request for another root is served from the server's own workspace.
#include <string_view>

namespace tolm_server::handlers::helpers::root_check {

// Logs at WARN under `log_target` "{method}: workspace_uri '{}' doesn't match
// server root '{}' — using server root" when `workspace_uri` is not empty and
// differs byte for byte from the root URI's text. True when it differed.
bool warn_if_foreign_root(std::string_view log_target, std::string_view method, std::string_view workspace_uri,
                          std::string_view root);

}  // namespace tolm_server::handlers::helpers::root_check
