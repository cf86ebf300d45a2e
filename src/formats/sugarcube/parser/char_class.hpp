#pragma once
// Character classes shared by the SugarCube parsers.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "core/text.hpp"

namespace tolm_formats::sugarcube::parser::chars {

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// A letter, a digit or '_'.
inline bool is_ident_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }
// A letter, a digit, '_' or '-'.
inline bool is_name_char(char c) { return is_ident_char(c) || c == '-'; }
// A letter or '_': what must follow a variable sigil.
inline bool is_var_start(char c) { return is_ascii_letter(c) || c == '_'; }

// Whether a variable ('$' or '_' and then a letter or '_') begins at `pos`.
inline bool starts_variable(std::string_view s, std::size_t pos) {
    return pos + 1 < s.size() && (s[pos] == '$' || s[pos] == '_') && is_var_start(s[pos + 1]);
}

// The position after the character at `i`: its lead byte and the
// continuation bytes that actually follow, never more than the lead announces.
inline std::size_t next_char(std::string_view s, std::size_t i) {
    std::size_t len = tolm_core::text::utf8_sequence_length(static_cast<unsigned char>(s[i]));
    std::size_t j = i + 1;
    while (j < s.size() && j < i + len && tolm_core::text::is_utf8_continuation(static_cast<unsigned char>(s[j]))) ++j;
    return j;
}

// The position after the quoted string whose quote is at `i` (a backslash
// escapes the byte after it); the end of the text when it is not closed.
inline std::size_t quoted_end(std::string_view s, std::size_t i) {
    const char q = s[i];
    std::size_t j = i + 1;
    while (j < s.size()) {
        if (s[j] == '\\') {
            j += 2;
        } else if (s[j] == q) {
            return j + 1;
        } else {
            ++j;
        }
    }
    return s.size();
}

// The position after the "]]" that closes the link markup opening at `i`,
// looked for on the same line; `i` when none closes it there.
inline std::size_t link_markup_end(std::string_view s, std::size_t i) {
    const std::size_t lf = s.find('\n', i);
    const std::size_t close = s.substr(0, lf == std::string_view::npos ? s.size() : lf).find("]]", i + 2);
    return close == std::string_view::npos ? i : close + 2;
}

// White space as JavaScript's `\s` matches it, which SugarCube's macro tag
// pattern skips after the name: Unicode White_Space less U+0085, and U+FEFF.
inline bool is_js_space(char32_t c) {
    return c == 0xFEFF || (c != 0x85 && tolm_core::text::is_unicode_whitespace(c));
}

// SugarCube's own white space (its `Patterns.space`), at which its macro
// argument lexer parts arguments: JavaScript's `\s` and U+180E, which it adds.
inline bool is_argument_space(char32_t c) { return c == 0x180E || is_js_space(c); }

// SugarCube's white space within a line (its `Patterns.spaceNoTerminator`):
// its own white space but the line terminators.
inline bool is_line_space(char32_t c) {
    return is_argument_space(c) && c != U'\n' && c != U'\r' && c != 0x2028 && c != 0x2029;
}

// The position after the run of characters that `is_space` takes from `i`.
template <typename IsSpace>
std::size_t skip_space_run(std::string_view s, std::size_t i, IsSpace is_space) {
    while (i < s.size()) {
        const auto d = tolm_core::text::decode_utf8(s, i);
        if (!is_space(d.code_point)) break;
        i += d.length;
    }
    return i;
}

// The position of the first argument space at or after `i`; the end of the
// text when none follows.
inline std::size_t find_argument_space(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const auto d = tolm_core::text::decode_utf8(s, i);
        if (is_argument_space(d.code_point)) break;
        i += d.length > 0 ? d.length : 1;
    }
    return std::min(i, s.size());
}

// The position after the Unicode White_Space that starts at `i`.
inline std::size_t skip_unicode_whitespace(std::string_view s, std::size_t i) {
    return skip_space_run(s, i, tolm_core::text::is_unicode_whitespace);
}

}  // namespace tolm_formats::sugarcube::parser::chars
