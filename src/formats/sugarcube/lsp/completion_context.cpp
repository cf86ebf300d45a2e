#include "formats/sugarcube/lsp/completion_context.hpp"

#include <algorithm>
#include <vector>

#include "core/document.hpp"
#include "core/text.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/lsp/char_rules.hpp"
#include "formats/sugarcube/lsp/completion_items.hpp"
#include "formats/sugarcube/lsp/cursor.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/parser/link_parser.hpp"
#include "formats/sugarcube/parser/script_language.hpp"

namespace tolm_formats::sugarcube {

namespace {

namespace cc = types::completion_context;
using lsp::all_chars;
using lsp::is_alphanumeric;
using lsp::is_identifier_char;
using plugin::SemanticTokenType;
using Items = std::vector<FormatCompletionItem>;

bool is_passage_partial(std::string_view text) {
    return all_chars(text, [](char32_t c) { return is_alphanumeric(c) || c == U' ' || c == U'-' || c == U'_'; });
}

// A link target typed before the cursor, and the form of link naming it.
struct TypedTarget {
    std::string_view typed;
    plugin::WrittenLink form;
};

bool is_macro_partial(std::string_view text) {
    return all_chars(text, [](char32_t c) { return is_alphanumeric(c) || c == U'-' || c == U'_'; });
}

// Whether the arguments of the macro `name` are JavaScript code (those of
// <<for>> are, around its "range").
bool in_code(const std::string& name) {
    return name == "for" || macros::classifiers::inline_js_macro_names().contains(name);
}

bool is_identifier_text(std::string_view text) {
    return all_chars(text, [](char32_t c) { return is_identifier_char(c); });
}

// Whether the "_" at `pos` of `prefix` goes on with the name before it
// ("$menu_", "percent_stat", "$_this") rather than opening a temporary
// variable.
bool underscore_continues_name(std::string_view prefix, std::size_t pos) {
    return pos > 0 && (is_identifier_char(static_cast<unsigned char>(prefix[pos - 1])) || prefix[pos - 1] == '$');
}

std::string_view token_text(std::string_view text, std::size_t start, std::size_t length) {
    if (start >= text.size()) return {};
    return text.substr(start, std::min(length, text.size() - start));
}

std::string trimmed(std::string_view s) { return std::string(tolm_core::text::trim(s)); }

// The rest of a passage argument after the cursor (`after`, the text from
// the cursor on), which an item writes over: in quotes, all up to the
// closing quote on the line; bare, the rest of the word.
std::string_view argument_rest(std::string_view after, std::optional<char> quote) {
    const std::string_view line = line_of(after);
    if (quote) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
            } else if (line[i] == *quote) {
                const std::string_view rest = line.substr(0, i);
                if (rest.find(">>") == std::string_view::npos && rest.find("<<") == std::string_view::npos) return rest;
                break;
            }
        }
        return line.substr(0, name_word_length(line));
    }
    // SugarCube reads a bareword up to the next blank.
    std::size_t i = 0;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && !line.substr(i).starts_with(">>")) ++i;
    return line.substr(0, i);
}

// Whether the cursor, after `inner` (link markup given to a macro, from
// its first "[" up to the cursor), stands after one of the markup's parts
// ("[[Cellar]" of "[[Cellar]]", a setter closed), where nothing but the
// markup's own brackets go: not in its text or target, nor in a setter
// ("[[Go|Cellar][$gold to 1]]"), whose code takes variables.
bool after_link_component(std::string_view inner) {
    const std::size_t close = inner.find(']');
    if (close == std::string_view::npos) return false;
    if (!inner.substr(close).starts_with("][")) return true;
    int depth = 0;
    for (std::size_t i = close + 1; i < inner.size(); ++i) {
        if (inner[i] == '[') ++depth;
        if (inner[i] == ']' && --depth == 0) return true;
    }
    return false;
}

// A blank between the words of code.
bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Whether the word from `start` to `end` of the code `text` is an object
// literal's key: a ":" follows it (blanks between) and a "{" or "," comes
// before it.
bool is_object_key(std::string_view text, std::size_t start, std::size_t end) {
    while (end < text.size() && blank(text[end])) ++end;
    if (end >= text.size() || text[end] != ':' || text.substr(end).starts_with("::")) return false;
    while (start > 0 && blank(text[start - 1])) --start;
    return start > 0 && (text[start - 1] == '{' || text[start - 1] == ',');
}

// Whether the word starting at `start` of the code `text` (a call's
// arguments from `from` on) is an object literal's key being typed: right
// after the "{" of a literal open there or one of its ",", where nothing
// but a key goes ("{na", "{a: 1, na"). A block's brace ("=> {", ") {")
// opens no literal.
bool typing_object_key(std::string_view text, std::size_t from, std::size_t start) {
    std::size_t before = start;
    while (before > from && blank(text[before - 1])) --before;
    if (before <= from || (text[before - 1] != '{' && text[before - 1] != ',')) return false;
    std::vector<std::size_t> open;
    for (std::size_t i = from; i < start; ++i) {
        const char ch = text[i];
        if (ch == '"' || ch == '\'' || ch == '`') {
            std::size_t j = i + 1;
            while (j < start && text[j] != ch) j += text[j] == '\\' ? 2 : 1;
            if (j >= start) return false;
            i = j;
        } else if (ch == '/' && i + 1 < start && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos || close + 2 > start) return false;
            i = close + 1;
        } else if (ch == '(' || ch == '[' || ch == '{') {
            open.push_back(i);
        } else if ((ch == ')' || ch == ']' || ch == '}') && !open.empty()) {
            open.pop_back();
        }
    }
    if (open.empty() || text[open.back()] != '{') return false;
    std::size_t brace = open.back();
    while (brace > from && blank(text[brace - 1])) --brace;
    return !(brace > from && (text[brace - 1] == ')' || text.substr(0, brace).ends_with("=>")));
}

