#pragma once
// SugarCube's reading of an HTML start tag in passage markup. The tag is read
// as one piece before any markup inside it: a "/*", "<<" or "[[" within an
// attribute value is text of the attribute.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tolm_formats::sugarcube::parser::html_tag {

// The position after the start tag that begins with the '<' at `pos`: a tag
// name, attributes (a name, optionally "=" and a value that is double
// quoted, single quoted or unquoted), then ">" or "/>". None when no such tag
// starts there.
std::optional<std::size_t> start_tag_end(std::string_view text, std::size_t pos);

}  // namespace tolm_formats::sugarcube::parser::html_tag
