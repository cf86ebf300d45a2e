#include "formats/sugarcube/parser/input_macros.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/js/node.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/extraction.hpp"

namespace tolm_formats::sugarcube::parser::input_macros {

namespace {

using ast::AstNode;
using ast::VarRef;
using Macro = ast::node::Macro;

enum class Kind : std::uint8_t { Textbox, Numberbox, Textarea, Checkbox, Radiobutton, Cycle, Listbox };

struct Handler {
    std::string_view name;
    Kind kind;
    // The arguments the handler requires ("no variable name specified" ...).
    std::size_t required;
};

constexpr Handler kHandlers[] = {
    {"textbox", Kind::Textbox, 2},   {"numberbox", Kind::Numberbox, 2},     {"textarea", Kind::Textarea, 2},
    {"checkbox", Kind::Checkbox, 3}, {"radiobutton", Kind::Radiobutton, 2}, {"cycle", Kind::Cycle, 1},
    {"listbox", Kind::Listbox, 1},
};

// Macro names are case-sensitive in SugarCube.
const Handler* handler_of(std::string_view name) {
    for (const Handler& h : kHandlers) {
        if (h.name == name) return &h;
    }
    return nullptr;
}

bool has_options(Kind kind) { return kind == Kind::Cycle || kind == Kind::Listbox; }

// ---- one argument, as SugarCube's argument parser reads it -----------------

enum class Form : std::uint8_t { String, Bareword, Expression, Markup };

// What an argument holds once parsed, as far as its text tells.
enum class Type : std::uint8_t { Unknown, String, Number, NotANumber, Boolean, Null, Undefined, Object };

struct Arg {
    Form form = Form::Bareword;
    Type type = Type::Unknown;
    std::string value;  // a string's value
    ast::ByteSpan span;
};

// The arguments up to the first one the lexer cannot read; `fault` where
// there is one (SugarCube then fails the whole call).
struct Lexed {
    std::vector<Arg> args;
    bool fault = false;
};

// JavaScript's String.prototype.trim.
std::string_view js_trim(std::string_view s) {
    const std::size_t start = chars::skip_space_run(s, 0, chars::is_js_space);
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        const auto d = tolm_core::text::decode_utf8(s, i);
        i += d.length > 0 ? d.length : 1;
        if (!chars::is_js_space(d.code_point)) end = i;
    }
    return s.substr(start, end - start);
}

bool is_digit(char c) { return chars::is_ascii_digit(c); }

// Whether JavaScript's Number() reads `text` as a number, not NaN: white
// space around a decimal literal (sign, Infinity and exponent allowed) or a
// hexadecimal, octal or binary integer; blank text is 0.
bool is_number_text(std::string_view text) {
    const std::string_view s = js_trim(text);
    const std::size_t n = s.size();
    if (n == 0) return true;
    const auto run = [&](std::size_t i, auto pred) {
        while (i < n && pred(s[i])) ++i;
        return i;
    };
    if (n > 2 && s[0] == '0') {
        const char radix = static_cast<char>(s[1] | 0x20);
        const auto in_radix = [&](char c) {
            if (radix == 'x') return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
            if (radix == 'o') return c >= '0' && c <= '7';
            return c == '0' || c == '1';
        };
        if (radix == 'x' || radix == 'o' || radix == 'b') return run(2, in_radix) == n;
    }
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (s.substr(i) == "Infinity") return true;
    const std::size_t int_end = run(i, is_digit);
    bool digits = int_end > i;
    i = int_end;
    if (i < n && s[i] == '.') {
        const std::size_t frac_end = run(i + 1, is_digit);
        digits = digits || frac_end > i + 1;
        i = frac_end;
    }
    if (!digits) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t exp_end = run(i, is_digit);
        if (exp_end == i) return false;
        i = exp_end;
    }
    return i == n;
}

// SugarCube's variable pattern at the start of a bareword: a sigil, then a
// letter, '_' or '$'.
bool starts_sugarcube_variable(std::string_view s) {
    return s.size() > 1 && (s[0] == '$' || s[0] == '_') &&
           (chars::is_ascii_letter(s[1]) || s[1] == '_' || s[1] == '$');
}

