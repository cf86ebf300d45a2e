#pragma once
// Chapbook's modifier lines: a line that is nothing but "[…]" (at least one
// character inside, neither "[[" after the opening bracket nor "]]" at the
// end) holds modifiers separated by ";" outside double quotes. The section after a line naming the
// "javascript" modifier runs as JavaScript up to the next modifier line.
//
// The text Chapbook renders is what follows the vars section, which ends at
// the passage's first line that is nothing but "--", up to a second such
// line: Chapbook reads nothing after it. The modifier lines part that text
// into sections; the modifiers of the lines since the last section that
// holds more than white space act on the next such section.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/span.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::chapbook {

// A line of `body` without its line break (nor a carriage return ending
// it), and where the next one starts (past the body's end after the last).
struct BodyLine {
    tolm_core::ByteRange text;
    std::size_t next = 0;
};

BodyLine line_at(std::string_view body, std::size_t start);

// The text of `body` that Chapbook renders: from the end of the line that
// ends the vars section (the body's start when there is none) to the start
// of the next line that is nothing but "--", or the body's end.
tolm_core::ByteRange rendered_text(std::string_view body);

// Where text written into `body` shows whatever the story's state: at the
// end of the rendered text, after a "[continue]" line when the last section
// that holds text is acted on by a modifier that may hide or change it
// ("[note]", "[if …]", "[CSS]", "[JavaScript]", "[after …]" or one the
// story defines). Modifier lines that end the rendered text act on no
// section and would act on the text written after them: the text goes
// before them unless they leave it shown ("[continue]", "[align …]").
plugin::TextPlace shown_text_place(std::string_view body);

struct ModifierLine {
    bool modifiers = false;
    bool javascript = false;  // one of its modifiers is "javascript" (any case)
};

// The modifiers of the modifier line `line` of `body` ("[if a; after 1s]"),
// each trimmed, split at the semicolons outside double quotes; none when it
// is no modifier line. `line` holds no line break.
std::vector<tolm_core::ByteRange> modifiers_of(std::string_view body, tolm_core::ByteRange line);

// How Chapbook reads `line` (without its line break; a carriage return
// ending it is dropped).
ModifierLine read_modifier_line(std::string_view line);

// The JavaScript sections the modifier lines of `body` open, in body order.
std::vector<tolm_core::ByteRange> javascript_sections(std::string_view body);

}  // namespace tolm_formats::chapbook
