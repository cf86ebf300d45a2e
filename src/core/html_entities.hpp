#pragma once
// The named character references of the HTML standard ("amp;", "eacute;",
// and the legacy names written without ';', "amp"), as a browser decodes
// them. The table is generated (scripts/gen_html_entities.py).
#include <span>
#include <string_view>

namespace tolm_core::html_text {

struct NamedReference {
    std::string_view name;  // after the '&', with its ';' where it has one
    std::string_view text;  // UTF-8
};

// Every named reference, sorted by name (byte order).
std::span<const NamedReference> named_references();

}  // namespace tolm_core::html_text
