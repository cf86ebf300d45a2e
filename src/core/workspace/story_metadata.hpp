#pragma once
// The story data read from the StoryData passage.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/passage.hpp"

namespace tolm_core::workspace {

struct StoryMetadata {
    passage::StoryFormat format = passage::StoryFormat::Core;
    std::optional<std::string> format_version;
    std::string start = "Start";
    std::optional<std::string> ifid;
    bool operator==(const StoryMetadata&) const = default;
};

// A story format's version; ordered as versions are.
struct FormatVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    auto operator<=>(const FormatVersion&) const = default;
};

// The numbers of a version text such as "2.36.1": one to three runs of
// digits joined by dots (missing ones read as 0), white space around it and a
// pre-release or build suffix ("-beta.1", "+abc") ignored. None for any other
// text.
std::optional<FormatVersion> parse_format_version(std::string_view text);

// The version that the story data gives its format, when it reads.
std::optional<FormatVersion> format_version_of(const StoryMetadata& metadata);

}  // namespace tolm_core::workspace