// A bareword's value: a variable's or a settings/setup expression's is the
// story's; null, undefined, true, false and NaN are those values; a number
// is a number and anything else the word as a string.
void read_bareword(std::string_view word, Arg& arg) {
    if (starts_sugarcube_variable(word) || word.starts_with("settings.") || word.starts_with("settings[") ||
        word.starts_with("setup.") || word.starts_with("setup[")) {
        arg.type = Type::Unknown;
    } else if (word == "null") {
        arg.type = Type::Null;
    } else if (word == "undefined") {
        arg.type = Type::Undefined;
    } else if (word == "true" || word == "false") {
        arg.type = Type::Boolean;
    } else if (word == "NaN") {
        arg.type = Type::NotANumber;
    } else if (is_number_text(word)) {
        arg.type = Type::Number;
    } else {
        arg.type = Type::String;
        arg.value = std::string(word);
    }
}

// Whether a quoted argument is closed on its line: SugarCube's lexer fails
// on a string or expression that a line break (escaped or not) or the end
// of the text cuts.
bool closed_quote(std::string_view arg) {
    const char quote = arg[0];
    for (std::size_t i = 1; i < arg.size(); ++i) {
        if (arg[i] == '\\') {
            if (i + 1 >= arg.size() || arg[i + 1] == '\n') return false;
            ++i;
        } else if (arg[i] == '\n') {
            return false;
        } else if (arg[i] == quote) {
            return i + 1 == arg.size();
        }
    }
    return false;
}

// Whether an argument opening with '[' is link or image markup that the
// lexer takes: '[', any run of "<>IiMmGg", '[', closed by "]]" on its line.
bool is_square_bracket_markup(std::string_view arg) {
    std::size_t i = 1;
    while (i < arg.size() && std::string_view("<>IiMmGg").find(arg[i]) != std::string_view::npos) ++i;
    if (i >= arg.size() || arg[i] != '[') return false;
    return arg.size() >= i + 3 && arg.ends_with("]]") && arg.find('\n') == std::string_view::npos;
}

Lexed lex(const Macro& m) {
    Lexed out;
    const std::string_view text = m.args;
    const std::uint64_t base = ast::arguments_start(m);
    for (const std::string_view word : extraction::split_arguments(text)) {
        Arg arg;
        const std::uint64_t start = base + static_cast<std::uint64_t>(word.data() - text.data());
        arg.span = {start, start + word.size()};
        const char c = word.front();
        if (c == '"' || c == '\'' || c == '`') {
            if (!closed_quote(word)) {
                out.fault = true;
                break;
            }
            if (c == '`') {
                arg.form = Form::Expression;
            } else {
                arg.form = Form::String;
                arg.type = Type::String;
                arg.value = tolm_core::js::decode_string_literal(word);
            }
        } else if (c == '[') {
            if (!is_square_bracket_markup(word)) {
                out.fault = true;
                break;
            }
            arg.form = Form::Markup;
            arg.type = Type::Object;
        } else {
            arg.form = Form::Bareword;
            read_bareword(word, arg);
        }
        out.args.push_back(std::move(arg));
    }
    return out;
}

// Whether the parser evaluates the argument, reading the variables in it:
// a variable or settings/setup expression written bare, a backquoted
// expression, link markup (its link and text are evaluated where they are
// no passage name). A quoted string is never evaluated.
bool evaluated(const Arg& arg) {
    switch (arg.form) {
        case Form::Expression:
        case Form::Markup:
            return true;
        case Form::Bareword:
            return arg.type == Type::Unknown;
        case Form::String:
            return false;
    }
    return false;
}

// The argument whose text holds `ref`; none where no argument the lexer
// read does.
const Arg* arg_of(const Lexed& lexed, const VarRef& ref, std::size_t* index = nullptr) {
    for (std::size_t i = 0; i < lexed.args.size(); ++i) {
        const Arg& arg = lexed.args[i];
        if (arg.span.start <= ref.span.start && ref.span.end <= arg.span.end) {
            if (index) *index = i;
            return &arg;
        }
    }
    return nullptr;
}

// Whether the parsed argument equals the string `word` (a keyword).
bool is_word(const Arg& arg, std::string_view word) { return arg.type == Type::String && arg.value == word; }

// Whether Number() of the parsed argument is NaN, where the text tells.
bool is_nan(const Arg& arg) {
    switch (arg.type) {
        case Type::String:
            return !is_number_text(arg.value);
        case Type::NotANumber:
        case Type::Undefined:
        case Type::Object:
            return true;
        default:
            return false;
    }
}

