#include "formats/sugarcube/lsp/char_rules.hpp"

#include <string>

#include <re2/re2.h>

#include "core/text.hpp"

namespace tolm_formats::sugarcube::lsp {

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    if (c == 0xFFFD || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // Letters and numbers, plus the spacing and non-spacing marks that Unicode
    // lists as alphabetic in the scripts that use vowel signs.
    static const re2::RE2 alnum(R"(^[\p{L}\p{N}\p{Mc}])");
    std::string encoded;
    tolm_core::text::append_utf8(encoded, c);
    return re2::RE2::PartialMatch(encoded, alnum);
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto d = tolm_core::text::decode_utf8(text, i);
        units += d.code_point > 0xFFFF ? 2 : 1;
        i += d.length;
    }
    return units;
}

}  // namespace tolm_formats::sugarcube::lsp
