// The strings of Chapbook's code. A passage's vars section is what comes
// before its first line that is nothing but "--": each of its lines
// "name (condition): value" runs its value, and its condition, as a
// JavaScript expression. After it, Chapbook reads a line that is nothing
// but "[…]" as a line of modifiers, separated by ";" outside double quotes;
// an "if" or "unless" modifier runs what follows its first blank as a
// JavaScript expression, and the section after a "javascript" modifier runs
// as JavaScript up to the next modifier line. In the rest, an insert is a
// "{" and the first "}" after it on its line, with at least one character
// between; "{link to: 'Hall'}" is read as the object literal
// {"link to": 'Hall'}. The JavaScript of the event-handler attributes of
// the passage's HTML counts too. All of them read strings as JavaScript
// does.
#include <algorithm>
#include <initializer_list>
#include <optional>

#include "core/text.hpp"
#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/chapbook/modifier_lines.hpp"
#include "formats/plugin/code_strings.hpp"
#include "formats/plugin/html_strings.hpp"
#include "formats/snowman/js_tokens.hpp"

namespace tolm_formats::chapbook {

using tolm_core::ByteRange;
namespace js = snowman::js;

namespace {

// The JavaScript the text of `body` runs, as Chapbook reads the passage.
struct Code {
    // Where the text after the vars section starts.
    std::size_t rest = 0;
    // Expressions: vars values and conditions, modifier conditions.
    std::vector<ByteRange> expressions;
    // Sections opened by a "javascript" modifier.
    std::vector<ByteRange> scripts;
    // The modifier lines.
    std::vector<ByteRange> modifier_lines;
};

Code read_code(std::string_view body) {
    Code out;
    // The vars section.
    out.rest = rendered_text(body).start;
    for (std::size_t start = 0; start < out.rest;) {
        const BodyLine line = line_at(body, start);
        start = line.next;
        const std::string_view text = body.substr(line.text.start, line.text.length());
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) continue;
        out.expressions.push_back({line.text.start + colon + 1, line.text.end});
        // "name (condition)": from the first "(" to the last ")".
        const std::size_t open = text.find('(');
        const std::size_t close = text.substr(0, colon).rfind(')');
        if (open < colon && close != std::string_view::npos && close > open + 1) {
            out.expressions.push_back({line.text.start + open, line.text.start + close + 1});
        }
    }
    for (const ByteRange section : javascript_sections(body.substr(out.rest))) {
        out.scripts.push_back({out.rest + section.start, out.rest + section.end});
    }
    for (std::size_t start = out.rest; start <= body.size();) {
        const BodyLine line = line_at(body, start);
        const auto modifiers = modifiers_of(body, line.text);
        if (!modifiers.empty()) {
            out.modifier_lines.push_back(line.text);
            for (const ByteRange m : modifiers) {
                const std::string_view modifier = body.substr(m.start, m.length());
                const std::size_t blank = modifier.find_first_of(" \t");
                if (blank == std::string_view::npos) continue;
                const std::string_view keyword = modifier.substr(0, blank);
                if (tolm_core::text::equals_ignore_ascii_case(keyword, "if") ||
                    tolm_core::text::equals_ignore_ascii_case(keyword, "unless")) {
                    out.expressions.push_back({m.start + blank + 1, m.end});
                }
            }
        }
        start = line.next;
    }
    return out;
}

bool inside(const std::vector<ByteRange>& ranges, std::size_t at) {
    return std::any_of(ranges.begin(), ranges.end(), [&](ByteRange r) { return r.start <= at && at < r.end; });
}

// The string literals of the JavaScript `code` of `body`, positions in `body`.
std::vector<plugin::CodeString> expression_strings(std::string_view body, ByteRange code,
                                                   const std::vector<js::Token>& tokens) {
    std::vector<plugin::CodeString> out;
    for (const auto& token : tokens) {
        if (token.kind != js::TokenKind::String && token.kind != js::TokenKind::Template) continue;
        if (auto found = plugin::literal_string(body, {code.start + token.start, code.start + token.end})) {
            out.push_back(std::move(*found));
        }
    }
    return out;
}

bool starts_with_words(std::string_view name, std::initializer_list<std::string_view> words) {
    std::size_t at = 0;
    bool first = true;
    for (const std::string_view word : words) {
        if (!first) {
            const std::size_t blanks = at;
            while (at < name.size() && (name[at] == ' ' || name[at] == '\t')) ++at;
            if (at == blanks) return false;
        }
        first = false;
        if (!tolm_core::text::equals_ignore_ascii_case(name.substr(at, word.size()), word)) return false;
        at += word.size();
    }
    return true;
}

bool is_word_char(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether "link to" reads a target as a web address, not a passage:
// letters, "://" or ":///", a letter.
bool is_web_address(std::string_view target) {
    std::size_t i = 0;
    while (i < target.size() && is_word_char(target[i])) ++i;
    if (i == 0 || target.substr(i, 3) != "://") return false;
    i += 3;
    if (i < target.size() && target[i] == '/') ++i;
    return i < target.size() && is_word_char(target[i]);
}

// Marks the strings of the insert `code` (tokens `tokens`) that Chapbook
// always reads as a passage's name: the argument of "embed passage" and of
// "link to" (unless it reads as a web address), the "passage" property of
// "reveal link"; and those it never reads so: the text of "reveal link"
// (its argument) and the "label" of a link insert ("link to", "reveal
// link", "back link", "restart link").
void mark_passage_arguments(std::string_view body, ByteRange code, const std::vector<js::Token>& tokens,
                            std::vector<plugin::CodeString>& strings) {
    const std::string_view insert = tolm_core::text::trim(body.substr(code.start, code.length()));
    if (insert.find_first_of(" \t\r\n") == std::string_view::npos) return;
    const std::string_view name = insert.substr(0, insert.find_first_of(":,"));
    const bool embeds = starts_with_words(name, {"embed", "passage"});
    const bool links = starts_with_words(name, {"link", "to"});
    const bool reveals = starts_with_words(name, {"reveal", "link"});
    const bool labels = links || reveals || starts_with_words(name, {"back", "link"}) ||
                        starts_with_words(name, {"restart", "link"});
    if (!embeds && !labels) return;
    const std::size_t name_end = static_cast<std::size_t>(name.data() + name.size() - body.data()) - code.start;
    // The insert's parts after its name: its argument, then its properties,
    // split at the commas outside brackets.
    std::vector<std::vector<const js::Token*>> parts(1);
    std::size_t depth = 0;
    const auto text_of = [&](const js::Token& t) { return body.substr(code.start + t.start, t.end - t.start); };
    for (const auto& token : tokens) {
        if (token.start < name_end) continue;
        const std::string_view t = text_of(token);
        if (token.kind == js::TokenKind::Punct) {
            if (t == "(" || t == "[" || t == "{") ++depth;
            if ((t == ")" || t == "]" || t == "}") && depth > 0) --depth;
            if (t == "," && depth == 0) {
                parts.emplace_back();
                continue;
            }
        }
        parts.back().push_back(&token);
    }
    const auto is_string = [&](const js::Token* t) {
        return t->kind == js::TokenKind::String || t->kind == js::TokenKind::Template;
    };
    const auto mark = [&](const js::Token* t) {
        for (auto& s : strings) {
            if (s.content.start == code.start + t->start + 1 && s.content.end + 1 == code.start + t->end) {
                s.certain = !links || !is_web_address(s.value);
            }
        }
    };
    const auto never = [&](const js::Token* t) {
        for (auto& s : strings) {
            if (s.content.start == code.start + t->start + 1 && s.content.end + 1 == code.start + t->end) {
                s.never = true;
            }
        }
    };
    const auto& argument = parts.front();
    if (argument.size() == 2 && text_of(*argument[0]) == ":" && is_string(argument[1])) {
        if (embeds || links) mark(argument[1]);
        if (reveals) never(argument[1]);
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto& p = parts[i];
        if (p.size() != 3 || text_of(*p[1]) != ":" || !is_string(p[2])) continue;
        const std::string_view key = text_of(*p[0]);
        const auto is_key = [&](std::string_view wanted) {
            return p[0]->kind == js::TokenKind::Name
                       ? key == wanted
                       : is_string(p[0]) && key.size() == wanted.size() + 2 && key.substr(1, wanted.size()) == wanted;
        };
        if (reveals && is_key("passage")) mark(p[2]);
        if (labels && is_key("label")) never(p[2]);
    }
}

}  // namespace

std::vector<plugin::CodeString> ChapbookPlugin::code_strings(std::string_view text, plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) return FormatPlugin::code_strings(text, source);
    const Code code = read_code(text);
    std::vector<ByteRange> scripts = code.scripts;
    std::vector<ByteRange> inserts;
    // Where no single-brace insert starts: the vars section, the modifier
    // lines, the JavaScript and the blocks.
    std::vector<ByteRange> taken = scripts;
    taken.push_back({0, code.rest});
    taken.insert(taken.end(), code.modifier_lines.begin(), code.modifier_lines.end());
    for (const TemplateSegment& s : parse_template_segments(text)) {
        if (s.kind == SegmentKind::Javascript) scripts.push_back({s.inner_start, s.inner_end});
        if (s.kind == SegmentKind::Insert) inserts.push_back({s.inner_start, s.inner_end});
        if (s.kind == SegmentKind::Javascript || s.kind == SegmentKind::Insert) taken.push_back({s.start, s.end});
    }
    std::vector<ByteRange> single;
    for (std::size_t open = text.find('{', code.rest); open != std::string_view::npos; open = text.find('{', open + 1)) {
        if (inside(taken, open)) continue;
        const std::size_t close = text.find_first_of("}\n", open + 1);
        if (close == std::string_view::npos || text[close] != '}' || close == open + 1) continue;
        inserts.push_back({open + 1, close});
        single.push_back({open, close + 1});
        open = close;
    }
    std::vector<plugin::CodeString> out;
    for (const ByteRange script : scripts) {
        for (auto& found : plugin::script_strings(text.substr(script.start, script.length()))) {
            found.content = {found.content.start + script.start, found.content.end + script.start};
            out.push_back(std::move(found));
        }
    }
    for (const ByteRange expression : code.expressions) {
        const auto tokens = js::tokenize(text.substr(expression.start, expression.length()));
        for (auto& found : expression_strings(text, expression, tokens)) out.push_back(std::move(found));
    }
    for (const ByteRange insert : inserts) {
        const auto tokens = js::tokenize(text.substr(insert.start, insert.length()));
        auto strings = expression_strings(text, insert, tokens);
        mark_passage_arguments(text, insert, tokens, strings);
        for (auto& found : strings) out.push_back(std::move(found));
    }
    // The HTML of the text that is none of these.
    taken.insert(taken.end(), single.begin(), single.end());
    for (auto& found : plugin::event_handler_strings(plugin::start_tags(text, plugin::outside(taken, text.size())))) {
        out.push_back(std::move(found));
    }
    // Sections and blocks may overlap: each string once, in text order.
    plugin::order_once(out);
    return out;
}

}  // namespace tolm_formats::chapbook