bool is_ident_start(char c) { return chars::is_ascii_letter(c) || c == '_' || c == '$'; }
bool is_ident_part(char c) { return is_ident_start(c) || is_digit(c); }

std::size_t skip_js_space(std::string_view s, std::size_t i) {
    return chars::skip_space_run(s, i, chars::is_js_space);
}

// The position after the "]" that closes the "[" at `i` (strings inside
// skipped); npos when none does.
std::size_t bracket_end(std::string_view s, std::size_t i) {
    int depth = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'' || c == '`') {
            i = chars::quoted_end(s, i);
            continue;
        }
        if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return i + 1;
        }
        ++i;
    }
    return std::string_view::npos;
}

// Whether `name` (trimmed) is a variable SugarCube can assign: State.setVar
// runs the TwineScript `name = value` and does nothing where that is no
// assignment, so only a variable and its member accesses ("$hero.name",
// "$m[0]", "_t[$i].x") take a value.
bool is_assignment_target(std::string_view name) {
    if (!chars::starts_variable(name, 0)) return false;
    std::size_t i = 2;
    while (i < name.size() && is_ident_part(name[i])) ++i;
    while ((i = skip_js_space(name, i)) < name.size()) {
        if (name[i] == '.') {
            i = skip_js_space(name, i + 1);
            if (i >= name.size() || !is_ident_start(name[i])) return false;
            while (i < name.size() && is_ident_part(name[i])) ++i;
        } else if (name[i] == '[') {
            const std::size_t end = bracket_end(name, i);
            if (end == std::string_view::npos || tolm_core::text::is_blank(name.substr(i + 1, end - i - 2))) {
                return false;
            }
            i = end;
        } else {
            return false;
        }
    }
    return true;
}

// The <<option>> and <<optionsfrom>> tags of a <<cycle>> or <<listbox>>, in
// source order. SugarCube finds them anywhere in the body, counting only the
// nesting of a macro of the same name: the tags inside one belong to it.
std::vector<const Macro*> option_tags(const Macro& m) {
    std::vector<const Macro*> out;
    if (!m.body) return out;
    ast::walk_depth_first(
        *m.body,
        [&](const AstNode& node) {
            if (const auto* tag = node.get_if<AstNode::Macro>(); tag && is_option_tag(tag->name)) out.push_back(tag);
        },
        [&](const AstNode& node, auto&& add) {
            if (const auto* inner = node.get_if<AstNode::Macro>(); inner && inner->name == m.name) return;
            ast::for_each_child_list(node, add);
        });
    return out;
}

// What the handler decides before it makes the input.
struct Decision {
    bool accepted = false;
    // The receiver's value, trimmed, where it is a string naming a variable
    // that State.setVar can assign.
    std::optional<std::string> target;
    // The handler reads the receiver's current value.
    bool reads_receiver = false;
};

// A <<cycle>> or <<listbox>>: its keywords and its option tags.
bool options_accepted(const Lexed& lexed, const std::vector<const Macro*>& tags,
                      const std::vector<Lexed>& tag_args, bool& autoselect) {
    if (tags.empty()) return false;  // no options specified
    for (std::size_t i = 1; i < lexed.args.size(); ++i) {
        const Arg& arg = lexed.args[i];
        if (is_word(arg, "autoselect")) {
            autoselect = true;
        } else if (!is_word(arg, "once") && arg.type != Type::Unknown) {
            return false;  // unknown argument
        }
    }
    std::size_t selected = 0;
    for (std::size_t t = 0; t < tags.size(); ++t) {
        if (tags[t]->name == "optionsfrom") {
            if (tags[t]->args.empty()) return false;  // no expression specified
            continue;
        }
        const std::vector<Arg>& args = tag_args[t].args;
        if (args.empty()) return false;  // no arguments specified for <<option>>
        if ((args.size() == 2 && is_word(args[1], "selected")) || (args.size() > 2 && is_word(args[2], "selected"))) {
            // Both autoselect and selected, or a second selected option.
            if (autoselect || ++selected > 1) return false;
        }
    }
    // autoselect picks the option holding the variable's current value.
    autoselect = autoselect && selected == 0;
    return true;
}