// The state shared by both operations: the request and the cursor's offset and prefix.
struct Cursor {
    const registries::SugarCubeRegistry& registry;
    const CompletionRequest& req;
    std::size_t offset;
    std::string_view prefix;

    Cursor(const registries::SugarCubeRegistry& r, const CompletionRequest& q)
        : registry(r),
          req(q),
          offset(static_cast<std::size_t>(line_char_to_byte_offset(q.text, q.line, q.character))),
          prefix(line_prefix(q.text, q.line, q.character)) {}

    const tolm_core::document::Document* document() const { return req.workspace.get_document(req.uri); }

    // The passage name typed before the cursor is `typed`: in a link that
    // names it in the form `link` (which may still need its "]]" or go on
    // after the cursor) or in a macro argument, a string argument when
    // `quote` opens it.
    NameAtCursor name_at(std::string_view typed, std::optional<plugin::WrittenLink> link,
                         std::optional<char> quote = std::nullopt) const {
        const std::string_view after = req.text.substr(std::min(offset, req.text.size()));
        if (!link) {
            std::string_view following = argument_rest(after, quote);
            // Right before an argument, the name replaces it whole.
            if (const auto place = argument_place(); !quote && place && place->arg && place->arg->start == place->at) {
                following = place->line.substr(place->at, place->arg->end - place->at);
            }
            return {req.line, req.character, typed, {}, following, quote, std::nullopt, req.link_reader};
        }
        const LinkEnd end = link_end(after);
        // "[[Cel<-Go]]": the target comes before the link's text.
        if (*link == plugin::WrittenLink::Simple && after.substr(end.following.size()).starts_with("<-")) {
            link = plugin::WrittenLink::Back;
        }
        return {req.line, req.character, typed, end.closing, end.following, quote, link, req.link_reader};
    }

    // The quote that opens a string argument at the file offset `start`.
    std::optional<char> quote_at(std::size_t start) const {
        if (start >= req.text.size() || (req.text[start] != '"' && req.text[start] != '\'')) return std::nullopt;
        return req.text[start];
    }

    // The part of a passage name before the cursor when the name's markup
    // starts at the file offset `start`: without an opening quote or "[[".
    std::string_view typed_from(std::size_t start) const {
        if (start > offset || offset > req.text.size()) return {};
        std::string_view typed = req.text.substr(start, offset - start);
        if (typed.starts_with("[[")) typed.remove_prefix(2);
        else if (typed.starts_with('"') || typed.starts_with('\'')) typed.remove_prefix(1);
        return typed;
    }

    // The text after the cursor on its line.
    std::string_view after() const { return line_of(req.text.substr(std::min(offset, req.text.size()))); }
    // The cursor's line, and the cursor's place in it.
    std::string_view line() const {
        const std::size_t start = std::min(offset, req.text.size()) - std::min(prefix.size(), offset);
        return req.text.substr(start, prefix.size() + after().size());
    }

    // Where the cursor stands among the arguments of the macro call on its
    // line that holds it: the argument that holds the cursor or starts at
    // it, offsets in the line. None when the cursor is in no call's
    // arguments (its name included).
    struct ArgumentPlace {
        MacroCallOnLine call;
        std::string_view line;
        std::size_t at = 0;
        std::optional<MacroArgument> arg;
        // Whether the cursor is in a string or comment of JavaScript code.
        bool in_code_string = false;
    };
    // The macro call the cursor is in (its name or arguments), read in the
    // text around the cursor that holds it: the cursor's line, widened to
    // the whole call where SugarCube's lookahead reads its arguments over
    // lines. `at` is the cursor's place in `text`.
    struct CallHere {
        std::string_view text;
        std::size_t at = 0;
        std::optional<MacroCallOnLine> call;
    };
    CallHere call_here() const {
        const std::string_view line_text = line();
        const std::size_t at = prefix.size();
        if (auto call = macro_call_at(line_text, at)) return {line_text, at, std::move(call)};
        const std::string_view text = req.text;
        const std::size_t line_start = static_cast<std::size_t>(line_text.data() - text.data());
        const std::size_t cursor = line_start + at;
        const std::size_t passage_start = line_start == 0 ? 0 : text.rfind("\n::", line_start - 1);
        const std::size_t passage_end = std::min(text.find("\n::", cursor), text.size());
        // The nearest "<<" before the cursor that opens a call: the cursor
        // is in it when its ">>" comes after the cursor.
        std::size_t open = cursor;
        for (int candidates = 0; candidates < 64 && open >= 2; ++candidates) {
            open = text.rfind("<<", open - 2);
            if (open == std::string_view::npos || (passage_start != std::string_view::npos && open < passage_start)) {
                break;
            }
            const std::size_t name_end = macro_name_end(text, open);
            if (name_end == std::string_view::npos || name_end > passage_end) continue;
            const std::size_t close = macro_call_close(text.substr(name_end, passage_end - name_end));
            if (close == std::string_view::npos) continue;
            if (name_end + close < cursor) break;
            const std::size_t end = std::max(line_start + line_text.size(), name_end + close + 2);
            const std::string_view window = text.substr(open, end - open);
            return {window, cursor - open, macro_call_at(window, cursor - open)};
        }
        return {line_text, at, std::nullopt};
    }

