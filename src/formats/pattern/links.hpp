#pragma once
// Twine's link markup in double square brackets, as the pattern-based format
// plugins read it:
//   [[Target]]   [[Text->Target]]   [[Text|Target]]   [[Target<-Text]]
// Each story format reads the text between the brackets its own way; a
// format's reader yields `LinkMarkup` records, which the helpers here turn
// into links and tokens alike.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "core/passage.hpp"
#include "core/span.hpp"
#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::pattern {

// How a link names its target. Links are listed in this order, each form in
// text order. `TextOnly` is a link whose text is also its target.
enum class LinkForm : std::uint8_t { Arrow, Pipe, Back, Simple, TextOnly };

// One link as a story format reads it, in positions of the text read: the
// whole markup from "[[" to "]]", where its target is written and, for the
// forms that have one, its text (both untrimmed).
struct LinkMarkup {
    tolm_core::ByteRange span;
    tolm_core::ByteRange target;
    std::optional<tolm_core::ByteRange> text;
    LinkForm form = LinkForm::Simple;
};

// A passage header line (given without its line break): "::", optional
// white space, then any other character.
const RE2& re_header_detect();

bool is_header_line(std::string_view line);

// Whether `text` holds a line terminator at `i` (line feed, carriage return,
// U+2028 or U+2029, the characters a JavaScript "." does not match); returns
// its byte length, 0 for none.
std::size_t line_terminator_at(std::string_view text, std::size_t i);

// The HTML comments of a text: "<!--" up to and with the first "-->" after
// it ("<!-->" and "<!--->" are empty comments). A "<!--" that nothing closes
// begins no comment. In text order, not overlapping.
std::vector<tolm_core::ByteRange> html_comments(std::string_view text);

// Twine's link markup as Chapbook reads it: "[[" and the shortest text up to
// "]]" on the same line. That text is split at its first "|" (text, then
// target), else at its first "->" (text, then target), else at its first
// "<-" (target, then text); without any, the whole of it is the target. A
// markup with an empty target or an empty text is shown as it stands and
// yields nothing, unless `empty_text_links`: Chapbook 1 reads one with an
// empty text ("[[->Hall]]", "[[Hall<-]]", "[[|Hall]]") as a link to its
// target. In text order.
std::vector<LinkMarkup> read_twine_links(std::string_view body, bool empty_text_links = false);

// The links of `markups` read from `body`, every span shifted by `base`:
// listed by form (see LinkForm), then in text order. Markups lying inside
// one of `hidden` (body positions, such as HTML comments) are left out.
// Display texts are trimmed of white space; targets keep it as written (a
// passage name may begin or end with a space), their spans leave it out.
std::vector<tolm_core::passage::Link> links_from_markup(std::string_view body, const std::vector<LinkMarkup>& markups,
                                                        std::size_t base,
                                                        const std::vector<tolm_core::ByteRange>& hidden = {});

// One `link` token over each markup not inside one of `hidden`, whatever it
// yields as a link, in text order; `offset` is added to the positions.
std::vector<plugin::FormatToken> link_markup_tokens(const std::vector<LinkMarkup>& markups, std::size_t offset,
                                                    const std::vector<tolm_core::ByteRange>& hidden = {});

// The links of a body as Chapbook reads it (`read_twine_links`), those in
// HTML comments left out; see `links_from_markup`.
std::vector<tolm_core::passage::Link> extract_twine_links(std::string_view body, std::size_t base,
                                                         bool empty_text_links = false);

// The `link` tokens of the same links.
std::vector<plugin::FormatToken> link_tokens(std::string_view body, std::size_t offset);

// The span of a link's target: `target` views `body`; white space around it
// is left out and `base` is added.
tolm_core::ByteRange target_range(std::string_view body, std::string_view target, std::size_t base);

}  // namespace tolm_formats::pattern
