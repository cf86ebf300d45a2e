/*
 * Walks UTF-8 text one character at a time; decode_utf8 is the step that validation, counting,
 * trimming, splitting and Unicode lower-casing share. It reports a bad byte as U+FFFD with length
 * 1, so a scan still moves on and ends, while a U+FFFD that stands in the text has length 3. The
 * trimming and splitting functions return views into their input and copy no text. Case folding
 * comes in two kinds, one for ASCII bytes and one that asks a UTF-8 locale built on first use.
 */
#include "core/text.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace tolm_core::text {

bool is_unicode_whitespace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// C0 and C1 could only begin overlong forms, and F5 upwards lies past U+10FFFF, so these give 1
// like a stray continuation byte. The length alone does not tell them from ASCII.
std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// pos must lie inside s. The lead byte gives its low bits and each further byte six more: E2 82 AC
// starts as 0x2, becomes 0x82, then 0x20AC.
Decoded decode_utf8(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1};
    const std::size_t len = utf8_sequence_length(b0);
    if (len == 1 || pos + len > s.size()) return {0xFFFD, 1};
    char32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if (!is_utf8_continuation(b)) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return {0xFFFD, 1};
    }
    return {cp, len};
}

// Does not check c: a surrogate would come out as three bytes that decode_utf8 refuses.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t first_invalid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) { ++i; continue; }
        const Decoded d = decode_utf8(s, i);
        if (d.code_point == 0xFFFD && d.length == 1) return i;
        i += d.length;
    }
    return std::string_view::npos;
}

bool is_valid_utf8(std::string_view s) { return first_invalid_utf8(s) == std::string_view::npos; }

std::size_t utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode_utf8(s, i);
        // Code points past U+FFFF take a surrogate pair in UTF-16, so "a" followed by U+1F600 is 5
        // bytes but 3 units.
        units += d.code_point > 0xFFFF ? 2 : 1;
        i += d.length;
    }
    return units;
}

std::string sanitize_utf8(std::string_view s) {
    std::size_t i = first_invalid_utf8(s);
    if (i == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    out.append(s.substr(0, i));
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        const Decoded d = decode_utf8(s, i);
        if (b0 < 0x80 || d.code_point != 0xFFFD || d.length != 1) {
            out.append(s.substr(i, d.length));
            i += d.length;
            continue;
        }
        // The longest start of a well-formed sequence is one mistake: the
        // second byte's range depends on the lead (no overlong form, no
        // surrogate, nothing past U+10FFFF), the others are continuations.
        std::size_t length = utf8_sequence_length(b0);
        std::size_t taken = 1;
        if (length > 1) {
            unsigned char lower = 0x80;
            unsigned char upper = 0xBF;
            if (b0 == 0xE0) lower = 0xA0;
            if (b0 == 0xED) upper = 0x9F;
            if (b0 == 0xF0) lower = 0x90;
            if (b0 == 0xF4) upper = 0x8F;
            // E2 82 41 takes two bytes, giving one U+FFFD before the "A". E0 80 stops after one,
            // because 80 lies below A0; the 80 is then a mistake of its own, which makes two.
            while (taken < length && i + taken < s.size()) {
                const auto b = static_cast<unsigned char>(s[i + taken]);
                if (b < lower || b > upper) break;
                lower = 0x80;
                upper = 0xBF;
                ++taken;
            }
        }
        append_utf8(out, 0xFFFD);
        i += taken;
    }
    return out;
}

std::size_t floor_char_boundary(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return s.size();
    std::size_t p = pos;
    // At most three continuation bytes precede a lead byte.
    while (p > 0 && pos - p < 3 && is_utf8_continuation(static_cast<unsigned char>(s[p]))) --p;
    // Still a continuation byte after the steps back: no character contains pos, so it stays where
    // it is.
    if (is_utf8_continuation(static_cast<unsigned char>(s[p]))) return pos;
    const Decoded d = decode_utf8(s, p);
    // pos moves back only when the character at p reaches over it. In 41 80 with pos 1 the "A"
    // ends before the stray 80, and pos stays 1.
    return p + d.length > pos ? p : pos;
}

std::size_t ceil_char_boundary(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return s.size();
    const std::size_t start = floor_char_boundary(s, pos);
    if (start == pos) return pos;
    // In E2 82 AC with pos 1 the start is 0 and the result 3.
    return start + decode_utf8(s, start).length;
}

