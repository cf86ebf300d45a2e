#pragma once
// Parameter records of the custom "tolm/" requests and the reading of a
// request's `params` member into them.
//
// `parse_params<T>` accepts the record as a JSON object (keys compared byte
// for byte, unknown members ignored) or positionally as an array, and on a
// fault returns the text of the invalid-params (-32602) error, for example
//   missing field `workspace_uri`
//   invalid type: null, expected a string
//   invalid type: string "x", expected struct TolmGraphParams
//   invalid length 1, expected struct TolmBuildParams with 8 elements
//   invalid length 2, expected fewer elements in array
//   invalid value: integer `-1`, expected u32
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tolm_server::lsp_ext {

// Text of the invalid-params error for a request without a `params` member.
inline constexpr std::string_view kMissingParamsMessage = "Missing params field";

struct TolmGraphParams {
    std::string workspace_uri;
};

struct TolmProfileParams {
    std::string workspace_uri;
};

struct TolmCompilerDetectParams {
    std::string workspace_uri;
};

struct TolmGenerateIfidParams {
    std::string workspace_uri;
};

struct TolmReindexParams {
    std::string workspace_uri;
};

struct TolmBuildParams {
    std::string workspace_uri;
    std::optional<std::string> start_passage;
    std::optional<std::string> compiler_path;
    std::optional<std::string> source_dir;
    std::optional<std::string> output_dir;
    std::optional<std::string> storyformats_path;
    std::optional<std::string> managed_storyformats_path;
    std::optional<std::vector<std::string>> flags;
};

// Same keys and reading rules as TolmBuildParams, but a type of its own.
struct TolmPlayParams {
    std::string workspace_uri;
    std::optional<std::string> start_passage;
    std::optional<std::string> compiler_path;
    std::optional<std::string> source_dir;
    std::optional<std::string> output_dir;
    std::optional<std::string> storyformats_path;
    std::optional<std::string> managed_storyformats_path;
    std::optional<std::vector<std::string>> flags;
};

struct TolmVariableFlowParams {
    std::string workspace_uri;
    std::optional<std::string> variable_name;
};

struct TolmPassageDiagnosticsParams {
    std::string workspace_uri;
    std::string passage_name;
};

struct TolmWatchVariablesParams {
    std::string workspace_uri;
    std::string at_passage;
    std::optional<std::vector<std::string>> filter;
};

// One element of TolmUpdatePositionsParams::updates.
struct TolmPositionUpdate {
    std::string passage_name;
    double position_x = 0.0;
    double position_y = 0.0;
    std::optional<std::string> group;
    std::optional<std::string> color;
};

struct TolmUpdatePositionsParams {
    std::string workspace_uri;
    std::vector<TolmPositionUpdate> updates;  // may be empty
};

// No keys: any object is accepted and its members ignored; positionally the
// empty array.
struct TolmClientReadyParams {};

struct TolmFormatSwitchCompleteParams {
    std::string workspace_uri;
    std::uint32_t switched_count = 0;
};

struct TolmFormatsListParams {
    std::string workspace_uri;  // empty when not given
    std::optional<std::string> path_override;
};

struct TolmFormatsRefreshParams {
    std::string workspace_uri;  // empty when not given
    std::optional<std::string> storyformats_path;
};

// Reads a present `params` value into the record T. Instantiated for every
// record above.
template <typename T>
tolm_core::Result<T> parse_params(const nlohmann::json& params);

// Same, for a `params` member that may be absent (nullptr): an absent member
// is refused with kMissingParamsMessage.
template <typename T>
tolm_core::Result<T> parse_params(const nlohmann::json* params) {
    if (params == nullptr) return tolm_core::make_error(std::string(kMissingParamsMessage));
    return parse_params<T>(*params);
}

}  // namespace tolm_server::lsp_ext
