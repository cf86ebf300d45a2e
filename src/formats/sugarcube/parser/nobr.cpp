/*
 * Decides whether a passage's lines are joined, and joins them by overwriting single bytes, so
 * offsets into the text stay valid. join_lines and joins_to rely on the same mapping, '\n' to ' '
 * and '\r' to kHiddenBreak, and must change together. read_name undoes the hiding for names by
 * removing those bytes, so its result can be shorter than its input.
 */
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
    // An `end` past the text is clamped; a `start` at or beyond it skips every loop and gives
    // false.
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
        // The trimming above leaves non-break bytes at both ends of the range, so a run found here
        // has text on each side.
        std::size_t run = i;
        while (run < end && is_break(text[run])) ++run;
        // A lone carriage return is no line feed: SugarCube leaves it be.
        if (std::find(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(run),
                      '\n') != text.begin() + static_cast<std::ptrdiff_t>(run)) {
            // "a\r\n\nb" becomes "a\f  b", still five bytes.
            for (std::size_t k = i; k < run; ++k) text[k] = text[k] == '\r' ? kHiddenBreak : ' ';
            changed = true;
        }
        i = run;
    }
    return changed;
}

bool joins_to(std::string_view written, std::string_view joined) {
    // Identical texts are refused here, so finishing the loop means at least one break was joined.
    if (written.size() != joined.size() || written == joined) return false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char w = written[i];
        const char j = joined[i];
        if (w != j && !(w == '\n' && j == ' ') && !(w == '\r' && j == kHiddenBreak)) return false;
    }
    return true;
}

std::string read_name(std::string_view text) {
    std::string out(text);
    std::erase(out, kHiddenBreak);
    return out;
}

}  // namespace tolm_formats::sugarcube::parser::nobr
