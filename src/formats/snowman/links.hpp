#pragma once
// Snowman's links. Snowman runs a passage's template first and then reads
// the links of what it wrote, with a pattern whose parts hold none of "]",
// "|", "<" and "-"; its Markdown keeps HTML comments, which hide the links in
// them.
#include <string>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "core/span.hpp"
#include "formats/pattern/links.hpp"

namespace tolm_formats::snowman {

struct LinkReading {
    // In text order, positions of the body.
    std::vector<pattern::LinkMarkup> markups;
    // The HTML comments of the body's text outside template tags.
    std::vector<tolm_core::ByteRange> comments;
};

// The link markup of a body. A template tag inside a link stands for the
// text it writes ("[[Go-><%= s.next %>]]" is a link whose target is computed
// while the story runs); links written inside a tag's code count as well.
// "[[a|b]]" goes to b, "[[a->b]]" to b and "[[a<-b]]" to b too.
LinkReading read_links(std::string_view body);

// The links of `reading`, read from `body` (positions shifted by `base`),
// each going to the passage its target reads back as (passage_of_target).
std::vector<tolm_core::passage::Link> links_of(std::string_view body, const LinkReading& reading, std::size_t base);

// The passage a link whose target is written `written` goes to: Snowman puts
// the target into an HTML attribute as it stands, so a double quote ends it
// and a character reference ("&amp;") is read as the character it names.
std::string passage_of_target(std::string_view written);

}  // namespace tolm_formats::snowman
