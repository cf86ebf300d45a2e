#pragma once
// Results of "tolm/formats/list" and "tolm/formats/refresh": the catalogue of
// installed story formats.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm_server::lsp_ext {

// One catalogued story format: its metadata texts and where it was found.
struct TolmFormatEntry {
    std::string name;
    std::string version;
    std::string description;
    std::string author;
    std::string license;
    std::string source;
    std::string url;
    std::string dir;
    std::string dir_name;
};

struct TolmFormatsListResponse {
    std::optional<std::string> resolved_dir;
    std::vector<TolmFormatEntry> formats;
    std::optional<std::string> configured_path;
    std::optional<std::string> project_format;
    std::optional<std::string> project_format_version;
    std::optional<bool> project_format_cached;
};

struct TolmFormatsRefreshResponse {
    bool success = false;
    std::optional<std::string> resolved_dir;
    std::uint64_t format_count = 0;
    std::optional<std::string> error;
};

nlohmann::json to_json(const TolmFormatEntry& entry);
nlohmann::json to_json(const TolmFormatsListResponse& response);
nlohmann::json to_json(const TolmFormatsRefreshResponse& response);

}  // namespace tolm_server::lsp_ext
