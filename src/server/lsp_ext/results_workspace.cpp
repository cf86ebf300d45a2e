/*
 * Converts the results of five workspace requests into JSON trees, each through an overload that
 * calls none of the others. A failed reindex or position update has the same keys as a successful
 * one, so a client decides by the value of success and not by which keys are present.
 */
#include "server/lsp_ext/results_workspace.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

json to_json(const TolmGenerateIfidResponse& response) {
    json out = json::object();
    out["ifid"] = response.ifid;
    return out;
}

json to_json(const TolmReindexResponse& response) {
    json out = json::object();
    out["success"] = response.success;
    out["files_indexed"] = w::u32(response.files_indexed);
    // Independent of success: this overload does not check that one rules out the other.
    out["error"] = w::nullable(response.error);
    return out;
}

json to_json(const TolmUpdatePositionsResponse& response) {
    json out = json::object();
    out["success"] = response.success;
    out["updated_count"] = w::u32(response.updated_count);
    out["errors"] = w::strings(response.errors);
    return out;
}

json to_json(const TolmClientReadyResponse& response) {
    json out = json::object();
    out["acknowledged"] = response.acknowledged;
    return out;
}

json to_json(const TolmFormatSwitchCompleteResponse& response) {
    json out = json::object();
    out["acknowledged"] = response.acknowledged;
    return out;
}

}  // namespace tolm_server::lsp_ext
