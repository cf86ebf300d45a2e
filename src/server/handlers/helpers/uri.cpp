#include "server/handlers/helpers/uri.hpp"

namespace tolm_server::handlers::helpers::uri {

tolm_core::uri::Url normalize_file_uri(const tolm_core::uri::Url& uri) {
    if (uri.scheme() != "file" || uri.cannot_be_a_base()) return uri;
    const auto host = uri.host();
    if (host && !host->empty() && *host != "localhost") return uri;
    auto path = uri.to_file_path();
    if (!path) return uri;
    auto back = tolm_core::uri::Url::from_file_path(*path);
    if (!back) return uri;
    return *back;
}

}  // namespace tolm_server::handlers::helpers::uri
