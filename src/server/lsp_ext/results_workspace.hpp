/*
 * Small value types for the results of five workspace requests, each with its own to_json
 * overload. The success and acknowledged flags start at false, so a result returned before it is
 * filled in does not claim success.
 */
#pragma once
// Results of "tolm/generateIfid", "tolm/reindexWorkspace",
// "tolm/updatePositions", "tolm/clientReady" and "tolm/formatSwitchComplete".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm_server::lsp_ext {

struct TolmGenerateIfidResponse {
    std::string ifid;
};

struct TolmReindexResponse {
    bool success = false;
    std::uint32_t files_indexed = 0;
    std::optional<std::string> error;
};

struct TolmUpdatePositionsResponse {
    bool success = false;
    std::uint32_t updated_count = 0;
    // A list, unlike the single optional error of TolmReindexResponse, so several failures can be
    // reported beside a non-zero updated_count.
    std::vector<std::string> errors;
};

struct TolmClientReadyResponse {
    bool acknowledged = false;
};

// Written exactly like TolmClientReadyResponse, but a type of its own.
struct TolmFormatSwitchCompleteResponse {
    bool acknowledged = false;
};

nlohmann::json to_json(const TolmGenerateIfidResponse& response);
nlohmann::json to_json(const TolmReindexResponse& response);
nlohmann::json to_json(const TolmUpdatePositionsResponse& response);
nlohmann::json to_json(const TolmClientReadyResponse& response);
nlohmann::json to_json(const TolmFormatSwitchCompleteResponse& response);

}  // namespace tolm_server::lsp_ext
