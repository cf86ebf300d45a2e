#pragma once
// Character classes of the editor-side scanners: identifier characters admit
// every Unicode letter and number, name characters are ASCII bytes only.
#include <cstddef>
#include <string_view>

namespace tolm_formats::sugarcube::lsp {

// An ASCII letter or digit, or a character that Unicode counts as alphabetic or numeric.
bool is_alphanumeric(char32_t c);
// Alphanumeric or '_'.
inline bool is_identifier_char(char32_t c) { return c == U'_' || is_alphanumeric(c); }
// An ASCII letter, ASCII digit, '_' or '-' (a byte test).
inline bool is_tag_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Whether every character of `text` passes `pred` (true for the empty text).
template <typename Pred>
bool all_chars(std::string_view text, Pred pred);

}  // namespace tolm_formats::sugarcube::lsp

#include "core/text.hpp"

namespace tolm_formats::sugarcube::lsp {

template <typename Pred>
bool all_chars(std::string_view text, Pred pred) {
    for (std::size_t i = 0; i < text.size();) {
        auto d = tolm_core::text::decode_utf8(text, i);
        if (!pred(d.code_point)) return false;
        i += d.length;
    }
    return true;
}

}  // namespace tolm_formats::sugarcube::lsp
