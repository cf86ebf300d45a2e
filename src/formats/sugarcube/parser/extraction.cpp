#include "formats/sugarcube/parser/extraction.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "core/js/node.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/comment.hpp"
#include "formats/sugarcube/parser/input_macros.hpp"
#include "formats/sugarcube/parser/link_parser.hpp"
#include "formats/sugarcube/parser/predicates.hpp"

namespace tolm_formats::sugarcube::parser::extraction {

using ast::AstNode;
using ast::LinkInfo;
using ast::NodeList;

namespace {

using ast::link_form::kActions;
using ast::link_form::kBack;
using ast::link_form::kGoto;
using ast::link_form::kInclude;
using ast::link_form::kInputBox;
using ast::link_form::kLink;
using ast::link_form::kReturn;

std::optional<std::uint8_t> navigation_form(std::string_view name) {
    using tolm_core::text::equals_ignore_ascii_case;
    struct Entry {
        std::string_view name;
        std::uint8_t form;
    };
    static constexpr Entry kTable[] = {{"goto", kGoto},       {"include", kInclude}, {"link", kLink},
                                       {"button", kLink},     {"actions", kActions}, {"return", kReturn},
                                       {"back", kBack},       {"choice", kLink},     {"textbox", kInputBox},
                                       {"numberbox", kInputBox}};
    for (const auto& e : kTable) {
        if (equals_ignore_ascii_case(name, e.name)) return e.form;
    }
    return std::nullopt;
}

// The value of a quoted argument as written, quotes included: SugarCube
// evaluates it as a JavaScript string ('Hottub \[Event\]' is "Hottub [Event]").
std::string string_value(std::string_view quoted) { return tolm_core::js::decode_string_literal(quoted); }

// Position after the quoted string that opens at `i`: its closing quote, or
// the end of the text. `contents` gets the string's value.
std::size_t read_quoted(std::string_view text, std::size_t i, std::string* contents) {
    const std::size_t end = chars::quoted_end(text, i);
    if (contents) *contents = string_value(text.substr(i, end - i));
    return end;
}

// SugarCube's argument lexer parts arguments at any of its white space,
// line breaks, tabs, U+FEFF and U+180E included.
std::size_t skip_word(std::string_view text, std::size_t i) { return chars::find_argument_space(text, i); }
std::size_t skip_space(std::string_view text, std::size_t i) {
    return chars::skip_space_run(text, i, chars::is_argument_space);
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// The span of `target` trimmed, when `span` holds exactly the target's text.
std::optional<ast::ByteSpan> trimmed_target_span(const std::string& target, ast::ByteSpan span) {
    if (span.end < span.start || span.end - span.start != target.size()) return std::nullopt;
    const auto r = tolm_core::text::trimmed_range(target, target);
    return ast::ByteSpan{span.start + r.start, span.start + r.end};
}

bool is_plain_name(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!chars::is_ident_char(c)) return false;
    }
    return true;
}

bool is_dynamic_target(std::string_view target) {
    return !target.empty() && (target.front() == '$' || target.front() == '_' || target.front() == '`');
}

// The link markup arguments of a macro ("[[...]]", "[img[...]]"), read from
// its comment-stripped argument text as SugarCube's argument lexer splits
// it: quoted strings and backquoted expressions are skipped whole. Link
// markup that SugarCube's link lexer rejects makes the macro fail: it links
// nowhere.
std::vector<AstNode::Link> link_markup_args(const AstNode::Macro& m, std::string_view args) {
    std::vector<AstNode::Link> out;
    const std::size_t base = ast::arguments_start(m);
    std::size_t i = 0;
    while (i < args.size()) {
        const char c = args[i];
        if (is_quote(c) || c == '`') {
            std::size_t j = i + 1;
            while (j < args.size() && args[j] != c) j += args[j] == '\\' ? 2 : 1;
            i = j + 1;
        } else if (args.substr(i, 2) == "[[") {
            if (link_parser::read_link_markup(args, i + 2).fault != link_parser::LinkMarkupFault::None) return {};
            std::size_t p = i + 2;
            out.push_back(link_parser::parse_link(args, p, base, i));
            i = p;
        } else if (tolm_core::text::equals_ignore_ascii_case(args.substr(i, 5), "[img[")) {
            std::size_t p = i + 5;
            out.push_back(link_parser::parse_image_link(args, p, base, i));
            i = p;
        } else {
            ++i;
        }
    }
    return out;
}

// A backquoted expression is one argument, computed while the story runs:
// the quotes and brackets inside it start no string argument and no link
// markup, and are hidden (the length kept). A backquote inside a quoted
// string is a character of the string, as SugarCube's argument lexer reads
// it (`<<goto "A`B">>` names the passage A`B).
std::string without_quotes_in_backquotes(std::string text) {
    bool inside = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && inside) {
            ++i;
        } else if (text[i] == '`') {
            inside = !inside;
        } else if (inside && (is_quote(text[i]) || text[i] == '[')) {
            text[i] = '\x01';
        } else if (is_quote(text[i])) {
            i = chars::quoted_end(text, i) - 1;
        }
    }
    return text;
}