    // The place in a call written inside the string argument that holds
    // the cursor ("<<link 'Go <<set $x to|'>>"), markup SugarCube runs
    // as a call of its own; none where the cursor is in no such call.
    std::optional<ArgumentPlace> place_in_string_call(const ArgumentPlace& outer) const {
        if (!outer.arg || outer.arg->kind != MacroArgument::Kind::String || outer.arg->start >= outer.at) {
            return std::nullopt;
        }
        const std::size_t content = outer.arg->start + 1;
        const std::size_t end = outer.arg->closed ? outer.arg->end - 1 : outer.arg->end;
        if (outer.at > end) return std::nullopt;
        const std::string_view text = outer.line.substr(content, end - content);
        const std::size_t at = outer.at - content;
        auto call = macro_call_at(text, at);
        if (!call) return std::nullopt;
        return argument_place(CallHere{text, at, std::move(call)});
    }

    std::optional<ArgumentPlace> argument_place() const { return argument_place(call_here()); }
    std::optional<ArgumentPlace> argument_place(const CallHere& here) const {
        const auto& [text, at, call] = here;
        if (!call || at <= call->args_start) return std::nullopt;
        ArgumentPlace place{*call, text, at, std::nullopt, false};
        const std::string_view args = text.substr(call->args_start, call->args_end - call->args_start);
        for (auto arg : lex_macro_arguments(args)) {
            arg.start += call->args_start;
            arg.end += call->args_start;
            if (arg.start <= at && at <= arg.end) {
                place.arg = arg;
                break;
            }
        }
        // <<case>> compares its values as written: a string there is no markup either.
        if (in_code(call->name) || call->name == "case") {
            place.in_code_string = ends_inside_js_string(text.substr(call->args_start, at - call->args_start));
        }
        return place;
    }

    // The word under the cursor that an item from the default list writes
    // over: the identifier characters (and sigils) around the cursor.
    std::pair<std::string_view, std::string_view> word_around() const {
        std::size_t i = prefix.size();
        while (i > 0 && (lsp::is_tag_name_byte(prefix[i - 1]) || prefix[i - 1] == '$' ||
                         static_cast<unsigned char>(prefix[i - 1]) >= 0x80)) {
            --i;
        }
        std::string_view word = prefix.substr(i);
        // "-" joins no variable's name: "$a-$b" is a subtraction.
        if (const std::size_t dash = word.rfind('-'); dash != std::string_view::npos) word.remove_prefix(dash + 1);
        return {word, identifier_rest()};
    }
    // The rest of the variable or property name under the cursor.
    std::string_view identifier_rest() const { return after().substr(0, identifier_length(after())); }

    // The variable under the cursor: what is typed of its name after its
    // sigil, and the rest after the cursor; a cursor just before the sigil
    // has typed nothing, and the item writes the sigil too.
    struct VariableAt {
        std::string_view typed;
        std::string_view following;
        bool with_sigil = false;
    };
    VariableAt variable_at() const {
        std::size_t i = prefix.size();
        while (i > 0 && ((lsp::is_tag_name_byte(prefix[i - 1]) && prefix[i - 1] != '-') || prefix[i - 1] == '$' ||
                         static_cast<unsigned char>(prefix[i - 1]) >= 0x80)) {
            --i;
        }
        const std::string_view word = prefix.substr(i);
        // The sigil starts the word: what follows it is typed.
        if (!word.empty() && (word.front() == '$' || word.front() == '_')) return {word.substr(1), identifier_rest()};
        const std::string_view rest = after();
        if (word.empty() && (rest.starts_with('$') || rest.starts_with('_'))) {
            return {{}, rest.substr(0, 1 + identifier_length(rest.substr(1))), true};
        }
        // No sigil before the cursor: the item writes its own.
        return {word, identifier_rest(), true};
    }

    // Whether the cursor is in a macro's code: after a "<<" on its line
    // that no ">>" closes before it, or in a macro call the parse found.
    bool in_macro_code() const {
        const std::size_t open = prefix.rfind("<<");
        if (open != std::string_view::npos && prefix.find(">>", open) == std::string_view::npos) return true;
        const auto* doc = document();
        if (!doc) return false;
        for (const auto& passage : doc->passages) {
            for (const auto& m : passage.macro_invocations) {
                const std::size_t start = passage.base_offset + m.span.start;
                const std::size_t end = passage.base_offset + m.span.end;
                if (start < offset && offset < end) return true;
            }
        }
        return false;
    }

    // Whether the prefix's byte `pos` follows a dot in a macro's code:
    // SugarCube reads "setup.$gold" there as a property of `setup`, not as
    // a variable (its desugaring parts no word at a dot).
    bool after_dot_in_code(std::size_t pos) const { return pos > 0 && prefix[pos - 1] == '.' && in_macro_code(); }

    // Whether the word before the cursor follows a dot in a macro's code.
    bool word_after_dot_in_code() const {
        std::size_t i = prefix.size();
        while (i > 0 && (lsp::is_tag_name_byte(prefix[i - 1]) || prefix[i - 1] == '$' ||
                         static_cast<unsigned char>(prefix[i - 1]) >= 0x80)) {
            --i;
        }
        return after_dot_in_code(i);
    }

    std::optional<std::string> path_before_dot() const {
        return find_variable_path_before_dot(req.workspace, req.uri, req.text, offset, prefix,
                                             registry.variable_tree);
    }

    // The first variable operation of the document that holds the offset, with its passage.
    std::optional<std::pair<const tolm_core::passage::VarOp*, const tolm_core::passage::Passage*>> var_op_at() const {
        const auto* doc = document();
        if (!doc) return std::nullopt;
        for (const auto& passage : doc->passages) {
            for (const auto& op : passage.var_ops) {
                if (passage.base_offset + op.span.start <= offset && offset < passage.base_offset + op.span.end) {
                    return std::pair{&op, &passage};
                }
            }
        }
        return std::nullopt;
    }

