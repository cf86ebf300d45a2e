#pragma once
// Text rules shared by every module: Unicode White_Space trimming and
// splitting, ASCII-only case folding, UTF-8 validation and decoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_core::text {

// True for the code points of the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// Decodes one code point at `pos`; on invalid UTF-8 returns U+FFFD and a length of 1.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};
Decoded decode_utf8(std::string_view s, std::size_t pos);
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view s);
// Offset of the first byte that starts no valid UTF-8 sequence; npos when none.
std::size_t first_invalid_utf8(std::string_view s);
// Number of UTF-16 code units of `s` (an invalid byte counts as one).
std::size_t utf16_length(std::string_view s);
// Replaces every invalid sequence with U+FFFD, as editors decode a file: the
// longest start of a well-formed sequence (a lead byte and the continuation
// bytes it may take) gives one U+FFFD, any other invalid byte one each.
std::string sanitize_utf8(std::string_view s);

// Length in bytes of the UTF-8 sequence starting with `lead` (1 for invalid leads).
std::size_t utf8_sequence_length(unsigned char lead);
inline bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
// Moves `pos` back to the start of the character that contains it.
std::size_t floor_char_boundary(std::string_view s, std::size_t pos);
// Moves `pos` forward to the next character start (or the end).
std::size_t ceil_char_boundary(std::string_view s, std::size_t pos);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Where trim(part) lies, as offsets from the start of `origin`; `part` must
// view the same text as `origin`, at or after its start.
ByteRange trimmed_range(std::string_view origin, std::string_view part);
// `inner` grown over the white space around it that lies inside `outer`
// (both ranges of `s`, `inner` within `outer`): the opposite of trimming.
ByteRange widened_over_whitespace(std::string_view s, ByteRange outer, ByteRange inner);
// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view s);
bool is_blank(std::string_view s);

// A-Z, a-z or 0-9.
inline bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII-only case folding (A-Z and a-z); every other byte is kept.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Full Unicode lower-case mapping (used for story format names).
std::string unicode_lowercase(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// The byte order mark (U+FEFF in UTF-8) that many editors write at the start
// of a file. It is no part of the story: the editors drop it from the text
// they show and Twine's compilers read past it.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The length of the mark at the start of `s` (3 or 0): where the first line
// of a text holding one begins. Anywhere else U+FEFF is a character.
inline std::size_t byte_order_mark_length(std::string_view s) { return s.starts_with(kByteOrderMark) ? 3 : 0; }

}  // namespace tolm_core::text
