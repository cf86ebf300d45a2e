#include "formats/chapbook/modifier_lines.hpp"

#include "core/text.hpp"

namespace tolm_formats::chapbook {

using tolm_core::ByteRange;

ModifierLine read_modifier_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // "[", a character other than "[", at least one more, a character other
    // than "]", and "]" ending the line.
    if (line.size() < 5 || line.front() != '[' || line.back() != ']' || line[1] == '[' || line[line.size() - 2] == ']') {
        return {};
    }
    ModifierLine out{true, false};
    std::string_view rest = line.substr(1, line.size() - 2);
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view part = tolm_core::text::trim(rest.substr(0, semicolon));
        if (tolm_core::text::equals_ignore_ascii_case(part, "javascript")) out.javascript = true;
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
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
