#pragma once
// Text inside an HTML attribute value, as the browser reads it: character
// references stand for the characters they name; and where an element's
// contents lie.
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_core::html_text {

// The value with its character references replaced as a browser's HTML
// parser replaces them in an attribute value: every named reference of the
// HTML standard ("&eacute;", "&AMP;"), the legacy ones also without their
// ';' ("&amp", "&copy") unless a '=' or a letter or digit follows, and the
// numeric ones with or without ';' ("&#39;", "&#x27"; "&#128;" is "€" as in
// windows-1252, and zero, surrogates and values past U+10FFFF read as
// U+FFFD). Any other "&" stays as written.
std::string decode_references(std::string_view value);

// `text` written into an attribute value quoted with `quote`: "&" and the
// quote become references, so the value reads back as `text`.
std::string escape_attribute_value(std::string_view text, char quote);

// The contents of the HTML elements named `name` (in any case) of `text`,
// in text order. One left open runs to the end of the text.
std::vector<ByteRange> element_contents(std::string_view text, std::string_view name);

}  // namespace tolm_core::html_text
