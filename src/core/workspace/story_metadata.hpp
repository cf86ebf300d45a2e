#pragma once
// The story data read from the StoryData passage.
#include <optional>
#include <string>

#include "core/passage.hpp"

namespace tolm_core::workspace {

struct StoryMetadata {
    passage::StoryFormat format = passage::StoryFormat::Core;
    std::optional<std::string> format_version;
    std::string start = "Start";
    std::optional<std::string> ifid;
    bool operator==(const StoryMetadata&) const = default;
};

}  // namespace tolm_core::workspace
