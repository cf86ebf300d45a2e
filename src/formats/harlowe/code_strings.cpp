// The strings of Harlowe's code: the string literals of macro calls, which
// Harlowe reads as JavaScript reads its strings, and those of the
// JavaScript of the event-handler attributes of the passage's HTML. A
// string that is the whole passage argument of a macro that takes a passage
// name is one that Harlowe always reads as a passage's name; the whole text
// argument of a link macro is one it never reads so.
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

// Whether Harlowe's macro (its name as Harlowe compares names) never reads
// its string argument `index` of `count` as a passage name: the text of a
// link ((link:), (link-repeat:), (link-reveal:), (link-rerun:),
// (link-undo:), (link-show:), (link-fullscreen:); every string of
// (cycling-link:) and (seq-link:) unless they bind a variable, which then
// holds the text; the first of two of (link-goto:) and
// (link-reveal-goto:)), and the messages and button texts of (alert:),
// (confirm:) and (prompt:) (not the latter's default answer).
bool never_a_name(const std::string& macro, std::size_t index, std::size_t count, bool binds) {
    if (macro == "link" || macro == "linkrepeat" || macro == "linkreveal" || macro == "linkappend" ||
        macro == "linkrerun" || macro == "linkundo" || macro == "linkshow" || macro == "linkfullscreen" ||
        macro == "linkreplace" || macro == "linkprepend" || macro == "confirm" || macro == "alert") {
        return true;
    }
    if (macro == "cyclinglink" || macro == "seqlink") return !binds;
    if (macro == "linkgoto" || macro == "linkrevealgoto") return count == 2 && index == 0;
    if (macro == "prompt") return index != 1;
    return false;
}

bool reads_strings(const std::string& macro) {
    return passage_macros().count(macro) != 0 || never_a_name(macro, 0, 2, false);
}

struct ArgumentString {
    std::size_t literal_start = 0;
    std::size_t index = 0;
};

// The strings of the macro calls of `body` that are a passage argument of
// a macro that takes one (`certain`), and those that are an argument it never
// reads as one (`never`), by the start of their literal.
struct ArgumentStrings {
    std::vector<std::size_t> certain;
    std::vector<std::size_t> never;
};
ArgumentStrings passage_argument_strings(std::string_view body, const MarkupScan& scan) {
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
    ArgumentStrings out;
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
        const std::string name = insensitive_name(body.substr(open + 1, opener - 2));
        if (!reads_strings(name)) {
            open += opener;
            continue;
        }
        bool binds = false;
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
            if (depth == 0 && (body.compare(i, 4, "bind") == 0 || body.compare(i, 5, "2bind") == 0)) binds = true;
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
        const auto macro = passage_macros().find(name);
        for (const ArgumentString& s : strings) {
            if (macro != passage_macros().end()) {
                const PassageArguments& takes = macro->second;
                if (s.index == takes.index || (takes.from_index_on && s.index > takes.index) ||
                    (takes.only_one_too && count == 1 && s.index == 0)) {
                    out.certain.push_back(s.literal_start);
                    continue;
                }
            }
            if (never_a_name(name, s.index, count, binds)) out.never.push_back(s.literal_start);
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
    const auto arguments = passage_argument_strings(text, scan);
    const auto among = [](const std::vector<std::size_t>& starts, std::size_t at) {
        return std::find(starts.begin(), starts.end(), at) != starts.end();
    };
    for (const auto& literal : scan.strings) {
        if (auto found = plugin::literal_string(text, literal)) {
            found->certain = among(arguments.certain, literal.start);
            found->never = among(arguments.never, literal.start);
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
