#pragma once
// Chapbook's modifier lines: a line that is nothing but "[…]" (at least one
// character inside, neither "[[" after the opening bracket nor "]]" at the
// end) holds modifiers separated by ";" outside double quotes. The section after a line naming the
// "javascript" modifier runs as JavaScript up to the next modifier line.
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::chapbook {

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
