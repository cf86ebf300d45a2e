#pragma once
// Twine's link forms in double square brackets, shared by the pattern-based
// format plugins:
//   [[Target]]   [[Text->Target]]   [[Text|Target]]   [[Target<-Text]]
#include <cstddef>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "core/passage.hpp"
#include "core/span.hpp"
#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::pattern {

// "[[Target]]": group 1 the name, which holds neither "]" nor "|"; a name
// holding "->" or "<-" is an arrow link, not a simple one (see
// `names_arrow`). Hyphens and angle brackets alone are part of the name.
const RE2& re_link_simple();
// "[[Text->Target]]": group 1 the text, group 2 the target.
const RE2& re_link_arrow();
// "[[Text|Target]]": group 1 the text, group 2 the target.
const RE2& re_link_pipe();
// "[[Target<-Text]]": group 1 the target, group 2 the text.
const RE2& re_link_back();
// Whether the text between a link's brackets holds an arrow, "->" or "<-".
bool names_arrow(std::string_view inner);
// A passage header line (given without its line break): "::", optional
// white space, then any other character.
const RE2& re_header_detect();

bool is_header_line(std::string_view line);

// The Twine links of a body, every span shifted by `base`: arrow links, then
// pipe links, then back-arrow links outside those, then simple links, each in
// text order. Display texts and targets are trimmed of white space; a target
// holding "::" is dropped (its match still shields simple links). A simple
// link inside the match of another form, or inside one of `shielding` (body
// positions of a format's own link forms), is not taken.
std::vector<tolm_core::passage::Link> extract_twine_links(std::string_view body, std::size_t base,
                                                          const std::vector<tolm_core::ByteRange>& shielding = {});

// The span of a link's target: `target` views `body`; white space around it
// is left out and `base` is added.
tolm_core::ByteRange target_range(std::string_view body, std::string_view target, std::size_t base);

// One `link` token over every match of the arrow, the pipe, the back-arrow
// and then the simple pattern (a simple match naming an arrow excepted),
// whatever the match yields as a link; `offset` is added to the body
// positions (the body's offset from the header line start).
std::vector<plugin::FormatToken> link_tokens(std::string_view body, std::size_t offset);

}  // namespace tolm_formats::pattern