namespace {
// Length of the white-space character at `pos`, 0 when there is none.
std::size_t whitespace_at(std::string_view s, std::size_t pos) {
    const Decoded d = decode_utf8(s, pos);
    if (d.code_point == 0xFFFD && d.length == 1) return 0;
    return is_unicode_whitespace(d.code_point) ? d.length : 0;
}
// Length of the white-space character ending at `end`, 0 when there is none.
std::size_t whitespace_before(std::string_view s, std::size_t end) {
    // No white-space character takes more than three bytes in UTF-8 (U+3000 is E3 80 80), so there
    // is no need to look back further.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        const std::size_t start = end - len;
        const auto b = static_cast<unsigned char>(s[start]);
        if (is_utf8_continuation(b)) continue;
        const Decoded d = decode_utf8(s, start);
        // When the character found does not end exactly at `end`, the bytes before `end` are no
        // complete character and so no white space.
        if (d.length != len) return 0;
        return is_unicode_whitespace(d.code_point) ? len : 0;
    }
    return 0;
}
}  // namespace

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t w = whitespace_at(s, i);
        if (w == 0) break;
        i += w;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        const std::size_t w = whitespace_before(s, end);
        if (w == 0) break;
        end -= w;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// A blank part gives an empty range at its end, since trim_start has run through it: two spaces at
// offset 4 give {6, 6}.
ByteRange trimmed_range(std::string_view origin, std::string_view part) {
    const std::string_view t = trim(part);
    const auto start = static_cast<std::size_t>(t.data() - origin.data());
    return {start, start + t.size()};
}

// In "a  b  c" with outer {0, 7} and inner {3, 4}, the text on each side of "b" trims to 1 byte,
// which gives {1, 6}.
ByteRange widened_over_whitespace(std::string_view s, ByteRange outer, ByteRange inner) {
    const std::size_t start = outer.start + trim_end(s.substr(outer.start, inner.start - outer.start)).size();
    const std::size_t end = outer.end - trim_start(s.substr(inner.end, outer.end - inner.end)).size();
    return {start, end};
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // npos while no piece is open, which is how white space at either end or in long runs yields
    // no empty piece.
    std::size_t start = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t w = whitespace_at(s, i);
        if (w > 0) {
            if (start != std::string_view::npos) {
                out.push_back(s.substr(start, i - start));
                start = std::string_view::npos;
            }
            i += w;
        } else {
            if (start == std::string_view::npos) start = i;
            i += decode_utf8(s, i).length;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

namespace {
// Built once, on first use, and kept from then on; the global locale is not touched. Null when
// neither name is installed, so callers have to test it.
locale_t utf8_locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

bool is_letter(char32_t c) {
    locale_t loc = utf8_locale();
    // Without a locale just ASCII letters count; | 0x20 folds A-Z onto a-z.
    if (!loc) return (c < 0x80) && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return iswalpha_l(static_cast<wint_t>(c), loc) != 0;
}
}  // namespace

std::string unicode_lowercase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    locale_t loc = utf8_locale();
    // Decoded up front because the sigma rule looks at the neighbours on both sides. An invalid
    // byte becomes U+FFFD here, so the result can be longer than the input.
    std::vector<char32_t> cps;
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode_utf8(s, i);
        cps.push_back(d.code_point);
        i += d.length;
    }
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c < 0x80) {
            out.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == 0x130) {
            // Capital I with dot above lower-cases to "i" plus a combining dot.
            out.append("i\xCC\x87");
        } else if (c == 0x3A3) {
            // Final sigma: after a letter and not before one.
            const bool after = i > 0 && is_letter(cps[i - 1]);
            const bool before = i + 1 < cps.size() && is_letter(cps[i + 1]);
            // The last letter of a word gets 0x3C2. A sigma standing alone has no letter before it
            // and gets 0x3C3.
            append_utf8(out, (after && !before) ? 0x3C2 : 0x3C3);
        } else if (loc) {
            // towlower_l maps one code point to one, so a mapping to two, like that of U+0130,
            // needs its own branch.
            append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)));
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

// substr stops at the end of s, so a prefix longer than s compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
    // The size test comes first, as the subtraction would wrap for a suffix longer than s.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace tolm_core::text