Decision decide(const Handler& handler, const Lexed& lexed, const std::vector<const Macro*>& tags,
                const std::vector<Lexed>& tag_args) {
    Decision d;
    const std::vector<Arg>& args = lexed.args;
    if (lexed.fault || std::any_of(tag_args.begin(), tag_args.end(), [](const Lexed& l) { return l.fault; })) {
        return d;
    }
    if (args.size() < handler.required) return d;
    const Arg& receiver = args[0];
    if (receiver.type != Type::String && receiver.type != Type::Unknown) return d;  // not a string
    if (receiver.type == Type::String) {
        const std::string_view name = js_trim(receiver.value);
        if (name.empty() || (name[0] != '$' && name[0] != '_')) return d;  // missing its sigil
        if (is_assignment_target(name)) d.target = std::string(name);
    }
    bool autoselect = false;
    switch (handler.kind) {
        case Kind::Numberbox:
            if (is_nan(args[1])) return d;  // default value is no number
            break;
        case Kind::Checkbox:
            d.reads_receiver = args.size() > 3 && is_word(args[3], "autocheck");
            break;
        case Kind::Radiobutton:
            d.reads_receiver = args.size() > 2 && is_word(args[2], "autocheck");
            break;
        case Kind::Cycle:
        case Kind::Listbox:
            if (!options_accepted(lexed, tags, tag_args, autoselect)) return d;
            d.reads_receiver = autoselect;
            break;
        default:
            break;
    }
    d.accepted = true;
    return d;
}

// The sigil and name a target begins with ("$hero" of "$hero.name").
std::string_view target_variable(std::string_view target) {
    std::size_t i = 2;
    while (i < target.size() && is_ident_part(target[i])) ++i;
    return target.substr(0, i);
}

}  // namespace

std::optional<Call> read_call(const Macro& m) {
    const Handler* handler = handler_of(m.name);
    if (!handler) return std::nullopt;
    Call call;
    // A <<cycle>> or <<listbox>> without its closing tag is an error before
    // any of its arguments is parsed.
    if (has_options(handler->kind) && !m.close_span) return call;

    const Lexed lexed = lex(m);
    std::vector<const Macro*> tags;
    std::vector<Lexed> tag_args;
    if (has_options(handler->kind)) {
        tags = option_tags(m);
        for (const Macro* tag : tags) tag_args.push_back(tag->name == "option" ? lex(*tag) : Lexed{});
    }
    const Decision d = decide(*handler, lexed, tags, tag_args);
    call.accepted = d.accepted;

    // The call's own arguments: the parser evaluates them before the
    // handler runs; the receiver is used only where the handler takes it.
    bool target_seen = false;
    for (const VarRef& ref : m.vars) {
        std::size_t index = 0;
        const Arg* arg = arg_of(lexed, ref, &index);
        if (!arg) continue;
        if (index == 0 && arg->form == Form::String) {
            if (!d.accepted || !d.target) continue;
            if (!target_seen && ref.name == target_variable(*d.target)) {
                target_seen = true;
                if (d.reads_receiver) call.accesses.push_back({&ref, false});
                call.accesses.push_back({&ref, true});
            } else {
                // A variable inside the receiver's brackets ("$m[$i]").
                call.accesses.push_back({&ref, false});
            }
        } else if (evaluated(*arg)) {
            call.accesses.push_back({&ref, false});
        }
    }
    if (lexed.fault) return call;

    // The option tags' arguments are parsed in order until one fails; a
    // <<cycle>> shows each label as markup, where its variables print.
    for (std::size_t t = 0; t < tags.size(); ++t) {
        if (tags[t]->name == "optionsfrom") {
            if (d.accepted) call.options_from.push_back(tags[t]);
            continue;
        }
        for (const VarRef& ref : tags[t]->vars) {
            std::size_t index = 0;
            const Arg* arg = arg_of(tag_args[t], ref, &index);
            if (!arg) continue;
            const bool label = index == 0 && arg->form == Form::String && handler->kind == Kind::Cycle && d.accepted;
            if (evaluated(*arg) || label) call.accesses.push_back({&ref, false});
        }
        if (tag_args[t].fault) break;
    }
    return call;
}

bool writes(const Call& call, const VarRef& ref) {
    return std::any_of(call.accesses.begin(), call.accesses.end(),
                       [&](const Access& a) { return a.is_write && a.ref == &ref; });
}

bool takes_body_apart(const Macro& m) { return (m.name == "cycle" || m.name == "listbox") && m.close_span; }

bool is_option_tag(std::string_view name) { return name == "option" || name == "optionsfrom"; }

}  // namespace tolm_formats::sugarcube::parser::input_macros
