#pragma once
// Where the passages of one document lie in its text, as the structure
// features (outline, folding, selection ranges, lenses, hints) see them: a
// passage runs from the first byte of its header line to the start of the
// next passage of the document, the last one to the end of the text.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/document.hpp"
#include "core/span.hpp"

namespace tolm_server::handlers::helpers::passage_extent {

// The first byte of the passage's header line, cut to the text length.
std::size_t passage_start(std::string_view text, const tolm_core::passage::Passage& passage);

// One extent per passage of the document, in file order. An end never lies
// before its own start, even when the passages are out of order.
std::vector<tolm_core::ByteRange> passage_extents(std::string_view text, const tolm_core::document::Document& document);

// The header line that starts at `start`: up to its line break or the end
// of the text.
tolm_core::ByteRange header_line(std::string_view text, std::size_t start);

// The lines of a text without their breaks, no line after a final break
// (the line breaks of position.hpp).
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tolm_server::handlers::helpers::passage_extent
