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

}  // namespace tolm_formats::sugarcube::lsp
