/*
 * Converts the story format replies to JSON. The list reply nests one object per format entry, and
 * the refresh reply carries only their count along with its outcome.
 */
#include "server/lsp_ext/results_formats.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

// `json_write::list` reaches this overload through the entry's namespace, so it must stay in the
// same namespace as `TolmFormatEntry`.
json to_json(const TolmFormatEntry& entry) {
    json out = json::object();
    out["name"] = entry.name;
    out["version"] = entry.version;
    out["description"] = entry.description;
    out["author"] = entry.author;
    out["license"] = entry.license;
    out["source"] = entry.source;
    out["url"] = entry.url;
    out["dir"] = entry.dir;
    out["dir_name"] = entry.dir_name;
    return out;
}

json to_json(const TolmFormatsListResponse& response) {
    json out = json::object();
    out["resolved_dir"] = w::nullable(response.resolved_dir);
    // Entries keep their order in the vector, and an empty vector gives `[]` rather than null.
    out["formats"] = w::list(response.formats);
    out["configured_path"] = w::nullable(response.configured_path);
    out["project_format"] = w::nullable(response.project_format);
    out["project_format_version"] = w::nullable(response.project_format_version);
    out["project_format_cached"] = w::nullable(response.project_format_cached);
    return out;
}

json to_json(const TolmFormatsRefreshResponse& response) {
    json out = json::object();
    out["success"] = response.success;
    out["resolved_dir"] = w::nullable(response.resolved_dir);
    // Written as an unsigned integer; zero is sent as 0, not as null.
    out["format_count"] = w::u64(response.format_count);
    out["error"] = w::nullable(response.error);
    return out;
}

}  // namespace tolm_server::lsp_ext
