#pragma once
// Snowman's diagnostics: unclosed template tags and links in a passage body,
// and reads of variables that the same file never writes.
#include <cstddef>
#include <string_view>
#include <vector>

#include "formats/plugin/parse_result.hpp"
#include "formats/snowman/links.hpp"

namespace tolm_formats::snowman {

// At most one "sm-unclosed-template" and then at most one "sm-unclosed-link"
// warning (a "[[" that begins none of `links` and that no "]]" closes before
// the next "[["); `offset` (the body's offset from the header line start) is
// added to the ranges.
std::vector<plugin::FormatDiagnostic> syntax_diagnostics(std::string_view body, std::size_t offset,
                                                         const LinkReading& links);

// Adds an "sm-undefined-var" hint to a passage's diagnostic group for each
// of its reads whose name no passage of the result writes, counting the
// writes of its script passages too (the story JavaScript often sets the
// starting state). Expects one diagnostic group per passage, in passage
// order; `text` is the parsed file's text.
void add_undefined_variable_hints(plugin::ParseResult& result, std::string_view text);

}  // namespace tolm_formats::snowman