    // Whether the cursor is in the body of a <<script>> that runs no
    // TwineScript: there `$` and `_` start no story or temporary variable.
    bool in_script_without_variables() const {
        const auto* doc = document();
        if (!doc) return false;
        const std::string_view text = req.text;
        for (const auto& passage : doc->passages) {
            const std::size_t base = passage.base_offset;
            if (offset < base + passage.span.start || offset > base + passage.span.end) continue;
            // The last opening tag of a <<script>> before the cursor.
            const tolm_core::passage::MacroInvocation* script = nullptr;
            for (const auto& m : passage.macro_invocations) {
                if (base + m.span.end > offset) continue;
                if (m.name == "script" && m.has_body && (!script || m.span.start > script->span.start)) script = &m;
            }
            if (!script || base + script->span.end > text.size() || script->span.end < script->name_span.end + 2) {
                return false;
            }
            const std::size_t open_end = base + script->span.end;
            const std::string_view before = text.substr(open_end, offset - open_end);
            if (before.find("<</script>>") != std::string_view::npos ||
                before.find("<</ script>>") != std::string_view::npos) {
                return false;
            }
            const std::size_t args_start = base + script->name_span.end;
            const std::string_view args = text.substr(args_start, open_end - 2 - args_start);
            return parser::script_language::language_of(args, req.workspace.format_version()) !=
                   parser::script_language::Language::TwineScript;
        }
        return false;
    }

    // Whether a `$` or `_` typed at the cursor starts a story or temporary
    // variable: not in an attribute value that holds no code, nor in a
    // <<script>> body that runs plain JavaScript.
    bool names_variables() const {
        return !in_text_attribute_value(req.text, offset) && !in_script_without_variables();
    }

    // The macro context of a passage-reference token under the cursor.
    std::pair<std::string, bool> token_macro_context() const {
        if (auto ref = find_macro_arg_ref_at_offset(req.workspace, req.uri, offset)) {
            return {ref->macro_name, ref->macro_has_body};
        }
        return resolve_macro_name_from_offset(prefix);
    }
};

