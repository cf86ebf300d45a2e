#pragma once
// The canonical form of document URIs, the key of every per-document map.
#include <optional>
#include <string>
#include <string_view>

#include "core/uri/url.hpp"

namespace tolm_server::handlers::helpers::uri {

// A file URI with no host or the host "localhost" goes to a local path and
// back, so every spelling of one local file gets the same text. Any other
// URI, and any URI whose conversion fails, comes back unchanged.
tolm_core::uri::Url normalize_file_uri(const tolm_core::uri::Url& uri);

// The path of a file URI relative to the workspace folder `root`, as the
// user knows the file ("scenes/cellar.tw"); none when the file does not lie
// below the folder or either is no local file.
std::optional<std::string> path_below_root(std::string_view file_uri, const tolm_core::uri::Url& root);

}  // namespace tolm_server::handlers::helpers::uri
