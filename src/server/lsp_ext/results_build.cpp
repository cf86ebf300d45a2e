/*
 * Converts the build, play and compiler detection results to JSON objects whose set of keys is
 * fixed: a missing optional becomes null instead of dropping its key.
 */
#include "server/lsp_ext/results_build.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

json to_json(const TolmBuildResponse& response) {
    json out = json::object();
    out["success"] = response.success;
    out["output_path"] = w::nullable(response.output_path);
    out["errors"] = w::strings(response.errors);
    return out;
}

// The two fields are written independently; nothing here requires that exactly one of them is set.
json to_json(const TolmPlayResponse& response) {
    json out = json::object();
    out["html_path"] = w::nullable(response.html_path);
    out["error"] = w::nullable(response.error);
    return out;
}

json to_json(const TolmCompilerDetectResponse& response) {
    json out = json::object();
    out["compiler_found"] = response.compiler_found;
    out["compiler_name"] = w::nullable(response.compiler_name);
    out["compiler_version"] = w::nullable(response.compiler_version);
    out["compiler_path"] = w::nullable(response.compiler_path);
    return out;
}

}  // namespace tolm_server::lsp_ext
