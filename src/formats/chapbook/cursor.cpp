// What lies under a cursor in Chapbook markup: modifier tags and inserts,
// the folding events of a line, and a closing tag being typed.
#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/chapbook/patterns.hpp"
#include "formats/pattern/regex.hpp"

namespace tolm_formats::chapbook {

using plugin::MacroAtPosition;
using plugin::MacroBlockEvent;

namespace {

// The modifiers whose blocks fold.
constexpr std::array<std::string_view, 6> kFoldingModifiers{"insert", "append",   "replace",
                                                            "prepend", "continue", "javascript"};

// The first word of `content` split at Unicode white space, or the whole
// content when it holds none.
std::string_view first_word(std::string_view content) {
    // White space alone yields no words, so the content comes back whole; "if x > 1" gives "if".
    const auto words = tolm_core::text::split_whitespace(content);
    return words.empty() ? content : words.front();
}

// A letter, digit or number of any script, or "_".
bool is_name_char_text(std::string_view text) {
    // The star lets the empty text match, so a bare "[/" with nothing typed after it already
    // counts as a closing tag.
    static const RE2& re = pattern::compile_pattern("RE_CLOSE_TAG_NAME", R"re([\p{L}\p{N}_]*)re");
    return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace

// Tries modifier tags first, then falls back to the nearest "{" before the cursor. The offsets it
// returns count from the start of `text`, ends exclusive.
std::optional<MacroAtPosition> ChapbookPlugin::find_macro_at_position(std::string_view text, std::size_t offset) const {
    for (const pattern::Match& m : pattern::find_all(patterns::re_modifier_open(), text)) {
        // Matches come in text order, so once one starts past the cursor no later one can reach
        // it.
        if (m.start() > offset) break;
        // The end counts as inside: with "[append]" at 0 to 8, a cursor at 8, just after the
        // bracket, still finds the tag.
        if (m.end() >= offset) {
            return MacroAtPosition{std::string(m.group(1)), m.start(), m.end(), m.group_start(1), m.group_end(1),
                                   false};
        }
    }
    const std::size_t cursor = std::min(offset, text.size());
    // Nothing lies before the start of the text, and `cursor - 1` below would wrap around at 0.
    if (cursor == 0) return std::nullopt;
    // Starting at `cursor - 1` means the brace must lie before the cursor; one that begins right
    // at the cursor is not taken.
    const std::size_t open = text.rfind('{', cursor - 1);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find('}', open + 1);
    std::string_view content;
    MacroAtPosition found;
    found.start = open;
    // An insert still being typed has no "}" anywhere after it, so it reaches to the end of the
    // text and is marked unclosed.
    if (close == std::string_view::npos) {
        content = text.substr(open + 1);
        found.end = text.size();
        found.unclosed = true;
    } else {
        // A cursor directly after "}" still belongs to the insert, one further on does not: with
        // "}" at 5, a cursor at 6 is kept and one at 7 is refused.
        if (close + 1 < cursor) return std::nullopt;
        content = text.substr(open + 1, close - open - 1);
        found.end = close + 1;
        found.unclosed = false;
    }
    const std::string_view name = first_word(content);
    found.name = std::string(name);
    found.name_start = open + 1;
    found.name_end = found.name_start + name.size();
    return found;
}

// Events are listed with the line's openers first and its closers after them, not by column.
// Openers are filtered by the folding list, closers are passed on whatever their name.
std::vector<MacroBlockEvent> ChapbookPlugin::scan_line_for_macro_events(std::string_view line,
                                                                        std::uint32_t line_number) const {
    std::vector<MacroBlockEvent> events;
    for (const pattern::Match& m : pattern::find_all(patterns::re_modifier_open(), line)) {
        const std::string_view name = m.group(1);
        if (std::find(kFoldingModifiers.begin(), kFoldingModifiers.end(), name) == kFoldingModifiers.end()) continue;
        events.push_back({std::string(name), line_number, true});
    }
    for (const pattern::Match& m : pattern::find_all(patterns::re_modifier_close(), line)) {
        events.push_back({std::string(m.group(1)), line_number, false});
    }
    return events;
}

// Returns the part of the name typed so far: "[/app" gives "app", "[/" and a lone "[" at the end
// give the empty string. No value means that no closing tag is being typed, as after "[/app]",
// where the "]" is no name character.
std::optional<std::string> ChapbookPlugin::detect_close_tag_context(std::string_view text_before_cursor) const {
    const std::size_t slash = text_before_cursor.rfind("[/");
    if (slash != std::string_view::npos) {
        const std::string_view after = text_before_cursor.substr(slash + 2);
        if (is_name_char_text(after)) return std::string(after);
    }
    if (!text_before_cursor.empty() && text_before_cursor.back() == '[') return std::string();
    return std::nullopt;
}

bool ChapbookPlugin::supports_close_tags() const { return true; }

}  // namespace tolm_formats::chapbook
