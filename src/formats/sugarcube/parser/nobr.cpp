#include "formats/sugarcube/parser/nobr.hpp"

#include <algorithm>

namespace tolm_formats::sugarcube::parser::nobr {

namespace {

bool is_break(char c) { return c == '\n' || c == '\r'; }

bool has_tag(const std::vector<std::string>& tags, std::string_view tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

bool joins_passage(std::string_view name, const std::vector<std::string>& tags, ast::PassageBodyKind kind,
                   bool story_nobr) {
    if (kind != ast::PassageBodyKind::Story && kind != ast::PassageBodyKind::Widget) return false;
    // SugarCube runs these from the text as written.
    if (name == "StoryInit" || name == "PassageReady" || name == "PassageDone" || has_tag(tags, "init")) return false;
    return story_nobr || has_tag(tags, "nobr");
}

bool join_lines(std::string& text, std::size_t start, std::size_t end) {
    end = std::min(end, text.size());
    // The runs at the range's ends stay.
    while (start < end && is_break(text[start])) ++start;
    while (end > start && is_break(text[end - 1])) --end;
    bool changed = false;
    std::size_t i = start;
    while (i < end) {
        if (!is_break(text[i])) {
            ++i;
            continue;
        }
        std::size_t run = i;
        while (run < end && is_break(text[run])) ++run;
        // A lone carriage return is no line feed: SugarCube leaves it be.
        if (std::find(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(run),
                      '\n') != text.begin() + static_cast<std::ptrdiff_t>(run)) {
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(run),
                      ' ');
            changed = true;
        }
        i = run;
    }
    return changed;
}

}  // namespace tolm_formats::sugarcube::parser::nobr
