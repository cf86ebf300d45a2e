/*
 * Walks a file text line by line and stores, for each "::" header with a name, where the next line
 * begins. A byte order mark is skipped for matching but still counted, so offsets are those of the
 * whole file.
 */
#include "formats/sugarcube/registries/passage_positions.hpp"

#include "core/text.hpp"
#include "formats/header.hpp"

namespace tolm_formats::sugarcube::registries::variable_tree {

PassagePositionMap compute_passage_positions(std::string_view text, std::string_view uri) {
    PassagePositionMap map;
    std::size_t p = tolm_core::text::byte_order_mark_length(text);
    std::uint32_t n = 0;
    while (p < text.size()) {
        const std::size_t feed = text.find('\n', p);
        const std::size_t line_end = feed == std::string_view::npos ? text.size() : feed;
        const std::string_view line = text.substr(p, line_end - p);
        if (line.size() >= 2 && line[0] == ':' && line[1] == ':') {
            // The name as the one header reader decodes it: escaped brackets,
            // braces and white space are part of it.
            std::string name = header::extract_passage_name(line.substr(2));
            if (!name.empty()) {
                const std::uint64_t body_start = feed == std::string_view::npos ? text.size() : feed + 1;
                map.try_emplace(PassageKey{std::string(uri), std::move(name)}, PassagePosition{body_start, n + 1});
            }
        }
        if (feed == std::string_view::npos) break;
        p = feed + 1;
        ++n;
    }
    return map;
}

}  // namespace tolm_formats::sugarcube::registries::variable_tree
