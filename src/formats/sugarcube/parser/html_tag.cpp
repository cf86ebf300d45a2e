#include "formats/sugarcube/parser/html_tag.hpp"

#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"

namespace tolm_formats::sugarcube::parser::html_tag {

namespace {

namespace text = tolm_core::text;
using chars::is_ascii_digit;
using chars::is_ascii_letter;

bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// A character of a custom element's name: ASCII "-", ".", digits, letters,
// "_", or any character beyond ASCII.
bool is_custom_name_byte(char c) {
    return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of the tag name that starts with the letter at `i`: a custom
// element's name holds a '-', any other name is letters and digits.
std::size_t name_end(std::string_view s, std::size_t i) {
    std::size_t custom = i + 1;
    bool dash = false;
    for (; custom < s.size() && is_custom_name_byte(s[custom]); ++custom) {
        if (s[custom] == '-') dash = true;
    }
    if (dash) return custom;
    std::size_t plain = i + 1;
    while (plain < s.size() && is_ascii_alnum(s[plain])) ++plain;
    return plain;
}

// The end of an attribute name at `i`: characters that are no control
// character, no white space and none of « "'>/= ».
std::size_t attribute_name_end(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const auto d = text::decode_utf8(s, i);
        const char32_t cp = d.code_point;
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || text::is_unicode_whitespace(cp) || cp == '"' ||
            cp == '\'' || cp == '>' || cp == '/' || cp == '=') {
            break;
        }
        i += d.length;
    }
    return i;
}

// The end of the attribute value at `i`, none when there is none.
std::optional<std::size_t> value_end(std::string_view s, std::size_t i) {
    if (i >= s.size()) return std::nullopt;
    if (s[i] == '"' || s[i] == '\'') {
        const std::size_t close = s.find(s[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return close + 1;
    }
    std::size_t j = i;
    while (j < s.size()) {
        const auto d = text::decode_utf8(s, j);
        const char32_t cp = d.code_point;
        if (text::is_unicode_whitespace(cp) || cp == '"' || cp == '\'' || cp == '=' || cp == '<' || cp == '>' ||
            cp == '`') {
            break;
        }
        j += d.length;
    }
    if (j == i) return std::nullopt;
    return j;
}

}  // namespace

std::optional<std::size_t> start_tag_end(std::string_view s, std::size_t pos) {
    if (pos + 1 >= s.size() || s[pos] != '<' || !is_ascii_letter(s[pos + 1])) return std::nullopt;
    std::size_t i = name_end(s, pos + 1);
    while (true) {
        const std::size_t j = chars::skip_unicode_whitespace(s, i);
        if (j < s.size() && s[j] == '>') return j + 1;
        if (s.substr(j, 2) == "/>") return j + 2;
        if (j == i) return std::nullopt;
        const std::size_t name = attribute_name_end(s, j);
        if (name == j) return std::nullopt;
        i = name;
        const std::size_t eq = chars::skip_unicode_whitespace(s, name);
        if (eq < s.size() && s[eq] == '=') {
            const auto value = value_end(s, chars::skip_unicode_whitespace(s, eq + 1));
            if (!value) return std::nullopt;
            i = *value;
        }
    }
}

}  // namespace tolm_formats::sugarcube::parser::html_tag
