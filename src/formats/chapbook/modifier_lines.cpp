#include "formats/chapbook/modifier_lines.hpp"

#include "core/text.hpp"

namespace tolm_formats::chapbook {

using tolm_core::ByteRange;

namespace {

// "[", a character other than "[", at least one more, a character other than
// "]", and "]" ending the line.
bool is_modifier_line(std::string_view text) {
    return text.size() >= 5 && text.front() == '[' && text.back() == ']' && text[1] != '[' &&
           text[text.size() - 2] != ']';
}

}  // namespace

std::vector<ByteRange> modifiers_of(std::string_view body, ByteRange line) {
    if (!is_modifier_line(body.substr(line.start, line.length()))) return {};
    std::vector<ByteRange> out;
    const auto add = [&](std::size_t start, std::size_t end) {
        const ByteRange r = tolm_core::text::trimmed_range(body, body.substr(start, end - start));
        if (r.end > r.start) out.push_back(r);
    };
    std::size_t part = line.start + 1;
    const std::size_t end = line.end - 1;
    for (std::size_t i = part; i < end; ++i) {
        if (body[i] == '"') {
            // Up to the next double quote no backslash precedes.
            for (++i; i < end && !(body[i] == '"' && body[i - 1] != '\\'); ++i) {
            }
            if (i >= end) break;
        } else if (body[i] == ';') {
            add(part, i);
            part = i + 1;
        }
    }
    add(part, end);
    return out;
}

ModifierLine read_modifier_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_modifier_line(line)) return {};
    ModifierLine out{true, false};
    for (const ByteRange m : modifiers_of(line, {0, line.size()})) {
        if (tolm_core::text::equals_ignore_ascii_case(line.substr(m.start, m.length()), "javascript")) out.javascript = true;
    }
    return out;
}

std::vector<ByteRange> javascript_sections(std::string_view body) {
    std::vector<ByteRange> out;
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t open = kNone;  // where the section left open starts
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t newline = body.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? body.size() : newline;
        const ModifierLine line = read_modifier_line(body.substr(start, end - start));
        if (line.modifiers) {
            if (open != kNone) out.push_back({open, start});
            open = kNone;
            if (line.javascript) open = newline == std::string_view::npos ? body.size() : newline + 1;
        }
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    if (open != kNone) out.push_back({open, body.size()});
    return out;
}

}  // namespace tolm_formats::chapbook
