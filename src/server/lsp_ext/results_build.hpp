/*
 * Plain result records for building, playing and compiler detection, each with a `to_json`
 * overload that produces its reply object.
 */
#pragma once
// Results of "tolm/build", "tolm/play" and "tolm/compilerDetect".
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm_server::lsp_ext {

struct TolmBuildResponse {
    bool success = false;
    // Without a value the key is still sent, as null.
    std::optional<std::string> output_path;
    std::vector<std::string> errors;
};

struct TolmPlayResponse {
    std::optional<std::string> html_path;
    std::optional<std::string> error;
};

struct TolmCompilerDetectResponse {
    bool compiler_found = false;
    std::optional<std::string> compiler_name;
    std::optional<std::string> compiler_version;
    std::optional<std::string> compiler_path;
};

// Declared in the records' own namespace, so an unqualified `to_json(response)` finds the overload
// by argument type.
nlohmann::json to_json(const TolmBuildResponse& response);
nlohmann::json to_json(const TolmPlayResponse& response);
nlohmann::json to_json(const TolmCompilerDetectResponse& response);

}  // namespace tolm_server::lsp_ext
