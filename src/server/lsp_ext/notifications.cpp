/*
 * Builds the JSON parameter object of each notification with one `to_json` overload per record, so
 * the record's static type alone selects which keys are written.
 */
#include "server/lsp_ext/notifications.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

json to_json(const TolmIndexProgress& params) {
    json out = json::object();
    out["total_files"] = w::u32(params.total_files);
    out["parsed_files"] = w::u32(params.parsed_files);
    return out;
}

json to_json(const TolmNoTweeFiles& params) {
    json out = json::object();
    out["workspace_uri"] = params.workspace_uri;
    return out;
}

json to_json(const FormatDetectedParams& params) {
    json out = json::object();
    out["format"] = params.format;
    // An empty list still yields `[]`, not null. Keys come out sorted, `document_uris` before
    // `format`, whatever the order of these assignments.
    out["document_uris"] = w::strings(params.document_uris);
    out["workspace_uri"] = params.workspace_uri;
    return out;
}

json to_json(const TolmBuildOutput& params) {
    json out = json::object();
    out["line"] = params.line;
    out["is_error"] = params.is_error;
    return out;
}

}  // namespace tolm_server::lsp_ext
