#pragma once
// An HTML start tag in passage text, read as SugarCube's tag pattern reads
// one: a name, then attributes, each a name with an optional value that is
// double-quoted, single-quoted or bare, then ">" or "/>".
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::html_tag {

struct Attribute {
    std::string_view name;
    // The value as written, quotes left out; empty for an attribute without one.
    std::string_view value;
    std::size_t name_start = 0;
    std::size_t value_start = 0;
    // After the value and its closing quote.
    std::size_t end = 0;
    // '"' or '\'' for a quoted value, 0 for a bare one or none.
    char quote = 0;
};

struct StartTag {
    std::string_view name;
    std::vector<Attribute> attributes;
    std::size_t start = 0;
    std::size_t end = 0;  // after its '>'
    // Whether the tag ends in "/>", which makes its element void.
    bool self_closing = false;

    // The first attribute of that name, compared ignoring ASCII case, as
    // the browser keeps it.
    const Attribute* attribute(std::string_view name) const;
};

// The start tag whose '<' is at `at`, if one is written there.
std::optional<StartTag> read_start_tag(std::string_view text, std::size_t at);
// Where start tags may begin in `text`: before its last '>', which every
// tag ends with (0 when it holds none). A reader that looks for tags at each
// '<' stops there, and stays linear where a '<' is never closed.
std::size_t start_tags_end(std::string_view text);

// The position after the start tag whose '<' is at `at`, if one is written
// there. The tag is read as one piece before any markup inside it: a "/*",
// "<<" or "[[" within an attribute value is text of the attribute.
std::optional<std::size_t> start_tag_end(std::string_view text, std::size_t at);

// The attribute an attribute directive sets: the name without the "@" or
// "sc-eval:" (any case, as the browser lowers attribute names) that makes
// SugarCube evaluate the value as TwineScript; none for another attribute.
std::optional<std::string_view> directive_target(std::string_view name);

// Whether an element of that name (any case) is void, as SugarCube's tag
// parser lists them: it has no contents and no end tag.
bool is_void_element(std::string_view name);

// Where the first "</name>" (any case, white space before its '>') starts
// in `text` at or after `from`, up to `limit`.
std::optional<std::size_t> find_end_tag(std::string_view text, std::string_view name, std::size_t from,
                                        std::size_t limit);

}  // namespace tolm_formats::sugarcube::parser::html_tag
