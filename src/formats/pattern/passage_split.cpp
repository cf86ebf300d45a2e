/*
 * Cuts a file into passages in two passes: the first collects the lines that look like headers,
 * and the second parses them and ends each body at the next collected line. Collecting first lets
 * a header line that fails to parse still end the passage before it.
 */
#include "formats/pattern/passage_split.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "formats/pattern/links.hpp"

namespace tolm_formats::pattern {

std::vector<PassageSlice> split_passages_by_lines(std::string_view text) {
    struct HeaderLine {
        std::size_t start;
        std::size_t end;   // without the line break
        std::size_t next;  // start of the following line
    };
    std::vector<HeaderLine> lines;
    // Skipping the byte order mark lets a "::" right behind it count as the start of a line.
    std::size_t pos = tolm_core::text::byte_order_mark_length(text);
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        // Only a carriage return before a line feed is cut here.
        if (lf != std::string_view::npos && end > pos && text[end - 1] == '\r') --end;
        if (is_header_line(text.substr(pos, end - pos))) lines.push_back({pos, end, next});
        pos = next;
    }

    std::vector<PassageSlice> slices;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const HeaderLine& line = lines[i];
        auto header = header::parse_twee_header(text.substr(line.start, line.end - line.start), line.start);
        if (!header) continue;
        const std::size_t body_start = std::min(line.next, text.size());
        const std::size_t next_header = i + 1 < lines.size() ? lines[i + 1].start : text.size();
        slices.push_back(PassageSlice{std::move(*header), line.start, line.end, body_start,
                                      std::max(body_start, next_header)});
    }
    return slices;
}

}  // namespace tolm_formats::pattern
