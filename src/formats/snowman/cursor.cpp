// The template tag under a cursor in Snowman markup.
#include <algorithm>

#include "core/text.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/snowman/patterns.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

using plugin::MacroAtPosition;

namespace {

// The first word of `content` split at Unicode white space, or `fallback`
// (the whole content when none is given) when it holds none.
std::string first_word(std::string_view content, std::optional<std::string_view> fallback = std::nullopt) {
    const auto words = tolm_core::text::split_whitespace(content);
    if (!words.empty()) return std::string(words.front());
    return std::string(fallback.value_or(content));
}

// The first position at or after `pos` that is not white space, or the text end.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const tolm_core::text::Decoded d = tolm_core::text::decode_utf8(text, pos);
        if (!tolm_core::text::is_unicode_whitespace(d.code_point)) break;
        pos += d.length;
    }
    return std::min(pos, text.size());
}

// Finds "%>" at or after a position that only grows between calls, so the
// text is searched once however many tags ask.
class CloseFinder {
public:
    explicit CloseFinder(std::string_view text) : text_(text) {}
    std::size_t at_or_after(std::size_t pos) {
        if (!known_ || (found_ != std::string_view::npos && found_ < pos)) {
            found_ = text_.find("%>", pos);
            known_ = true;
        }
        return found_;
    }

private:
    std::string_view text_;
    std::size_t found_ = std::string_view::npos;
    bool known_ = false;
};

}  // namespace

std::optional<MacroAtPosition> SnowmanPlugin::find_macro_at_position(std::string_view text, std::size_t offset) const {
    const std::vector<pattern::Match> exprs = pattern::find_all(patterns::re_expr_tag(), text);
    if (!exprs.empty() && exprs.front().start() <= offset) {
        const pattern::Match& m = exprs.front();
        const std::size_t close = text.find("%>", m.end());
        if (close == std::string_view::npos) {
            const std::string name = first_word(text.substr(m.end()));
            return MacroAtPosition{name, m.start(), text.size(), m.end(), m.end() + name.size(), true};
        }
        if (close + 2 >= offset) {
            const std::string name = first_word(text.substr(m.end(), close - m.end()));
            return MacroAtPosition{name, m.start(), close + 2, m.end(), m.end() + name.size(), false};
        }
    }
    CloseFinder closes(text);
    for (const pattern::Match& m : pattern::find_all(patterns::re_code_tag(), text)) {
        if (m.end() < text.size() && text[m.end()] == '=') continue;
        if (m.start() > offset) return std::nullopt;
        const std::size_t name_start = skip_white_space(text, m.end());
        const std::size_t close = closes.at_or_after(m.end());
        if (close == std::string_view::npos) {
            const std::string name = first_word(text.substr(name_start), "script");
            return MacroAtPosition{name, m.start(), text.size(), name_start, name_start + name.size(), true};
        }
        if (close + 2 < offset) continue;
        const std::size_t name_stop = std::max(close, name_start);
        const std::string name = first_word(text.substr(name_start, name_stop - name_start), "script");
        return MacroAtPosition{name, m.start(), close + 2, name_start, name_start + name.size(), false};
    }
    return std::nullopt;
}

}  // namespace tolm_formats::snowman
