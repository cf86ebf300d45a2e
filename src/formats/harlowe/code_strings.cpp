// The strings of Harlowe's code: the string literals of macro calls, which
// Harlowe reads as JavaScript reads its strings, and those of the
// JavaScript of the event-handler attributes of the passage's HTML. A
// string that is the whole passage argument of a macro that takes a passage
// name is one that Harlowe always reads as a passage's name.
#include <algorithm>
#include <unordered_map>

#include "core/text.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/plugin/code_strings.hpp"
#include "formats/plugin/html_strings.hpp"

namespace tolm_formats::harlowe {

using tolm_core::ByteRange;

namespace {

// Which arguments of a macro (its name as Harlowe compares names) name a
// passage: each from `first` on, or the one at `index`, or the first when
// it is the only one (the link text then names the passage too).
struct PassageArguments {
    std::size_t index = 0;
    bool from_index_on = false;
    bool only_one_too = false;
};

const std::unordered_map<std::string, PassageArguments>& passage_macros() {
    static const std::unordered_map<std::string, PassageArguments> macros = {
        {"goto", {0}},
        {"redirect", {0}},
        {"display", {0}},
        {"passage", {0}},
        {"visited", {0}},
        {"mockvisits", {0, true}},
        {"linkgoto", {1, false, true}},
        {"linkrevealgoto", {1, false, true}},
        {"clickgoto", {1}},
        {"mouseovergoto", {1}},
        {"mouseoutgoto", {1}},
    };
    return macros;
}

struct ArgumentString {
    std::size_t literal_start = 0;
    std::size_t index = 0;
};

// The strings of the macro calls of `body` that are a passage argument of
// a macro that takes one, by the start of their literal.
std::vector<std::size_t> passage_argument_strings(std::string_view body, const MarkupScan& scan) {
    std::unordered_map<std::size_t, std::size_t> string_ends;
    for (const ByteRange s : scan.strings) string_ends[s.start] = s.end;
    std::unordered_map<std::size_t, std::size_t> literal_end;
    for (const ByteRange l : scan.literal) literal_end[l.start] = l.end;
    // Past a string or literal text that starts at `i`, else `i`.
    const auto skip = [&](std::size_t i) {
        if (const auto s = string_ends.find(i); s != string_ends.end()) return s->second;
        if (const auto l = literal_end.find(i); l != literal_end.end()) return l->second;
        return i;
    };
    std::vector<std::size_t> out;
    for (std::size_t open = 0; open < body.size();) {
        if (const std::size_t past = skip(open); past != open) {
            open = past;
            continue;
        }
        const std::size_t opener = body[open] == '(' ? macro_opener_length(body, open) : 0;
        if (opener == 0) {
            ++open;
            continue;
        }
        const auto macro = passage_macros().find(insensitive_name(body.substr(open + 1, opener - 2)));
        if (macro == passage_macros().end()) {
            open += opener;
            continue;
        }
        // The call's arguments, split at the commas outside nested code.
        std::vector<ArgumentString> strings;
        std::size_t count = 0;
        std::size_t depth = 0;
        std::size_t argument = open + opener;
        for (std::size_t i = argument; i < body.size();) {
            if (const std::size_t past = skip(i); past != i) {
                i = past;
                continue;
            }
            const char c = body[i];
            const bool ends = depth == 0 && (c == ',' || c == ')');
            if (ends) {
                const ByteRange written = tolm_core::text::trimmed_range(body, body.substr(argument, i - argument));
                const auto s = string_ends.find(written.start);
                if (s != string_ends.end() && s->second == written.end) strings.push_back({s->first, count});
                ++count;
                argument = i + 1;
                if (c == ')') break;
            } else if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            ++i;
        }
        const PassageArguments& takes = macro->second;
        for (const ArgumentString& s : strings) {
            if (s.index == takes.index || (takes.from_index_on && s.index > takes.index) ||
                (takes.only_one_too && count == 1 && s.index == 0)) {
                out.push_back(s.literal_start);
            }
        }
        open += opener;
    }
    return out;
}

}  // namespace

std::vector<plugin::CodeString> HarlowePlugin::code_strings(std::string_view text, plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) return FormatPlugin::code_strings(text, source);
    std::vector<plugin::CodeString> out;
    const MarkupScan scan = scan_markup(text);
    const auto certain = passage_argument_strings(text, scan);
    for (const auto& literal : scan.strings) {
        if (auto found = plugin::literal_string(text, literal)) {
            found->certain = std::find(certain.begin(), certain.end(), literal.start) != certain.end();
            out.push_back(std::move(*found));
        }
    }
    std::vector<ByteRange> code = scan.literal;
    code.insert(code.end(), scan.strings.begin(), scan.strings.end());
    for (auto& found : plugin::event_handler_strings(plugin::start_tags(text, plugin::outside(code, text.size())))) {
        out.push_back(std::move(found));
    }
    plugin::order_once(out);
    return out;
}

}  // namespace tolm_formats::harlowe