// Typed text after the last "?" that may open a template reference.
std::optional<std::string_view> template_typed(std::string_view prefix) {
    std::size_t pos = prefix.rfind('?');
    if (pos == std::string_view::npos) return std::nullopt;
    if (pos > 0) {
        char before = prefix[pos - 1];
        if ((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') || (before >= '0' && before <= '9') ||
            before == '_') {
            return std::nullopt;
        }
    }
    std::string_view typed = prefix.substr(pos + 1);
    if (!typed.empty() && !is_macro_partial(typed)) return std::nullopt;
    return typed;
}

// The passage names that complete a passage argument typed before the cursor.
void complete_typed_argument(const Cursor& c, const TypedPassageArgument& arg, Items& out) {
    build_passage_name_completions(out, c.req.workspace, arg.typed, std::pair{arg.macro_name, arg.has_body},
                                   c.name_at(arg.typed, std::nullopt, arg.quote));
}

Items complete_quote(const Cursor& c) {
    MacroContext context;
    std::optional<char> quote = '"';
    if (auto ref = find_macro_arg_ref_at_offset(c.req.workspace, c.req.uri, c.offset)) {
        context = std::pair{ref->macro_name, ref->macro_has_body};
        quote = c.quote_at(ref->span.start);
    } else if (auto arg = passage_argument_typed(c.prefix); arg && arg->quote) {
        Items out;
        complete_typed_argument(c, *arg, out);
        return out;
    } else {
        return {};
    }
    Items out;
    const std::string typed = extract_partial_in_quote(c.prefix);
    build_passage_name_completions(out, c.req.workspace, typed, context, c.name_at(typed, std::nullopt, quote));
    return out;
}

Items complete_angle(const Cursor& c) {
    Items out;
    const auto& r = c.req;
    if (c.prefix.size() >= 3 && c.prefix.ends_with("<</")) {
        build_close_tag_completions(out, c.registry, "", r.line, r.character, r.text, c.offset,
                                    r.workspace.format_version());
    } else if (c.prefix.size() >= 2 && c.prefix.ends_with("<<")) {
        build_macro_completions(out, c.registry, "", r.line, r.character, r.text, c.offset,
                                r.workspace.format_version());
    } else if (std::size_t pos = c.prefix.rfind("<<"); pos != std::string_view::npos) {
        std::string_view typed = c.prefix.substr(pos + 2);
        if (is_macro_partial(typed)) {
            build_macro_completions(out, c.registry, typed, r.line, r.character, r.text, c.offset,
                                    r.workspace.format_version());
        }
    }
    return out;
}

// The target of a link typed up to the cursor, `rest` being its markup
// after the "[[", split as SugarCube splits a link; none when the cursor is
// in the link's text or the target typed is no passage name's beginning.
std::optional<TypedTarget> typed_link_target(std::string_view rest, bool closed) {
    const auto split = parser::link_parser::parse_link_display_target_with_spans(rest);
    // The target as written up to the cursor: all after the separator.
    const std::size_t text_end = split.display_span ? split.display_span->end : 0;
    std::optional<TypedTarget> target;
    switch (split.form) {
        case ast::LinkMarkupForm::Plain: target = TypedTarget{rest, plugin::WrittenLink::Simple}; break;
        case ast::LinkMarkupForm::Pipe: target = TypedTarget{rest.substr(text_end + 1), plugin::WrittenLink::Pipe}; break;
        case ast::LinkMarkupForm::ArrowRight:
            target = TypedTarget{rest.substr(text_end + 2), plugin::WrittenLink::Arrow};
            break;
        default: return std::nullopt;
    }
    // After a separator, the reader trims the target: white space there stays.
    if (target->form != plugin::WrittenLink::Simple) {
        target->typed.remove_prefix(std::min(target->typed.find_first_not_of(' '), target->typed.size()));
    }
    // A name being typed is a word; in markup that closes after the cursor
    // the target may hold any character ("[[Dark Hall (x‸)]]").
    if (!is_passage_partial(target->typed) && !closed) return std::nullopt;
    return target;
}

// The passage names that complete the link target being typed before the
// cursor, if one is.
bool complete_link_target(const Cursor& c, Items& out) {
    const std::size_t open = c.prefix.rfind("[[");
    if (open == std::string_view::npos) return false;
    const std::string_view rest = c.prefix.substr(open + 2);
    // Markup that closes after the cursor, which is in its target: the
    // text after the cursor shows no separator before the "]]".
    const std::string_view after = c.after();
    const std::size_t close = after.find("]]");
    bool closed = close != std::string_view::npos && rest.find(']') == std::string_view::npos &&
                  rest.find('[') == std::string_view::npos && after.substr(0, close).find('[') == std::string_view::npos;
    // Before a "|" or "->" that follows in the markup the cursor is in the
    // link's text: only a name being typed there is taken for a target.
    if (closed && rest.find('|') == std::string_view::npos && rest.find("->") == std::string_view::npos) {
        const std::string_view inside = after.substr(0, close);
        closed = inside.find('|') == std::string_view::npos && inside.find("->") == std::string_view::npos;
    }
    const auto target = typed_link_target(rest, closed);
    if (!target) return false;
    build_passage_name_completions(out, c.req.workspace, target->typed, std::nullopt,
                                   c.name_at(target->typed, target->form));
    return true;
}

Items complete_bracket(const Cursor& c) {
    Items out;
    complete_link_target(c, out);
    return out;
}

Items complete_template(const Cursor& c) {
    Items out;
    if (auto typed = template_typed(c.prefix)) {
        build_template_completions(out, c.registry, *typed, c.req.line, c.req.character,
                                   c.after().substr(0, name_word_length(c.after())));
    }
    return out;
}

Items default_cascade(const Cursor& c) {
    Items out;
    const auto& r = c.req;
    const std::string_view prefix = c.prefix;
    const auto enclosing_name = find_enclosing_passage_name(r.text, r.line);
    const std::optional<std::string_view> enclosing =
        enclosing_name ? std::optional<std::string_view>(*enclosing_name) : std::nullopt;

    // Inside the quotes of a passage argument being typed, "$" and "_" are
    // characters of the name.
    const auto typed_argument = passage_argument_typed(prefix);
    if (typed_argument && typed_argument->quote && !find_macro_arg_ref_at_offset(r.workspace, r.uri, c.offset)) {
        complete_typed_argument(c, *typed_argument, out);
        return out;
    }
    const auto here = c.call_here();
    const auto place = c.argument_place(here);
    const auto ref_here = find_macro_arg_ref_at_offset(r.workspace, r.uri, c.offset);
    // A string of code is literal text: nothing written there runs.
    if (place && place->in_code_string && !ref_here) return out;
    // Right after a string, an expression or markup, anything written
    // glues to that argument.
    if (place && place->arg && place->arg->closed && place->arg->kind != MacroArgument::Kind::Bareword &&
        place->arg->end == place->at) {
        return out;
    }
    // Right before an argument, an editor that writes over the word before
    // the cursor alone (Neovim) would leave the argument after the item: a
    // second argument.
    if (place && place->arg && place->arg->start == place->at && place->arg->end > place->at) return out;
    const bool variables = c.names_variables();
    // A bare sigil.
    if (variables && !prefix.empty()) {
        const bool continues_name = underscore_continues_name(prefix, prefix.size() - 1);
        const bool sigil =
            prefix.back() == '$' || (prefix.back() == '_' && !prefix.ends_with("::_") && !continues_name);
        if (sigil && c.after_dot_in_code(prefix.size() - 1)) return out;
        // "$(" in code calls jQuery: a name written there is called.
        if (sigil && prefix.back() == '$' && c.after().starts_with('(') && c.in_macro_code()) return out;
        if (sigil) {
            build_variable_completions(out, c.registry, prefix.back() == '_', r.line, r.character, "", enclosing,
                                       c.identifier_rest());
            return out;
        }
    }
    // A variable name being typed.
    for (char sigil : variables ? std::string_view("$_") : std::string_view()) {
        std::size_t pos = prefix.rfind(sigil);
        if (pos == std::string_view::npos) continue;
        if (sigil == '_') {
            // A "_" inside a name ("<<percent_stat") is no sigil; the
            // name's own first character may be.
            while (pos > 0 && (static_cast<unsigned char>(prefix[pos - 1]) >= 0x80 ||
                               is_identifier_char(static_cast<unsigned char>(prefix[pos - 1])))) {
                --pos;
            }
            if (prefix[pos] != '_') continue;
        }
        if (sigil == '_' && pos >= 2 && prefix.substr(pos - 2, 2) == "::") continue;
        // The "_" that starts a word may still go on with a story
        // variable's name ("$_this").
        if (sigil == '_' && underscore_continues_name(prefix, pos)) continue;
        std::string_view rest = prefix.substr(pos + 1);
        if (!rest.empty() && is_identifier_text(rest)) {
            if (c.after_dot_in_code(pos)) return out;
            // The whole name under the cursor ("_my_va" of a temporary
            // whose name holds "_").
            const auto at = c.variable_at();
            build_variable_completions(out, c.registry, sigil == '_', r.line, r.character, at.typed, enclosing,
                                       at.following);
            return out;
        }
    }
    // A property path being typed.
    for (char sigil : variables ? std::string_view("$_") : std::string_view()) {
        std::size_t pos = prefix.rfind(sigil);
        if (pos == std::string_view::npos) continue;
        std::string_view rest = prefix.substr(pos + 1);
        if (!all_chars(rest, [](char32_t ch) { return is_identifier_char(ch) || ch == U'.'; })) continue;
        std::size_t dot = rest.rfind('.');
        if (dot == std::string_view::npos) continue;
        std::string path(prefix.substr(pos, dot + 1));
        std::string_view typed = rest.substr(dot + 1);
        if (!c.registry.variable_tree.kind_at_path_for_passage(path, enclosing)) {
            auto found = c.path_before_dot();
            if (!found) break;
            path = std::move(*found);
        }
        build_variable_dot_completions(out, c.registry, path, r.line, r.character, typed, enclosing,
                                       c.identifier_rest());
        return out;
    }
    // A property of an element being typed ("$inv[0].na", "$hero[0].bag.")
    // takes only the properties the story gives it: no variable goes after
    // the dot.
    if (variables) {
        const std::size_t word = property_name_start(prefix);
        if (word >= 1 && prefix[word - 1] == '.' && element_before_dot(prefix.substr(0, word))) {
            if (auto path = find_variable_path_before_dot(r.workspace, r.uri, r.text, c.offset, prefix.substr(0, word),
                                                          c.registry.variable_tree)) {
                build_variable_dot_completions(out, c.registry, *path, r.line, r.character, prefix.substr(word),
                                               enclosing, c.identifier_rest());
            }
            return out;
        }
    }
    // A variable operation under the cursor, written with its sigil, the
    // cursor on its name: the words of "State.variables.gold" are no place
    // for another variable, and in an element's index ("$inv[0]") the
    // cursor is on no name of it.
    auto on_name_with_sigil = [&](const auto& hit) {
        const std::size_t start = hit.second->base_offset + hit.first->span.start;
        return start < r.text.size() && (r.text[start] == '$' || r.text[start] == '_') &&
               c.offset <= start + hit.first->name.size();
    };
    if (auto hit = c.var_op_at(); hit && on_name_with_sigil(*hit)) {
        const auto& [op, passage] = *hit;
        const auto at = c.variable_at();
        build_variable_completions(out, c.registry, op->is_temporary, r.line, r.character, at.typed,
                                   std::string_view(passage->name), at.following, at.with_sigil);
        return out;
    }
    // A passage argument.
    // Inside link markup given to a macro: the link's target.
    if (place && place->arg && place->arg->kind == MacroArgument::Kind::SquareBracket &&
        place->arg->start < place->at) {
        const std::string_view inner = place->line.substr(place->arg->start, place->at - place->arg->start);
        if (complete_link_target(c, out)) return out;
        // In code ("<<set $m to [[1, 2]]>>") "[[" opens an array.
        if (!in_code(place->call.name) && opens_link_or_image(inner) && after_link_component(inner)) return out;
    }
    if (const auto& ref = ref_here) {
        if (c.offset == ref->span.start && ref->span.end > ref->span.start) return out;
        NameAtCursor at = c.name_at(c.typed_from(ref->span.start), std::nullopt, c.quote_at(ref->span.start));
        build_passage_name_completions(out, r.workspace, ref->passage, std::pair{ref->macro_name, ref->macro_has_body},
                                       at);
        return out;
    }
    if (typed_argument) {
        complete_typed_argument(c, *typed_argument, out);
        return out;
    }
    // A link being typed.
    if (complete_link_target(c, out)) return out;
    // A macro being typed (blanks admitted, then trimmed), or a closing tag.
    if (std::size_t open = prefix.rfind("<<"); open != std::string_view::npos) {
        std::string_view rest = prefix.substr(open + 2);
        if (rest.starts_with('/') && is_macro_partial(rest.substr(1))) {
            build_close_tag_completions(out, c.registry, rest.substr(1), r.line, r.character, r.text, c.offset,
                                        r.workspace.format_version());
            return out;
        }
        // Blanks before the name are admitted; after it the cursor is at
        // an argument, where no macro name goes.
        const std::string_view typed = tolm_core::text::trim(rest);
        if (is_passage_partial(rest) && is_macro_partial(typed) && rest.ends_with(typed)) {
            build_macro_completions(out, c.registry, typed, r.line, r.character, r.text, c.offset,
                                    r.workspace.format_version());
            return out;
        }
    }
    // Right before a string, an expression or markup (or a string in
    // code), anything written glues to it.
    if (place) {
        using Kind = MacroArgument::Kind;
        const bool in_string = place->arg && place->arg->kind == Kind::String && place->arg->start < place->at;
        const char next = place->at < place->line.size() ? place->line[place->at] : '\0';
        if (!in_string && (next == '"' || next == '\'' || next == '`' ||
                           (place->arg && place->arg->start == place->at && place->arg->kind != Kind::Bareword))) {
            return out;
        }
    }
    // In a call's name no variable goes ("<<=" is a name): what is not a
    // macro's name there glues to it.
    if (here.call && here.at <= here.call->args_start) return out;
    // In code, an operand written right after another (a call's ")", an
    // index's "]") would stand glued to it; so would one written right
    // before an operator or an opening bracket, with nothing typed.
    // A backquoted expression is code too.
    const bool in_expression = place && place->arg && place->arg->kind == MacroArgument::Kind::Expression &&
                               place->arg->start < place->at;
    if (in_expression &&
        ends_inside_js_string(place->line.substr(place->arg->start + 1, place->at - place->arg->start - 1))) {
        return out;
    }
    if (place && (in_code(place->call.name) || in_expression)) {
        const auto [typed, following] = c.word_around();
        const char next = place->at < place->line.size() ? place->line[place->at] : ' ';
        const bool closes = std::string_view(" \t\r\n)]},;:").find(next) != std::string_view::npos ||
                            place->line.substr(place->at).starts_with(">>");
        if ((!prefix.empty() && std::string_view(")]\"'`").find(prefix.back()) != std::string_view::npos) ||
            (typed.empty() && following.empty() && !closes)) {
            return out;
        }
    }
    // On the name of a function called or of an object whose member
    // follows ("visited|(", "State|.variables"), a variable written in its
    // place would be called or read from instead; in any call's arguments
    // but a string, since a bareword that starts with a sigil is evaluated
    // too.
    bool on_called_name = false;
    if (place && !(place->arg && place->arg->kind == MacroArgument::Kind::String && place->arg->start < place->at)) {
        const auto [typed, following] = c.word_around();
        const std::size_t word_end = place->at + following.size();
        const char after_word = word_end < place->line.size() ? place->line[word_end] : ' ';
        const std::string word = std::string(typed) + std::string(following);
        const bool variable = word.size() > 1 && (word.front() == '$' || word.front() == '_');
        on_called_name = !variable && (after_word == '(' || after_word == '.');
    }
    // The token under the cursor.
    for (const auto& group : r.token_groups) {
        for (const auto& token : group.tokens) {
            const std::size_t start = group.base_offset + token.start;
            if (!(start <= c.offset && c.offset < start + token.length)) continue;
            const std::string_view tt = token_text(r.text, start, token.length);
            switch (token.token_type) {
                case SemanticTokenType::Link:
                    build_passage_name_completions(out, r.workspace, tt, std::nullopt,
                                                   c.name_at(c.typed_from(start), plugin::WrittenLink::Simple));
                    return out;
                case SemanticTokenType::PassageRef:
                    build_passage_name_completions(out, r.workspace, tt, c.token_macro_context(),
                                                   c.name_at(c.typed_from(start), std::nullopt, c.quote_at(start)));
                    return out;
                case SemanticTokenType::Variable: {
                    // "State.variables.gold" names a variable too, but its
                    // words are no place for one.
                    if (!variables || tt.size() < 2 || !(tt.starts_with('$') || tt.starts_with('_'))) break;
                    const bool temporary = tt.starts_with('_');
                    const auto at = c.variable_at();
                    build_variable_completions(out, c.registry, temporary, r.line, r.character, at.typed, enclosing,
                                               at.following, at.with_sigil);
                    return out;
                }
                // On a global object's name its members do not fit: they
                // go after its dot, where a member's name is replaced whole.
                case SemanticTokenType::Namespace: return out;
                case SemanticTokenType::Property: {
                    build_global_property_completions(out,
                                                      find_preceding_namespace_token(r.token_groups, r.text, start));
                    const auto [typed, following] = c.word_around();
                    for (auto& item : out) {
                        item.text_edit = typed_text_edit(*item.insert_text, typed, r.line, r.character, following);
                    }
                    return out;
                }
                default: break;
            }
        }
    }
    // In code, over one of TwineScript's operator words ("to", "is",
    // "and"…) or an object literal's key ("{name: 1}", or one being typed
    // after its "{" or ",") a variable would take the operator's or the
    // key's place; so in a call written inside a string argument, which
    // SugarCube runs as its own.
    const auto over_operator_or_key = [&](const Cursor::ArgumentPlace& p) {
        const auto [typed, following] = c.word_around();
        if (typed.size() > p.at) return false;
        const std::size_t start = p.at - typed.size();
        return js::js_preprocess::is_operator_word(std::string(typed) + std::string(following)) ||
               is_object_key(p.line, start, p.at + following.size()) ||
               typing_object_key(p.line, p.call.args_start, start);
    };
    if (place && (in_code(place->call.name) || in_expression) && over_operator_or_key(*place)) return out;
    if (place) {
        const auto inner = c.place_in_string_call(*place);
        if (inner && in_code(inner->call.name) && over_operator_or_key(*inner)) return out;
    }
    // After "setup." or any "name." in code no story variable goes.
    if (variables && !c.word_after_dot_in_code() && !on_called_name) {
        // Each item writes over the word under the cursor; a macro's bare
        // name fits neither a macro's code nor link markup.
        const auto [typed, following] = c.word_around();
        const std::size_t link_open = prefix.rfind("[[");
        const bool in_link = link_open != std::string_view::npos && prefix.find("]]", link_open) == std::string_view::npos;
        build_default_completions(out, c.registry,
                                  typed_text_edit("", typed, r.line, r.character, following),
                                  !place && !c.in_macro_code() && !in_link);
    }
    return out;
}

types::CompletionContext default_context(const Cursor& c) {
    const auto& r = c.req;
    if (auto hit = c.var_op_at()) return cc::Variable{hit->first->name, hit->first->is_temporary};
    if (const auto* doc = c.document()) {
        for (const auto& passage : doc->passages) {
            for (const auto& link : passage.links) {
                if (!(passage.base_offset + link.span.start <= c.offset &&
                      c.offset < passage.base_offset + link.span.end)) {
                    continue;
                }
                std::string target = trimmed(link.target);
                if (!target.empty()) return cc::PassageName{std::move(target)};
            }
        }
        for (const auto& passage : doc->passages) {
            const std::size_t base = passage.base_offset;
            auto holds = [&](const tolm_core::ByteRange& span) {
                return base + span.start <= c.offset && c.offset < base + span.end;
            };
            for (const auto& ref : passage.macro_arg_refs) {
                if (holds(ref.span)) return cc::PassageArgument{ref.passage, ref.macro_name, ref.macro_has_body};
                if (holds(ref.macro_name_span)) return cc::MacroName{ref.macro_name};
                if (holds(ref.macro_span)) return cc::InsideMacro{ref.macro_name};
            }
        }
    }
    for (const auto& group : r.token_groups) {
        for (const auto& token : group.tokens) {
            const std::size_t start = group.base_offset + token.start;
            if (!(start <= c.offset && c.offset < start + token.length)) continue;
            const std::string_view tt = token_text(r.text, start, token.length);
            switch (token.token_type) {
                case SemanticTokenType::Link:
                    if (auto t = trimmed(tt); !t.empty()) return cc::PassageName{std::move(t)};
                    break;
                case SemanticTokenType::PassageRef:
                    if (auto t = trimmed(tt); !t.empty()) {
                        auto [macro, has_body] = c.token_macro_context();
                        return cc::PassageArgument{std::move(t), std::move(macro), has_body};
                    }
                    break;
                case SemanticTokenType::Macro: return cc::MacroName{std::string(tt)};
                case SemanticTokenType::Variable: return cc::Variable{std::string(tt), tt.starts_with('_')};
                case SemanticTokenType::Namespace: return cc::GlobalObject{std::string(tt)};
                case SemanticTokenType::Property:
                    return cc::GlobalProperty{find_preceding_namespace_token(r.token_groups, r.text, start),
                                              std::string(tt)};
                default: break;
            }
        }
    }
    if (auto name = find_passage_header_at_position(r.text, r.line)) return cc::PassageHeader{std::move(*name)};
    return cc::None{};
}

}  // namespace

