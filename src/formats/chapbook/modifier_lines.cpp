#include "formats/chapbook/modifier_lines.hpp"

#include <optional>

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

bool is_ascii_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           tolm_core::text::equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           tolm_core::text::equals_ignore_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

// Whether the modifier leaves the section it acts on shown as it is
// written, whatever the story's state: "continue" (and "continued",
// "cont", "cont'd"), "append" and "align left|right|center". Any other may
// hide it, delay it or turn it into something else.
bool keeps_shown(std::string_view modifier) {
    if (starts_with_ignoring_case(modifier, "continue") || ends_with_ignoring_case(modifier, "cont") ||
        ends_with_ignoring_case(modifier, "cont'd") || tolm_core::text::equals_ignore_ascii_case(modifier, "append")) {
        return true;
    }
    if (!starts_with_ignoring_case(modifier, "align")) return false;
    std::size_t at = 5;
    if (at >= modifier.size() || !is_ascii_blank(modifier[at])) return false;
    while (at < modifier.size() && is_ascii_blank(modifier[at])) ++at;
    const std::string_view side = modifier.substr(at);
    return starts_with_ignoring_case(side, "left") || starts_with_ignoring_case(side, "right") ||
           starts_with_ignoring_case(side, "center");
}

bool is_separator(std::string_view body, const BodyLine& line) {
    return body.substr(line.text.start, line.text.length()) == "--";
}

}  // namespace

BodyLine line_at(std::string_view body, std::size_t start) {
    const std::size_t newline = body.find('\n', start);
    std::size_t end = newline == std::string_view::npos ? body.size() : newline;
    const std::size_t next = newline == std::string_view::npos ? body.size() + 1 : newline + 1;
    if (end > start && body[end - 1] == '\r') --end;
    return {{start, end}, next};
}

ByteRange rendered_text(std::string_view body) {
    ByteRange out{0, body.size()};
    bool vars = false;
    for (std::size_t start = 0; start <= body.size();) {
        const BodyLine line = line_at(body, start);
        if (is_separator(body, line)) {
            if (vars) {
                out.end = line.text.start;
                break;
            }
            vars = true;
            out.start = line.text.end;
        }
        start = line.next;
    }
    return out;
}

plugin::TextPlace shown_text_place(std::string_view body) {
    const ByteRange text = rendered_text(body);
    bool pending_shown = true;             // the modifiers since the last section leave the next shown
    std::optional<bool> last_shown;        // whether the last section that holds text shows as written
    bool in_section = false;               // that section runs on to the line read now
    std::optional<std::size_t> last_lines;  // the start of the modifier lines after it
    for (std::size_t start = text.start; start < text.end;) {
        const BodyLine line = line_at(body, start);
        start = line.next;
        const std::string_view written = body.substr(line.text.start, line.text.length());
        if (!read_modifier_line(written).modifiers) {
            if (tolm_core::text::is_blank(written)) continue;
            if (!in_section) last_shown = pending_shown;
            in_section = true;
            last_lines.reset();
            continue;
        }
        if (in_section) pending_shown = true;
        in_section = false;
        if (!last_lines) last_lines = line.text.start;
        for (const ByteRange m : modifiers_of(body, line.text)) {
            if (!keeps_shown(body.substr(m.start, m.length()))) pending_shown = false;
        }
    }
    // After modifier lines that leave what follows shown the text is a
    // section of its own; before others it joins the last section.
    if (last_lines && pending_shown) return {text.end, {}};
    plugin::TextPlace place{last_lines.value_or(text.end), {}};
    if (last_shown == false) place.lead = "[continue]\n";
    return place;
}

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
