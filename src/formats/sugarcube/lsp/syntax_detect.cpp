#include "formats/sugarcube/lsp/syntax_detect.hpp"

#include <string>

#include "formats/sugarcube/lsp/char_rules.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"

namespace tolm_formats::sugarcube::lsp::syntax_detect {

namespace {

// One tag found by the depth-counting scan.
struct ScannedTag {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t name_start = 0;
    std::size_t name_end = 0;
    bool is_close = false;
    bool unclosed = false;
};

// Reads the tag whose "<<" stands at `i`. Without a name, `next` is where the
// scan continues.
std::optional<ScannedTag> read_tag(std::string_view text, std::size_t i, std::size_t& next) {
    const std::size_t len = text.size();
    ScannedTag tag;
    tag.start = i;
    std::size_t j = i + 2;
    if (j < len && text[j] == '/') {
        tag.is_close = true;
        ++j;
    }
    while (j < len && text[j] == ' ') ++j;
    tag.name_start = j;
    while (j < len && is_tag_name_byte(text[j])) ++j;
    tag.name_end = j;
    if (tag.name_end == tag.name_start) {
        next = j;
        return std::nullopt;
    }
    if (len - tag.name_end <= 1) {
        tag.unclosed = true;
        tag.end = tag.name_end;
        return tag;
    }
    int depth = 1;
    bool closed = false;
    while (j + 1 < len) {
        char c = text[j];
        // Quoted and backquoted text, as SugarCube's tag reader skips it.
        if (c == '"' || c == '\'' || c == '`') {
            std::size_t k = j + 1;
            while (k < len && text[k] != c) k += text[k] == '\\' ? 2 : 1;
            j = k < len ? k + 1 : len;
            continue;
        }
        if (c == '<' && text[j + 1] == '<') {
            ++depth;
            j += 2;
            continue;
        }
        if (c == '>' && text[j + 1] == '>') {
            j += 2;
            if (--depth == 0) {
                closed = true;
                break;
            }
            continue;
        }
        ++j;
    }
    tag.unclosed = !closed;
    tag.end = std::min(j, len);
    return tag;
}

}  // namespace

std::optional<plugin::MacroAtPosition> find_macro_at_position_impl(std::string_view text, std::size_t position) {
    std::size_t i = 0;
    while (i + 1 < text.size()) {
        if (text[i] != '<' || text[i + 1] != '<') {
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        auto tag = read_tag(text, i, next);
        if (!tag) {
            i = next;
            continue;
        }
        std::string name(text.substr(tag->name_start, tag->name_end - tag->name_start));
        if (tag->start <= position && position <= tag->end) {
            return plugin::MacroAtPosition{name, tag->start, tag->end, tag->name_start, tag->name_end,
                                           tag->unclosed};
        }
        if (tag->unclosed && tag->start < position) {
            return plugin::MacroAtPosition{name, tag->start, text.size(), tag->name_start, tag->name_end, true};
        }
        i = std::max(tag->end, i + 1);
    }
    return std::nullopt;
}

std::vector<plugin::MacroBlockEvent> scan_line_for_macro_events_impl(std::string_view line,
                                                                     std::uint32_t line_number) {
    std::vector<plugin::MacroBlockEvent> events;
    if (line.size() < 2) return events;
    // Built once: a long file asks for every line.
    static const auto modifiers = macros::classifiers::folding_modifier_names();
    static const auto bodies = macros::classifiers::body_macro_names();
    std::size_t i = 0;
    while (i + 1 < line.size()) {
        if (line[i] != '<' || line[i + 1] != '<') {
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        auto tag = read_tag(line, i, next);
        if (!tag) {
            i = next;
            continue;
        }
        std::string name(line.substr(tag->name_start, tag->name_end - tag->name_start));
        if (tag->is_close) {
            events.push_back(plugin::MacroBlockEvent{std::move(name), line_number, false});
        } else if (!modifiers.contains(name) && bodies.contains(name)) {
            events.push_back(plugin::MacroBlockEvent{std::move(name), line_number, true});
        }
        i = std::max(tag->end, i + 1);
    }
    return events;
}

}  // namespace tolm_formats::sugarcube::lsp::syntax_detect
