#pragma once
// Installed story formats: the metadata at the top of a format's format.js
// and the sorted catalogue of a story-formats directory.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tolm_formats::format_meta {

// Log target of this module.
inline constexpr const char* kLogTarget = "tolm_formats::format_meta";

inline constexpr const char* kNoHeaderError =
    "No format.js header found — file does not contain a top-level object literal with name and version fields";

// Each field is empty when format.js does not give it.
struct FormatMeta {
    std::string name;
    std::string version;
    std::string description;
    std::string author;
    std::string image;
    std::string url;
    std::string license;
    std::string source;

    bool operator==(const FormatMeta&) const = default;
};

struct InstalledFormat {
    FormatMeta meta;
    std::string dir;       // the format directory's path (invalid UTF-8 replaced)
    std::string dir_name;  // its last component, empty if it has none
};

// Reads the metadata object of a format.js text: a top-level object literal
// statement (bare or in parentheses), or the object literal that is the first
// argument of a top-level call such as `window.storyFormat({...});`.
tolm_core::Result<FormatMeta> parse_format_js(std::string_view text);

// Lists the formats below `dir`, one per subdirectory holding a readable
// format.js with a name and a version, sorted by name then version (byte
// order, stable). Problems are logged and the entry skipped.
std::vector<InstalledFormat> scan_storyformats_dir(const std::filesystem::path& dir);

}  // namespace tolm_formats::format_meta
