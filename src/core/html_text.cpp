/*
 * Turns character references in attribute values into UTF-8 and back, and finds where elements'
 * contents lie by scanning for tags without building a tree. decode_references copies plain bytes
 * and, at an '&', asks numeric_reference first and named_reference second; from either answer it
 * learns how far to step. An '&' that neither accepts is copied as text. The functions keep no
 * state between calls, and named lookups rely on the generated table being in byte order.
 */
#include "core/html_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

#include "core/html_entities.hpp"
#include "core/text.hpp"

namespace tolm_core::html_text {

namespace {

using text::is_ascii_alphanumeric;

// -1 ends the digit run in numeric_reference, so "&#12a" reads as 12 and leaves the 'a' as text.
int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What the HTML standard reads for the code points 0x80 to 0x9F written as
// numeric references: the characters windows-1252 puts there (0 where it
// puts none, and the code point stays).
constexpr std::array<std::uint16_t, 32> kC1Replacements = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The numeric reference at the start of `s` ("&#…", its ';' optional): its
// length and the code point it stands for; length 0 when `s` holds none.
std::pair<std::size_t, std::uint32_t> numeric_reference(std::string_view s) {
    if (s.size() < 3 || s[1] != '#') return {0, 0};
    const bool hex = s[2] == 'x' || s[2] == 'X';
    std::size_t i = hex ? 3 : 2;
    const std::size_t first = i;
    std::uint32_t cp = 0;
    for (; i < s.size(); ++i) {
        const int d = digit_value(s[i], hex);
        if (d < 0) break;
        // Digits past the limit are still consumed but no longer added: the largest value reached
        // is 0x10FFFF * 16 + 15, which fits 32 bits, so a long run can't wrap round to a valid
        // code point.
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (i == first) return {0, 0};
    if (i < s.size() && s[i] == ';') ++i;
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    } else if (cp >= 0x80 && cp <= 0x9F && kC1Replacements[cp - 0x80] != 0) {
        cp = kC1Replacements[cp - 0x80];
    }
    return {i, cp};
}

const NamedReference* find_named(std::string_view name) {
    const auto table = named_references();
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

// The longest named reference that `s` ("&…") starts with, as an attribute
// value reads it: one written without ';' and followed by '=' or a letter
// or digit is text. Null when `s` starts with none.
const NamedReference* named_reference(std::string_view s) {
    std::size_t run = 1;
    while (run < s.size() && is_ascii_alphanumeric(s[run])) ++run;
    // For "&amp;" the run ends at 4, and substr(1, 4) takes the ';' along: "amp;".
    if (run < s.size() && s[run] == ';') {
        if (const auto* found = find_named(s.substr(1, run))) return found;
    }
    // "&ampx" tries "ampx", then "amp", which is followed by 'x' and so stays text. A prefix
    // shorter than the run has a letter or digit after it, so just the full run can yield a
    // reference here.
    for (std::size_t end = run; end > 1; --end) {
        if (const auto* found = find_named(s.substr(1, end - 1))) {
            const bool text_follows = end < s.size() && (s[end] == '=' || is_ascii_alphanumeric(s[end]));
            return text_follows ? nullptr : found;
        }
    }
    return nullptr;
}

}  // namespace

std::string decode_references(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != '&') {
            out.push_back(value[i++]);
            continue;
        }
        const std::string_view rest = value.substr(i);
        if (const auto [length, cp] = numeric_reference(rest); length > 0) {
            text::append_utf8(out, cp);
            i += length;
        } else if (const auto* named = named_reference(rest)) {
            out += named->text;
            // The 1 is the '&'; the name counts its own ';'. Decoded text is not scanned again, so
            // "&amp;lt;" gives "&lt;".
            i += 1 + named->name.size();
        } else {
            out.push_back(value[i++]);
        }
    }
    return out;
}

std::string escape_attribute_value(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == quote) {
            out += quote == '"' ? "&quot;" : "&#39;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<ByteRange> element_contents(std::string_view text, std::string_view name) {
    std::vector<ByteRange> out;
    const std::string open_tag = "<" + std::string(name);
    const std::string close_tag = "</" + std::string(name);
    auto find_ci = [&](std::string_view word, std::size_t from) {
        // Both words searched for begin with '<', so hopping from one '<' to the next misses no
        // match.
        for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
            if (text::equals_ignore_ascii_case(text.substr(at, word.size()), word)) return at;
        }
        return std::string_view::npos;
    };
    for (std::size_t at = find_ci(open_tag, 0); at != std::string_view::npos; at = find_ci(open_tag, at + 1)) {
        const std::size_t after = at + open_tag.size();
        // The name must end here, or "<a" would also match "<abbr>". A tag cut off at the end of
        // the text passes and is dropped at the next test.
        if (after < text.size() && text[after] != '>' && text[after] != '/' &&
            !std::isspace(static_cast<unsigned char>(text[after]))) {
            continue;
        }
        const std::size_t open_end = text.find('>', after);
        if (open_end == std::string_view::npos) break;
        const std::size_t close = find_ci(close_tag, open_end + 1);
        out.push_back({open_end + 1, close == std::string_view::npos ? text.size() : close});
        if (close == std::string_view::npos) break;
        // Resuming behind the closing tag means an element of the same name nested in these
        // contents gets no range of its own.
        at = close;
    }
    return out;
}

}  // namespace tolm_core::html_text
