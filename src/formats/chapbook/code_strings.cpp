// The strings of Chapbook's code. Chapbook reads a line that is nothing but
// "[…]" as a line of modifiers, separated by ";"; the section after a
// "javascript" modifier runs as JavaScript up to the next modifier line.
// In the rest, an insert is a "{" and the first "}" after it on its line,
// with at least one character between. Both read strings as JavaScript does.
#include <algorithm>

#include "core/text.hpp"
#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/plugin/code_strings.hpp"
#include "formats/snowman/js_tokens.hpp"

namespace tolm_formats::chapbook {

using tolm_core::ByteRange;

namespace {

// Whether `line` (without its line break) is a modifier line, and whether
// one of its modifiers is "javascript" (in any case).
struct ModifierLine {
    bool modifiers = false;
    bool javascript = false;
};

ModifierLine read_modifier_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 4 || line.front() != '[' || line.back() != ']' || line[1] == '[' || line[line.size() - 2] == ']') {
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

// The JavaScript sections the modifier lines of `body` open.
std::vector<ByteRange> javascript_sections(std::string_view body) {
    std::vector<ByteRange> out;
    std::optional<std::size_t> open;
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t newline = body.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? body.size() : newline;
        const ModifierLine line = read_modifier_line(body.substr(start, end - start));
        if (line.modifiers) {
            if (open) out.push_back({*open, start});
            open.reset();
            if (line.javascript) open = newline == std::string_view::npos ? body.size() : newline + 1;
        }
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    if (open) out.push_back({*open, body.size()});
    return out;
}

bool inside(const std::vector<ByteRange>& ranges, std::size_t at) {
    return std::any_of(ranges.begin(), ranges.end(), [&](ByteRange r) { return r.start <= at && at < r.end; });
}

}  // namespace

std::vector<plugin::CodeString> ChapbookPlugin::code_strings(std::string_view text, plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) return FormatPlugin::code_strings(text, source);
    std::vector<ByteRange> scripts = javascript_sections(text);
    std::vector<ByteRange> inserts;
    // Where no single-brace insert starts: the JavaScript and the blocks.
    std::vector<ByteRange> taken = scripts;
    for (const TemplateSegment& s : parse_template_segments(text)) {
        if (s.kind == SegmentKind::Javascript) scripts.push_back({s.inner_start, s.inner_end});
        if (s.kind == SegmentKind::Insert) inserts.push_back({s.inner_start, s.inner_end});
        if (s.kind == SegmentKind::Javascript || s.kind == SegmentKind::Insert) taken.push_back({s.start, s.end});
    }
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        if (inside(taken, open)) continue;
        const std::size_t close = text.find_first_of("}\n", open + 1);
        if (close == std::string_view::npos || text[close] != '}' || close == open + 1) continue;
        inserts.push_back({open + 1, close});
        open = close;
    }
    std::vector<plugin::CodeString> out;
    for (const ByteRange code : scripts) {
        for (auto& found : plugin::script_strings(text.substr(code.start, code.length()))) {
            found.content = {found.content.start + code.start, found.content.end + code.start};
            out.push_back(std::move(found));
        }
    }
    for (const ByteRange code : inserts) {
        for (const auto& token : snowman::js::tokenize(text.substr(code.start, code.length()))) {
            if (token.kind != snowman::js::TokenKind::String) continue;
            if (auto found = plugin::literal_string(text, {code.start + token.start, code.start + token.end})) {
                out.push_back(std::move(*found));
            }
        }
    }
    // Sections and blocks may overlap: each string once, in text order.
    plugin::order_once(out);
    return out;
}

}  // namespace tolm_formats::chapbook
