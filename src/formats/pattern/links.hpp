#pragma once
// Twine's three link forms in double square brackets, shared by the
// pattern-based format plugins:
//   [[Target]]   [[Text->Target]]   [[Text|Target]]
#include <cstddef>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "core/passage.hpp"
#include "core/span.hpp"
#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::pattern {

// "[[Target]]": group 1 the name, which holds none of "]", "|", ">", "-".
const RE2& re_link_simple();
// "[[Text->Target]]": group 1 the text, group 2 the target.
const RE2& re_link_arrow();
// "[[Text|Target]]": group 1 the text, group 2 the target.
const RE2& re_link_pipe();
// A passage header line (given without its line break): "::", optional
// white space, then any other character.
const RE2& re_header_detect();

bool is_header_line(std::string_view line);

// The Twine links of a body, every span shifted by `base`: arrow links, then
// pipe links, then simple links, each in text order. Display texts and
// targets are trimmed of white space; a target holding "::" is dropped (its
// match still shields simple links). A simple link inside the match of an
// arrow or pipe link, or inside one of `shielding` (body positions of a
// format's own link forms), is not taken.
std::vector<tolm_core::passage::Link> extract_twine_links(std::string_view body, std::size_t base,
                                                          const std::vector<tolm_core::ByteRange>& shielding = {});

// The span of a link's target: `target` views `body`; white space around it
// is left out and `base` is added.
tolm_core::ByteRange target_range(std::string_view body, std::string_view target, std::size_t base);

// One `link` token over every match of the arrow, then the pipe, then the
// simple pattern, whatever the match yields as a link; `offset` is added to
// the body positions (the body's offset from the header line start).
std::vector<plugin::FormatToken> link_tokens(std::string_view body, std::size_t offset);

}  // namespace tolm_formats::pattern
