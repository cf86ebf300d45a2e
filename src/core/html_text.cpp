#include "core/html_text.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "core/text.hpp"

namespace tolm_core::html_text {

namespace {

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The numeric reference at the start of `s` ("&#…;"): its length and the
// code point it stands for (U+FFFD for one no character has, as browsers
// read it); length 0 when `s` holds none.
std::pair<std::size_t, std::uint32_t> numeric_reference(std::string_view s) {
    if (s.size() < 4 || s[1] != '#') return {0, 0};
    const bool hex = s[2] == 'x' || s[2] == 'X';
    std::size_t i = hex ? 3 : 2;
    const std::size_t first = i;
    std::uint32_t cp = 0;
    for (; i < s.size(); ++i) {
        const int d = digit_value(s[i], hex);
        if (d < 0) break;
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (i == first || i >= s.size() || s[i] != ';') return {0, 0};
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    return {i + 1, cp};
}

}  // namespace

std::string decode_references(std::string_view value) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed = {{
        {"&amp;", "&"},
        {"&quot;", "\""},
        {"&apos;", "'"},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&nbsp;", "\xC2\xA0"},
    }};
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
            continue;
        }
        bool named = false;
        for (const auto& [reference, text] : kNamed) {
            if (rest.substr(0, reference.size()) == reference) {
                out += text;
                i += reference.size();
                named = true;
                break;
            }
        }
        if (!named) out.push_back(value[i++]);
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

}  // namespace tolm_core::html_text