// Whether link or image markup opens the text.
bool is_markup_argument(std::string_view arg) {
    return arg.starts_with("[[") || tolm_core::text::equals_ignore_ascii_case(arg.substr(0, 5), "[img[");
}

}  // namespace

std::vector<std::string_view> split_arguments(std::string_view args) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while ((i = skip_space(args, i)) < args.size()) {
        const char c = args[i];
        std::size_t end = i + 1;
        if (is_quote(c) || c == '`') {
            end = chars::quoted_end(args, i);
        } else if (is_markup_argument(args.substr(i))) {
            const std::size_t close = args.find("]]", i);
            end = close == std::string_view::npos ? args.size() : close + 2;
        } else {
            end = skip_word(args, end);
        }
        out.push_back(args.substr(i, end - i));
        i = end;
    }
    return out;
}

namespace {

// The passage one argument names as SugarCube reads it: a quoted string's
// value, a variable's value (dynamic) or a plain word; none for an
// expression or anything else.
struct ArgumentTarget {
    std::string target;
    bool dynamic = false;
};
std::optional<ArgumentTarget> argument_target(std::string_view arg) {
    if (arg.empty()) return std::nullopt;
    if (arg.front() == '`') {
        if (auto literal = backquoted_string(arg)) return ArgumentTarget{std::move(literal->value), false};
        return std::nullopt;
    }
    if (is_quote(arg.front())) {
        ArgumentTarget out;
        read_quoted(arg, 0, &out.target);
        return out;
    }
    if (arg.front() == '$' || arg.front() == '_') return ArgumentTarget{std::string(arg), true};
    if (is_plain_name(arg)) return ArgumentTarget{std::string(arg), false};
    return std::nullopt;
}

// <<textbox>> and <<numberbox>> go to their third argument on Enter, unless
// that is the autofocus keyword given as the last of three; a call that
// its handler refuses makes no input box, and goes nowhere.
void input_box_link(const AstNode::Macro& m, const std::string& stripped, std::vector<LinkInfo>& out) {
    if (const auto call = input_macros::read_call(m); call && !call->accepted) return;
    const std::vector<std::string_view> args = split_arguments(stripped);
    if (args.size() < 3 || (args.size() == 3 && args[2] == "autofocus")) return;
    const std::string_view arg = args[2];
    LinkInfo info;
    info.span = m.open_span;
    info.form = kInputBox;
    if (is_quote(arg.front())) {
        if (arg.size() < 2 || arg.back() != arg.front()) return;
        info.target = string_value(arg);
    } else if (arg.starts_with("[[")) {
        // Link markup gives its target; the markup arguments before it count.
        const auto is_markup = [](std::string_view a) { return a.starts_with("[["); };
        const auto index = static_cast<std::size_t>(std::count_if(args.begin(), args.begin() + 2, is_markup));
        const std::vector<AstNode::Link> markup = link_markup_args(m, stripped);
        if (index >= markup.size()) return;
        info.target = markup[index].target;
        info.target_span = markup[index].target_span;
    } else if (arg.front() == '$' || arg.front() == '_' || is_plain_name(arg)) {
        // Barewords are texts, but for numbers and the literal names.
        static constexpr std::string_view kLiterals[] = {"true", "false", "null", "undefined", "NaN"};
        if (std::all_of(arg.begin(), arg.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::find(std::begin(kLiterals), std::end(kLiterals), arg) != std::end(kLiterals)) {
            return;
        }
        info.target = std::string(arg);
        info.is_dynamic = is_dynamic_target(arg) ? 1 : 0;
    } else {
        return;
    }
    if (tolm_core::text::trim(info.target).empty()) return;
    out.push_back(std::move(info));
}

// A macro's argument text as its argument lexer reads it: comments blanked
// and the quotes inside backquoted expressions hidden, the length kept.
std::string argument_text(const AstNode::Macro& m) {
    return without_quotes_in_backquotes(comment::strip_comments(m.args));
}

void navigation_links(const AstNode::Macro& m, std::uint8_t form, std::vector<LinkInfo>& out) {
    const std::string stripped = argument_text(m);
    if (form == kInputBox) {
        input_box_link(m, stripped, out);
        return;
    }
    const std::vector<std::string> strings = extract_string_args(stripped);
    // The arguments as written: the hidden text of a backquoted expression
    // shown again.
    const std::string written = comment::strip_comments(m.args);
    std::vector<std::string_view> args = split_arguments(stripped);
    for (auto& arg : args) {
        arg = std::string_view(written).substr(static_cast<std::size_t>(arg.data() - stripped.data()), arg.size());
    }
    const bool choice = tolm_core::text::equals_ignore_ascii_case(m.name, "choice");
    auto add = [&](std::string target, std::optional<std::string> label, bool dynamic,
                   std::optional<ast::ByteSpan> target_span = std::nullopt) {
        LinkInfo info;
        info.target = std::move(target);
        info.label = std::move(label);
        info.span = m.open_span;
        info.is_dynamic = dynamic ? 1 : 0;
        info.form = form;
        info.target_span = target_span;
        out.push_back(std::move(info));
    };

    // Link markup as an argument names its target as it does in the text;
    // a quoted target is the name inside the quotes.
    const std::vector<AstNode::Link> markup = link_markup_args(m, stripped);
    const auto add_markup = [&](const AstNode::Link& link) {
        std::string target = link.target;
        ast::ByteSpan span = link.target_span;
        if (target.size() >= 2 && is_quote(target.front()) && target.back() == target.front()) {
            target = target.substr(1, target.size() - 2);
            span = ast::ByteSpan{span.start + 1, span.end - 1};
        }
        if (target.empty()) return false;
        const bool dynamic = is_dynamic_target(target);
        add(target, link.display ? link.display : (form == kActions ? std::optional<std::string>(target) : std::nullopt),
            dynamic, span);
        return true;
    };

    if (form == kActions) {
        // Every argument names a passage, which is its link's text too; link
        // markup that SugarCube rejects makes the macro fail.
        const std::size_t base = ast::arguments_start(m);
        std::vector<const AstNode::Link*> markup_of(args.size(), nullptr);
        for (std::size_t a = 0; a < args.size(); ++a) {
            if (!is_markup_argument(args[a])) continue;
            const std::size_t at = base + static_cast<std::size_t>(args[a].data() - written.data());
            const auto link = std::find_if(markup.begin(), markup.end(),
                                           [&](const AstNode::Link& l) { return l.span.start == at; });
            if (link == markup.end()) return;
            markup_of[a] = &*link;
        }
        for (std::size_t a = 0; a < args.size(); ++a) {
            if (markup_of[a]) {
                add_markup(*markup_of[a]);
            } else if (auto named = argument_target(args[a])) {
                add(named->target, named->target, named->dynamic);
            }
        }
        return;
    }
    for (const auto& link : markup) {
        if (add_markup(link)) return;
    }
    if (!markup.empty()) return;

    if (form == kGoto || form == kInclude) {
        // The first argument names the passage; those after it are not read
        // for one ("<<goto $next + 'Room'>>" goes where $next says).
        if (args.empty()) return;
        if (auto named = argument_target(args.front())) add(std::move(named->target), std::nullopt, named->dynamic);
        return;
    }
    // The passage is the second argument when it is a string, or a
    // backquoted expression that is one (SugarCube evaluates it to that
    // text): the text before it may be any expression ("<<link $label
    // 'Room'>>", "<<link `'Trust ' + $friend` 'Beta'>>").
    if (!choice && args.size() >= 2) {
        if (auto named = argument_target(args[1]); named && !named->dynamic && !is_plain_name(args[1])) {
            std::string label(args[0]);
            if (is_quote(args[0].front())) {
                read_quoted(args[0], 0, &label);
            } else if (auto literal = backquoted_string(args[0])) {
                label = std::move(literal->value);
            }
            add(std::move(named->target), std::move(label), false);
            return;
        }
    }
    if (!strings.empty()) {
        if (choice) {
            add(strings[0], strings.size() >= 2 ? std::optional<std::string>(strings[1]) : std::nullopt, false);
        } else {
            // The passage is the second argument when it is a string (a
            // string after an expression there is not it); the text before
            // it may be a variable ("<<link $label 'Room'>>").
            if (form == kLink) {
                const auto bare = extract_bare_args_after_strings(stripped, 1);
                if (bare.empty()) {
                    add("", strings[0], true);
                } else {
                    add(bare.front(), strings[0], is_dynamic_target(bare.front()));
                }
            } else {
                add("", strings[0], true);
            }
        }
        return;
    }
    // The arguments without the white space around them.
    const std::string_view trimmed =
        args.empty() ? std::string_view()
                     : std::string_view(args.front().data(),
                                        static_cast<std::size_t>(args.back().data() + args.back().size() -
                                                                 args.front().data()));
    // A single word or variable given to link or button alone is its text.
    const bool text_only = form == kLink && !choice && args.size() == 1;
    if (!trimmed.empty() && (trimmed.front() == '$' || trimmed.front() == '_')) {
        if (text_only) {
            add("", std::string(trimmed), true);
        } else {
            add(std::string(trimmed), std::nullopt, true);
        }
    } else if (is_plain_name(trimmed)) {
        if (form == kReturn || form == kBack || text_only) {
            add("", std::string(trimmed), true);
        } else {
            add(std::string(trimmed), std::nullopt, false);
        }
    }
}


}  // namespace

std::optional<BackquotedString> backquoted_string(std::string_view arg) {
    if (arg.size() < 2 || arg.front() != '`' || arg.back() != '`') return std::nullopt;
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t start = 1;
    std::size_t end = arg.size() - 1;
    while (start < end && is_space(arg[start])) ++start;
    while (end > start && is_space(arg[end - 1])) --end;
    if (end - start < 2 || !is_quote(arg[start]) || arg[end - 1] != arg[start]) return std::nullopt;
    // One literal: the first quote no backslash escapes closes it at the end.
    for (std::size_t i = start + 1; i < end; ++i) {
        if (arg[i] == '\\') {
            ++i;
        } else if (arg[i] == '\n' || arg[i] == '\r') {
            return std::nullopt;
        } else if (arg[i] == arg[start]) {
            if (i + 1 != end) return std::nullopt;
            return BackquotedString{{start, end}, string_value(arg.substr(start, end - start))};
        }
    }
    return std::nullopt;
}

std::vector<std::string> extract_string_args(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while ((i = skip_space(text, i)) < text.size()) {
        if (is_quote(text[i])) {
            std::string contents;
            i = read_quoted(text, i, &contents);
            out.push_back(std::move(contents));
        } else {
            i = skip_word(text, i);
        }
    }
    return out;
}

std::vector<std::string> extract_bare_args_after_strings(std::string_view text, std::size_t skip) {
    std::size_t i = 0;
    std::size_t passed = 0;
    while (passed < skip && (i = skip_space(text, i)) < text.size()) {
        if (is_quote(text[i])) {
            i = read_quoted(text, i, nullptr);
            ++passed;
        } else {
            i = skip_word(text, i);
        }
    }
    std::vector<std::string> out;
    while ((i = skip_space(text, i)) < text.size()) {
        if (is_quote(text[i])) {
            i = read_quoted(text, i, nullptr);
        } else {
            const std::size_t end = skip_word(text, i);
            out.emplace_back(text.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

void extract_links_recursive(const NodeList& nodes, std::vector<LinkInfo>& out) {
    // Into every child list: links inside formats, styles, line-start markup
    // and table cells are links too.
    ast::walk_all_nodes(nodes, [&out](const AstNode& node) {
        if (const auto* link = node.get_if<AstNode::Link>()) {
            LinkInfo info;
            info.target = link->target;
            info.label = link->display;
            info.span = link->span;
            info.target_span = trimmed_target_span(link->target, link->target_span);
            info.is_dynamic = !link->target.empty() && (link->target[0] == '$' || link->target[0] == '_');
            info.form = ast::link_form::kMarkup;
            info.may_be_address = link->force_internal ? 0 : 1;
            out.push_back(std::move(info));
        } else if (const auto* m = node.get_if<AstNode::Macro>()) {
            const auto form = navigation_form(m->name);
            if (!form) return;
            const std::size_t before = out.size();
            navigation_links(*m, *form, out);
            if (*form != kReturn && *form != kBack) return;
            // <<back>> and <<return>> leave the passage even when they name
            // neither a passage nor a text.
            if (out.size() == before) {
                LinkInfo info;
                info.span = m->open_span;
                info.is_dynamic = 1;
                info.form = *form;
                out.push_back(std::move(info));
            }
            // Before 2.37 they take one argument at most: given more, they
            // fail and lead nowhere.
            if (split_arguments(argument_text(*m)).size() > 1) {
                for (std::size_t i = before; i < out.size(); ++i) out[i].newer_versions_only = 1;
            }
        }
    });
}

ast::ByteSpan argument_target_span(std::string_view value, ast::ByteSpan span) {
    const std::size_t written = span.length();
    const std::size_t content = span.start + (written > value.size() ? 1 : 0);
    const auto r = tolm_core::text::trimmed_range(value, value);
    if (written >= 2 && written - 2 > value.size()) {
        return {content + r.start, span.end - 1 - (value.size() - r.end)};
    }
    return {content + r.start, content + r.end};
}

std::vector<tolm_core::ByteRange> argument_ranges(std::string_view args) {
    const std::string read = without_quotes_in_backquotes(comment::strip_comments(args));
    std::vector<tolm_core::ByteRange> out;
    for (const std::string_view arg : split_arguments(read)) {
        // The reading keeps every byte where it was written.
        const auto at = static_cast<std::size_t>(arg.data() - read.data());
        out.push_back({at, at + arg.size()});
    }
    return out;
}

std::vector<std::string> macro_arguments(std::string_view args) {
    std::vector<std::string> out;
    for (const auto range : argument_ranges(args)) out.emplace_back(args.substr(range.start, range.length()));
    return out;
}

std::vector<AstNode::Link> macro_link_markup(const AstNode::Macro& m) {
    return link_markup_args(m, argument_text(m));
}

}  // namespace tolm_formats::sugarcube::parser::extraction
