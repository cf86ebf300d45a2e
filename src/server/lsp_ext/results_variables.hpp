#pragma once
// Results of "tolm/variableFlow" and "tolm/watchVariables". The variable-flow
// records go on the wire through their writers only (results_variables_write);
// the watch records through their trees.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/optional_box.hpp"

namespace tolm_server::lsp_ext {

struct TolmVariableLocation {
    std::string passage_name;
    std::string file_uri;
    bool is_write = false;
    std::uint32_t line = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> span;  // [start, end]
};

// A property of a story variable; properties nest to any depth.
struct TolmVariableProperty {
    std::string name;
    std::string full_name;
    std::string state_path;
    std::vector<TolmVariableLocation> written_in;
    std::vector<TolmVariableLocation> read_in;
    std::vector<TolmVariableProperty> properties;
    std::string kind;
    tolm_core::OptionalBox<TolmVariableProperty> element_shape;
    std::optional<std::string> coverage;  // left out when absent
};

struct TolmVariableInfo {
    std::string name;
    std::string state_path;
    bool is_temporary = false;
    std::vector<TolmVariableLocation> written_in;
    std::vector<TolmVariableLocation> read_in;
    bool initialized_at_start = false;
    bool is_unused = false;
    std::vector<TolmVariableProperty> properties;
    std::string kind;
    std::optional<TolmVariableProperty> element_shape;
};

struct TolmVariableFlowResponse {
    std::vector<TolmVariableInfo> variables;
};

struct TolmWatchVariable {
    std::string name;
    bool is_temporary = false;
    std::string file_uri;
    std::optional<std::string> last_written_in;
};

struct TolmWatchVariablesResponse {
    std::string at_passage;
    std::vector<TolmWatchVariable> initialized_at_entry;
    std::vector<TolmWatchVariable> written_in_passage;
    std::vector<TolmWatchVariable> read_in_passage;
    std::vector<TolmWatchVariable> potentially_uninitialized;
};

nlohmann::json to_json(const TolmWatchVariable& variable);
nlohmann::json to_json(const TolmWatchVariablesResponse& response);

}  // namespace tolm_server::lsp_ext