namespace {

Items completions_at(const registries::SugarCubeRegistry& registry, const CompletionRequest& request,
                     const Cursor& c) {
    if (find_passage_header_at_position(request.text, request.line)) return {};
    if (!request.trigger) return default_cascade(c);
    switch (*request.trigger) {
        case '"': return complete_quote(c);
        case '$':
        case '_': {
            Items out;
            if (!c.names_variables()) return out;
            const char sigil = *request.trigger;
            // A "_" after a name's character or a "$" ("$_") goes on with
            // that name.
            if (sigil == '_' && !c.prefix.empty() && underscore_continues_name(c.prefix, c.prefix.size() - 1)) {
                return default_cascade(c);
            }
            const std::size_t at = c.prefix.rfind(sigil);
            if (at != std::string_view::npos && c.after_dot_in_code(at)) return out;
            const auto enclosing = find_enclosing_passage_name(request.text, request.line);
            build_variable_completions(out, registry, sigil == '_', request.line, request.character,
                                       extract_partial_after_sigil(c.prefix, sigil),
                                       enclosing ? std::optional<std::string_view>(*enclosing) : std::nullopt,
                                       c.identifier_rest());
            return out;
        }
        case '.': {
            Items out;
            if (auto path = c.path_before_dot()) {
                const auto enclosing = find_enclosing_passage_name(request.text, request.line);
                build_variable_dot_completions(out, registry, *path, request.line, request.character, "",
                                               enclosing ? std::optional<std::string_view>(*enclosing)
                                                         : std::nullopt,
                                               c.identifier_rest());
            } else if (auto object = find_namespace_before_dot(c.prefix)) {
                build_global_property_completions(out, *object);
                // Over the rest of a member's name after the cursor.
                for (auto& item : out) {
                    item.text_edit =
                        typed_text_edit(*item.insert_text, "", request.line, request.character, c.identifier_rest());
                }
            }
            return out;
        }
        case '<': return complete_angle(c);
        case '[': return complete_bracket(c);
        case '?': return complete_template(c);
        default: return default_cascade(c);
    }
}

}  // namespace

