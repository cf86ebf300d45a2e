/*
 * Turns a version text into three numbers, one run of digits at a time, and gives the version in
 * the story data by the same parser.
 */
#include "core/workspace/story_metadata.hpp"

#include "core/text.hpp"

namespace tolm_core::workspace {

std::optional<FormatVersion> parse_format_version(std::string_view text) {
    text = text::trim(text);
    if (const auto suffix = text.find_first_of("-+"); suffix != std::string_view::npos) text = text.substr(0, suffix);
    std::uint32_t parts[3] = {0, 0, 0};
    std::size_t count = 0;
    std::size_t i = 0;
    while (true) {
        if (count == 3 || i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        std::uint64_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            // Checked after each digit, so the 64-bit value itself cannot overflow.
            if (value > UINT32_MAX) return std::nullopt;
            ++i;
        }
        parts[count++] = static_cast<std::uint32_t>(value);
        if (i == text.size()) break;
        if (text[i] != '.') return std::nullopt;
        ++i;
    }
    return FormatVersion{parts[0], parts[1], parts[2]};
}

std::optional<FormatVersion> format_version_of(const StoryMetadata& metadata) {
    if (!metadata.format_version) return std::nullopt;
    return parse_format_version(*metadata.format_version);
}

}  // namespace tolm_core::workspace
