#pragma once
// The canonical form of document URIs, the key of every per-document map.
#include "core/uri/url.hpp"

namespace tolm_server::handlers::helpers::uri {

// A file URI with no host or the host "localhost" goes to a local path and
// back, so every spelling of one local file gets the same text. Any other
// URI, and any URI whose conversion fails, comes back unchanged.
tolm_core::uri::Url normalize_file_uri(const tolm_core::uri::Url& uri);

}  // namespace tolm_server::handlers::helpers::uri
