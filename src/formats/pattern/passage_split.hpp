#pragma once
// The line-scan passage splitter: every line that `is_header_line` accepts
// starts a passage, which runs to the next such line or the end of the text.
#include <cstddef>
#include <string_view>
#include <vector>

#include "formats/header.hpp"

namespace tolm_formats::pattern {

// One passage of a file, in file byte offsets.
struct PassageSlice {
    header::TweeHeader header;
    // First byte of the header line.
    std::size_t header_start = 0;
    // End of the header line, without its line feed and carriage return.
    std::size_t header_end = 0;
    // First byte of the body: just past the header line's line feed, or the
    // text length when the header line has none.
    std::size_t body_start = 0;
    // The next header line's start, or the text length; never before body_start.
    std::size_t body_end = 0;
};

// The passages of a file in file order. A header line without a name makes
// no passage, and the lines up to the next header line belong to none; so
// does the text before the first header line.
std::vector<PassageSlice> split_passages_by_lines(std::string_view text);

}  // namespace tolm_formats::pattern
