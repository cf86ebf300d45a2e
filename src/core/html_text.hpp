#pragma once
// Text inside an HTML attribute value, as the browser reads it: character
// references stand for the characters they name.
#include <string>
#include <string_view>

namespace tolm_core::html_text {

// The value with its character references replaced: the numeric ones
// ("&#39;", "&#x27;") and the named ones stories use ("&amp;", "&quot;",
// "&apos;", "&lt;", "&gt;", "&nbsp;"). Any other "&" stays as written.
std::string decode_references(std::string_view value);

// `text` written into an attribute value quoted with `quote`: "&" and the
// quote become references, so the value reads back as `text`.
std::string escape_attribute_value(std::string_view text, char quote);

}  // namespace tolm_core::html_text
