/*
 * Maps the passages of a document to byte ranges of its full text by pairing the start of one
 * passage with the start of the next. Line breaks are left to the position helpers, so both agree
 * on where a line ends.
 */
#include "server/handlers/helpers/passage_extent.hpp"

#include <algorithm>

#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::helpers::passage_extent {

std::size_t passage_start(std::string_view text, const tolm_core::passage::Passage& passage) {
    // The sum is unsigned: once it wraps it is smaller than base_offset, which the next test
    // relies on.
    const std::size_t start = passage.base_offset + passage.span.start;
    // Overflowing offsets read as beyond the text.
    return start < passage.base_offset ? text.size() : std::min(start, text.size());
}

std::vector<tolm_core::ByteRange> passage_extents(std::string_view text,
                                                  const tolm_core::document::Document& document) {
    const auto& passages = document.passages;
    std::vector<tolm_core::ByteRange> out;
    out.reserve(passages.size());
    for (std::size_t i = 0; i < passages.size(); ++i) {
        const std::size_t start = passage_start(text, passages[i]);
        const std::size_t end = i + 1 < passages.size() ? passage_start(text, passages[i + 1]) : text.size();
        // Starts of 50 and then 20 give {50, 50} for the first passage: empty, not reversed.
        out.push_back({start, std::max(start, end)});
    }
    return out;
}

tolm_core::ByteRange header_line(std::string_view text, std::size_t start) {
    start = std::min(start, text.size());
    return {start, position::line_content_end(text, start)};
}

std::vector<std::string_view> split_lines(std::string_view text) { return position::split_lines(text); }

}  // namespace tolm_server::handlers::helpers::passage_extent
