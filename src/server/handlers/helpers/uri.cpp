/*
 * Brings file URIs to one spelling and expresses them relative to a folder, both by way of local
 * paths.
 */
#include "server/handlers/helpers/uri.hpp"

#include <filesystem>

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

std::optional<std::string> path_below_root(std::string_view file_uri, const tolm_core::uri::Url& root) {
    const auto url = tolm_core::uri::Url::parse(file_uri);
    const auto file = url ? url->to_file_path() : std::nullopt;
    const auto folder = root.to_file_path();
    if (!file || !folder) return std::nullopt;
    // Compared as text only: "." and ".." are resolved without touching the disk, and symbolic
    // links are not followed.
    const std::filesystem::path f = std::filesystem::path(*file).lexically_normal();
    const std::filesystem::path r = std::filesystem::path(*folder).lexically_normal();
    const auto relative = f.lexically_relative(r);
    // Empty means no relative path exists, a first component ".." lies outside the folder, and "."
    // is the folder itself. Comparing whole components lets a name such as "..notes" through.
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    return relative.generic_string();
}

}  // namespace tolm_server::handlers::helpers::uri