std::vector<types::FormatCompletionItem> provide_completions_impl(const registries::SugarCubeRegistry& registry,
                                                                  const CompletionRequest& request) {
    const Cursor c(registry, request);
    Items items = completions_at(registry, request, c);
    leave_out_names_typed_only_here(items, registry, request.workspace, request.uri, request.text, c.offset);
    return items;
}

types::CompletionContext resolve_completion_context_impl(const registries::SugarCubeRegistry& registry,
                                                         const CompletionRequest& request) {
    const Cursor c(registry, request);
    if (!request.trigger) return default_context(c);
    switch (*request.trigger) {
        case '"':
            if (auto ref = find_macro_arg_ref_at_offset(request.workspace, request.uri, c.offset)) {
                return cc::PassageArgument{ref->passage, ref->macro_name, ref->macro_has_body};
            }
            return detect_passage_in_quote(c.prefix).value_or(cc::None{});
        case '$':
        case '_': {
            const bool temporary = *request.trigger == '_';
            if (auto hit = c.var_op_at()) return cc::Variable{hit->first->name, temporary};
            return cc::Variable{"", temporary};
        }
        case '.':
            if (auto path = c.path_before_dot()) return cc::VariableProperty{std::move(*path)};
            if (auto object = find_namespace_before_dot(c.prefix)) return cc::GlobalProperty{std::move(*object), {}};
            return cc::None{};
        case '<': {
            const std::string_view prefix = c.prefix;
            if (prefix.size() >= 3 && prefix.ends_with("<</")) return cc::CloseTag{""};
            if (prefix.size() >= 2 && prefix.ends_with("<<")) return cc::MacroName{""};
            if (std::size_t pos = prefix.rfind("<<"); pos != std::string_view::npos) {
                std::string_view typed = prefix.substr(pos + 2);
                if (is_macro_partial(typed)) return cc::MacroName{std::string(typed)};
            }
            return cc::MacroName{""};
        }
        case '?':
            if (auto typed = template_typed(c.prefix)) return cc::Template{std::string(*typed)};
            return cc::None{};
        case '[': return cc::PassageName{""};
        default: return default_context(c);
    }
}

std::vector<char> completion_trigger_characters_impl() { return {'$', '_', '<', '[', '.', '"'}; }

}  // namespace tolm_formats::sugarcube
