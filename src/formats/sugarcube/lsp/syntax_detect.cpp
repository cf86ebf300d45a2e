#include "formats/sugarcube/lsp/syntax_detect.hpp"

#include <string>

#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/parser/macro_parser.hpp"

namespace tolm_formats::sugarcube::lsp::syntax_detect {

namespace {

// One tag found by the scan.
struct ScannedTag {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t name_start = 0;
    std::size_t name_end = 0;
    bool is_close = false;
    bool unclosed = false;
};

// Reads the tag whose "<<" stands at `i`, as SugarCube's macro pattern reads
// it: its name right after the "<<", its end at the ">>" the pattern finds.
// A tag that no ">>" closes is one being typed: it runs to the end of the
// text. None where no name follows the "<<", which is then text.
std::optional<ScannedTag> read_tag(std::string_view text, std::size_t i, parser::macro_parser::TagEnds& ends) {
    namespace macro_parser = parser::macro_parser;
    const std::size_t name_end = macro_parser::tag_name_end(text, i);
    if (name_end == std::string_view::npos) return std::nullopt;
    ScannedTag tag;
    tag.start = i;
    tag.is_close = text[i + 2] == '/';
    tag.name_start = i + (tag.is_close ? 3 : 2);
    tag.name_end = name_end;
    const auto [close, after] = ends.find(name_end);
    tag.unclosed = close == text.size();
    tag.end = after;
    return tag;
}

}  // namespace

std::optional<plugin::MacroAtPosition> find_macro_at_position_impl(std::string_view text, std::size_t position) {
    parser::macro_parser::TagEnds ends(text);
    // A tag that starts past the position holds nothing before it.
    std::size_t i = 0;
    while (i + 1 < text.size() && i <= position) {
        if (text[i] != '<' || text[i + 1] != '<') {
            ++i;
            continue;
        }
        auto tag = read_tag(text, i, ends);
        if (!tag) {
            i += 2;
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
    parser::macro_parser::TagEnds ends(line);
    std::size_t i = 0;
    while (i + 1 < line.size()) {
        if (line[i] != '<' || line[i + 1] != '<') {
            ++i;
            continue;
        }
        auto tag = read_tag(line, i, ends);
        if (!tag) {
            i += 2;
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
