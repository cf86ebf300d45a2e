/*
 * Reads one SugarCube "<<...>>" tag into a tree node and finds where such tags end. parse_macro
 * chooses between the print shorthand, a closing tag and a named macro, asks a TagEnds where the
 * tag ends, and moves the caller's position past what it consumed. A named macro keeps its
 * arguments as text; they are then read again for assignment, widget, capture or loop parts and,
 * when the catalogue knows the name, cut into classified tokens. Scans use indexes into the text,
 * while node spans hold body offsets, larger by `base`.
 */
#include "formats/sugarcube/parser/macro_parser.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/js/node.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/parser/catalogue_access.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/comment.hpp"
#include "formats/sugarcube/parser/extraction.hpp"
#include "formats/sugarcube/parser/variable_scan.hpp"

namespace tolm_formats::sugarcube::parser::macro_parser {

using ast::AssignmentOperator;
using ast::AstNode;
using ast::ByteSpan;
using ast::ForLoopVars;
using ast::StructuredMacroArg;
using ast::VarRef;
using chars::is_ascii_digit;
using chars::is_ident_char;
using chars::is_name_char;
using chars::is_var_start;
namespace text = tolm_core::text;

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_space_tab(char c) { return c == ' ' || c == '\t'; }
bool is_blank_for_into(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Passes spaces only; a tab ends the run here, whereas skip_spaces_tabs takes it too. An index at
// or past the end comes back unchanged, so callers compare the result with the size before they
// read a character.
std::size_t skip_spaces(std::string_view s, std::size_t i) {
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
}

std::size_t skip_spaces_tabs(std::string_view s, std::size_t i) {
    while (i < s.size() && is_space_tab(s[i])) ++i;
    return i;
}

std::size_t skip_run(std::string_view s, std::size_t i, bool (*pred)(char)) {
    while (i < s.size() && pred(s[i])) ++i;
    return i;
}

}  // namespace

namespace {

// Whether a JavaScript line terminator starts at `i`: what `.` does not match.
bool is_line_terminator_at(std::string_view s, std::size_t i) {
    if (s[i] == '\n' || s[i] == '\r') return true;
    // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9, so a third byte must exist
    // before it is compared.
    return s.substr(i, 2) == "\xE2\x80" && i + 2 < s.size() && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9');
}

}  // namespace

// `open` is the index of "<<". After an optional "/", a "=" or "-" is a whole name, otherwise an
// ASCII letter must come first: "<</if>>" at 0 gives 5, while "<<1" and "<< if" give npos.
std::size_t tag_name_end(std::string_view s, std::size_t open) {
    std::size_t i = open + 2;
    if (i < s.size() && s[i] == '/') ++i;
    if (i < s.size() && (s[i] == '=' || s[i] == '-')) return i + 1;
    if (i >= s.size() || !chars::is_ascii_letter(s[i])) return npos;
    return skip_run(s, i, is_name_char);
}

template <typename Test>
std::size_t TagEnds::first_where(Search& last, std::size_t from, Test test) {
    from = std::min(from, text_.size());
    if (last.from <= from && from <= last.at) return last.at;
    std::size_t k = from;
    while (k < text_.size() && !test(k)) ++k;
    last = Search{from, k};
    return k;
}

// Takes the first ">>" whatever surrounds it, quotes and comments included, unlike find. Without
// one the result is the body offset of the text's end.
std::size_t TagEnds::next_close(std::size_t from) {
    const std::string_view s = text_;
    const std::size_t at = first_where(close_, from - base_, [s](std::size_t k) {
        return s[k] == '>' && k + 1 < s.size() && s[k + 1] == '>';
    });
    return base_ + at;
}

// The end of the quoted or backquoted string whose quote is at `i`: a
// backslash takes the character after it, but not a line terminator; npos
// when that or the end of the text comes before the closing quote.
std::size_t TagEnds::string_end(std::size_t i) {
    const std::string_view s = text_;
    const char quote = s[i];
    StringRead& last = strings_[quote == '`' ? 0 : (quote == '"' ? 1 : 2)];
    // A quote of the same kind inside the remembered read stands behind a backslash, since a bare
    // one would have ended that read. Reading from it would go through the same characters in step
    // and stop at the same place, so the stored answer holds, npos included. That is why each
    // quote kind has its own slot.
    if (last.from != npos && last.from <= i && i < last.stop) return last.end;
    std::size_t j = i + 1;
    std::size_t end = npos;
    for (; j < s.size(); ++j) {
        if (s[j] == quote) {
            end = j + 1;
            break;
        }
        if (s[j] == '\\') {
            // A plain line break inside the quotes is accepted; a backslash right before a line
            // terminator, or as the last character, leaves the string unclosed.
            if (j + 1 >= s.size() || is_line_terminator_at(s, j + 1)) break;
            ++j;
        }
    }
    last = StringRead{i, std::min(j, s.size()), end};
    return end;
}

// The end of the link or image markup opening at `i` ("[[", or "[img[" with
// its "img" in any case after an optional "<" or ">"): the first "]]" on
// the line and the "]" that follow it; npos when none closes it there.
std::size_t TagEnds::markup_end(std::size_t i) {
    const std::string_view s = text_;
    std::size_t j = i + 1;
    if (j < s.size() && s[j] != '[') {
        if (s[j] == '<' || s[j] == '>') ++j;
        if (!text::equals_ignore_ascii_case(s.substr(j, 3), "img")) return npos;
        j += 3;
    }
    if (j >= s.size() || s[j] != '[') return npos;
    // The search stops at a line break or the last character as well as at "]]", so the test after
    // it must tell which of them was found.
    const std::size_t k = first_where(markup_close_, j + 1, [s](std::size_t q) {
        return q + 1 >= s.size() || s[q] == '\n' || s[q] == '\r' || (s[q] == ']' && s[q + 1] == ']');
    });
    if (k + 1 >= s.size() || s[k] != ']') return npos;
    // Further brackets belong to the markup: for "[[a]]]" at 0 the "]]" is found at 3, the run is
    // followed from 5, and the result is 6.
    return first_where(bracket_run_, k + 2, [s](std::size_t q) { return s[q] != ']'; });
}

// The end of the unit of more than one character that SugarCube's macro
// pattern reads whole at `i`; npos where none starts there.
std::size_t TagEnds::unit_end(std::size_t i) {
    const std::string_view s = text_;
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == '/' && next == '*') {
        const std::size_t close = first_where(comment_close_, i + 2, [s](std::size_t k) {
            return s[k] == '*' && k + 1 < s.size() && s[k + 1] == '/';
        });
        return close == s.size() ? npos : close + 2;
    }
    if (c == '/' && next == '/') {
        const std::size_t j = first_where(line_end_, i + 2, [s](std::size_t k) { return is_line_terminator_at(s, k); });
        return j < s.size() && s[j] == '\n' ? j + 1 : npos;
    }
    if (c == '`' || c == '"' || c == '\'') return string_end(i);
    if (c == '[') return markup_end(i);
    return npos;
}

std::size_t TagEnds::last_close() {
    // The flag is separate from the value because npos is itself an answer worth keeping: the text
    // has no ">>".
    if (!last_close_known_) {
        last_close_ = text_.rfind(">>");
        last_close_known_ = true;
    }
    return last_close_;
}

// The pattern reaches a ">>" from a position where one stands at or after
// it: it reads any other character alone.
bool TagEnds::closes(std::size_t from) { return last_close() != npos && last_close() >= from - base_; }

// Walks unit by unit, so that a ">>" inside a string, comment or link markup is normally passed
// over. Returns the body offsets of the ">>" and of what follows it, or the end of the text twice
// when no ">>" is left from `from` on.
std::pair<std::size_t, std::size_t> TagEnds::find(std::size_t from) {
    const std::string_view s = text_;
    const std::size_t n = s.size();
    const std::size_t done = base_ + n;
    if (!closes(from)) return {done, done};
    from -= base_;
    std::size_t i = from;
    while (i < n) {
        if (s[i] == '>' && i + 1 < n && s[i + 1] == '>') return {base_ + i, base_ + i + 2};
        const std::size_t unit = unit_end(i);
        // A unit is passed whole only if a ">>" still stands at or after its end. In `"a>>" >>`
        // the string ends at 5 and the last ">>" is at 6, so the result is 6 and 8; in `"a>>"`
        // alone the string would overshoot the last ">>" at 2, so only its quote is passed and the
        // result is 2 and 4. The call to closes above must come first, as it sets last_close_.
        i = unit != npos && unit <= last_close_ ? unit : i + 1;
    }
    return {done, done};
}

// Each call starts with nothing remembered; for many tags in one text, one kept TagEnds saves
// repeated scans.
std::pair<std::size_t, std::size_t> find_tag_end(std::string_view s, std::size_t from) {
    return TagEnds(s).find(from);
}

// Gives the index of the last "<<" before `end` that a tag name follows and that is not inside a
// string, comment or link markup, or npos. The prefix is cut from 0, so its indexes are also those
// of `s`.
std::size_t last_tag_open_in_arguments(std::string_view s, std::size_t from, std::size_t end) {
    // A unit that ends past `end` is read as its first character: each
    // unit is looked for up to `end` only, so the cost stays that of the
    // arguments.
    const std::string_view args = s.substr(0, std::min(end, s.size()));
    TagEnds units(args);
    std::size_t last = npos;
    std::size_t i = from;
    while (i < args.size()) {
        if (args[i] == '<' && i + 1 < args.size() && args[i + 1] == '<' && tag_name_end(args, i) != npos) last = i;
        const std::size_t unit = units.unit_end(i);
        i = unit != npos ? unit : i + 1;
    }
    return last;
}

namespace {

// A variable at `i` of `s` ("$" or "_" then a letter or "_"): the name over
// identifier characters, then "." segments. With `dash_segments`, a segment
// may also hold '-' characters that are followed by an identifier character.
// Spans are shifted by `base`.
std::optional<VarRef> read_target_var(std::string_view s, std::size_t i, std::size_t base, bool dash_segments) {
    if (!chars::starts_variable(s, i)) return std::nullopt;
    std::size_t j = skip_run(s, i + 1, is_ident_char);
    VarRef ref;
    ref.name = std::string(s.substr(i, j - i));
    auto segment_char = [&](std::size_t k) {
        if (is_ident_char(s[k])) return true;
        // The dash needs an identifier character after it, so "$a.b-c" has the path "b-c", while
        // "$a.b--" and "$a.b-=1" stop after "b" and leave the operator to the caller.
        return dash_segments && s[k] == '-' && k + 1 < s.size() && is_ident_char(s[k + 1]);
    };
    while (j + 1 < s.size() && s[j] == '.' && segment_char(j + 1)) {
        std::size_t k = j + 1;
        while (k < s.size() && segment_char(k)) ++k;
        // Dots are put between segments only: "$a.b.c" gives the name "$a" and the path "b.c". A
        // dot with no segment after it stays outside the span.
        if (!ref.path.empty()) ref.path += '.';
        ref.path.append(s.substr(j + 1, k - j - 1));
        j = k;
    }
    ref.span = {base + i, base + j};
    ref.is_temporary = s[i] == '_' ? 1 : 0;
    ref.is_target = 1;
    return ref;
}

// The first whole-word "into" of `args` outside strings and comments.
std::size_t find_into(std::string_view a) {
    const std::size_t n = a.size();
    char quote = 0;
    comment::Closers closers(a);
    std::size_t i = 0;
    while (i < n) {
        const char c = a[i];
        // Inside a string only a backslash or the string's own quote matters. A string left open
        // runs to the end and hides any "into" after it.
        if (quote != 0) {
            if (c == '\\') {
                i += 2;
            } else {
                if (c == quote) quote = 0;
                ++i;
            }
            continue;
        }
        const char next = i + 1 < n ? a[i + 1] : '\0';
        if (c == '"' || c == '\'') {
            quote = c;
            ++i;
        } else if (c == '\\') {
            i += 2;
        } else if (c == '/' && next == '*') {
            const std::size_t close = closers.find("*/", i + 2);
            i = close == npos ? i + 2 : close + 2;
        } else if (c == '/' && next == '/') {
            std::size_t lf = a.find('\n', i + 2);
            i = lf == npos ? n : lf;
        } else if (a.substr(i, 4) == "into" && (i == 0 || is_blank_for_into(a[i - 1])) &&
                   (i + 4 == n || is_blank_for_into(a[i + 4]))) {
            return i;
        } else {
            ++i;
        }
    }
    return npos;
}

// Reads "value into target": in "5 into $x" `k` is 2, the value is "5" and the target starts at 7.
// Without a value, or without a variable after "into", there is no result and the caller tries the
// other form. Text after the target is not looked at.
std::optional<ast::SetAssignment> set_into_form(std::string_view args, std::size_t base) {
    std::size_t k = find_into(args);
    if (k == npos) return std::nullopt;
    std::string_view value = text::trim(args.substr(0, k));
    std::string_view rest = args.substr(k + 4);
    std::string_view right = text::trim_start(rest);
    std::size_t right_at = k + 4 + (rest.size() - right.size());
    if (value.empty()) return std::nullopt;
    auto target = read_target_var(args, right_at, base, false);
    if (!target) return std::nullopt;
    ast::SetAssignment out;
    // The span runs up to "into" and so includes blanks that were trimmed from `value`.
    out.value_span = ByteSpan{base, base + k};
    out.operator_span = ByteSpan{base + k, base + k + 4};
    out.target = std::move(*target);
    out.value = std::string(value);
    out.op = AssignmentOperator::Into;
    return out;
}

// Reads "target operator value" with the target at index 0: in "$x += 1" the operator is at 3 and
// the value at 6.
std::optional<ast::SetAssignment> set_target_first_form(std::string_view args, std::size_t base) {
    auto target = read_target_var(args, 0, base, true);
    if (!target) return std::nullopt;
    const std::size_t n = args.size();
    std::size_t i = skip_spaces_tabs(args, target->span.end - base);
    if (i >= n) return std::nullopt;
    std::string_view rest = args.substr(i);
    // Guards the read of rest[2] below, and also means that a bare "to" or "+=" at the very end is
    // no assignment.
    const bool more_after_two = n > i + 2;
    std::optional<AssignmentOperator> op;
    std::size_t op_len = 2;
    if (rest.starts_with("++")) {
        op = AssignmentOperator::Increment;
    } else if (rest.starts_with("--")) {
        op = AssignmentOperator::Decrement;
    } else if (rest[0] == '=') {
        // "==" compares, so it must not be taken for "=" followed by a value that starts with "=".
        if (rest.size() > 1 && rest[1] == '=') return std::nullopt;
        op = AssignmentOperator::Assign;
        op_len = 1;
    } else if (rest.starts_with("to") && more_after_two &&
               (rest[2] == ' ' || rest[2] == '\t' || rest[2] == '\n')) {
        op = AssignmentOperator::To;
    } else if (more_after_two && rest.size() > 1 && rest[1] == '=') {
        switch (rest[0]) {
            case '+': op = AssignmentOperator::AddAssign; break;
            case '-': op = AssignmentOperator::SubAssign; break;
            case '*': op = AssignmentOperator::MulAssign; break;
            case '/': op = AssignmentOperator::DivAssign; break;
            case '%': op = AssignmentOperator::ModAssign; break;
            default: break;
        }
    }
    if (!op) return std::nullopt;
    ast::SetAssignment out;
    out.target = std::move(*target);
    out.op = *op;
    out.operator_span = ByteSpan{base + i, base + i + op_len};
    if (*op != AssignmentOperator::Increment && *op != AssignmentOperator::Decrement) {
        std::size_t v = skip_spaces_tabs(args, i + op_len);
        // With nothing after the operator the assignment is still returned, its `value` and
        // `value_span` left as constructed.
        if (v < n) {
            out.value = std::string(args.substr(v));
            out.value_span = ByteSpan{base + v, base + n};
        }
    }
    return out;
}

// Declared ahead because parse_macro calls it before its definition; the unnamed namespace blocks
// of one source file are the same namespace.
std::optional<ForLoopVars> read_for_vars(std::string_view args, std::size_t base);

// ---- argument tokens -------------------------------------------------------

constexpr std::string_view kKeywords[] = {
    "to", "is", "eq", "gt", "lt", "or", "in", "of", "if", "do", "as",
    "neq", "gte", "lte", "and", "not", "new", "var", "let", "for", "try",
    "true", "null", "else", "case", "from", "this", "void", "with",
    "isnot", "false", "const", "while", "break", "catch", "throw", "class", "yield", "async", "await",
    "typeof", "delete", "return", "switch", "import", "export",
    "default", "finally", "extends",
    "function", "continue",
    "undefined",
    "instanceof",
};

// Case counts, so "Is" is not a keyword. The tokenizer drops the words found here, and they take
// up no argument position.
bool is_keyword(std::string_view w) {
    for (auto k : kKeywords)
        if (k == w) return true;
    return false;
}

bool is_operator_char(char c) {
    switch (c) {
        case '!': case '%': case '&': case '*': case '+': case '-': case '/': case ':':
        case '<': case '=': case '>': case '?': case '|':
            return true;
        default:
            return false;
    }
}

// No character of is_operator_char may be listed here: the tokenizer's run then takes at least one
// character, and its loop cannot stall. Letters and digits are not listed, so ">=5" is dropped as
// one run, while "!$x" stops at "$" and still yields the variable.
bool ends_operator_run(char c) {
    switch (c) {
        case '\t': case '\n': case '\f': case '\r': case ' ': case '"': case '$': case '\'':
        case '(': case ')': case ',': case '[': case ']': case '_': case '{': case '}':
            return true;
        default:
            return false;
    }
}

// Needs at least one digit and allows one dot: "1.5", ".5" and "5." pass, "." and "1.2.3" do not.
bool is_number_text(std::string_view t) {
    bool digit = false;
    int dots = 0;
    for (char c : t) {
        if (is_ascii_digit(c)) {
            digit = true;
        } else if (c == '.' && dots == 0) {
            ++dots;
        } else {
            return false;
        }
    }
    return digit;
}

// Turns the form of a token into its class for one argument slot; the first rule that fits wins,
// so the order of the tests matters. A backquoted expression stays an expression whatever the slot
// asks for.
std::uint8_t classify_arg(const StructuredMacroArg& tok, const catalogue_access::MacroArgSpec& spec,
                          bool string_label_slot) {
    const std::uint8_t t = tok.kind;
    if (t == ast::kArgExpression) return ast::kClassExpression;
    // A quoted string whose value begins like a variable, such as "$name", also counts in slots
    // that take a variable's name.
    const bool var_text = t == ast::kArgVariable || (t == ast::kArgQuoted && chars::starts_variable(tok.text, 0));
    if (spec.is_passage && t != ast::kArgVariable) return ast::kClassPassage;
    if (spec.is_selector) return ast::kClassSelector;
    if (spec.is_variable_name && var_text) return ast::kClassVariable;
    // Only a bare variable gets this far in a passage slot, since the earlier passage test took
    // every other token.
    if (spec.is_passage) return ast::kClassVariable;
    switch (static_cast<std::uint8_t>(spec.kind)) {
        case 1:  // string
            if (t == ast::kArgVariable) return ast::kClassExpression;
            return string_label_slot ? ast::kClassLabel : ast::kClassText;
        case 2:  // selector
            return ast::kClassSelector;
        case 3:  // variable
            return var_text ? ast::kClassVariable : ast::kClassExpression;
        case 4:  // keyword
            return t == ast::kArgWord ? ast::kClassKeyword : ast::kClassExpression;
        case 0:
        case 5:
        case 6:
            return ast::kClassExpression;
        default:  // number and anything above
            // The tokenizer gives digits the word kind, so the text itself must tell a number from
            // a bare word.
            return t == ast::kArgWord && is_number_text(tok.text) ? ast::kClassNumber : ast::kClassExpression;
    }
}

std::optional<std::vector<StructuredMacroArg>> structured_args(const catalogue_access::BuiltinMacro& macro,
                                                               std::string_view args, std::size_t base) {
    // An empty spec list has to be turned away here, because specs.back() is read for each token.
    if (!macro.args || macro.args->empty() || args.empty()) return std::nullopt;
    auto tokens = tokenize_macro_args(args, base);
    if (tokens.empty()) return std::nullopt;
    const auto specs = *macro.args;
    bool passage_after_first = false;
    for (const auto& s : specs)
        if (s.is_passage && s.position != 0) passage_after_first = true;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // A token whose position has no spec of its own uses the last one: with specs for
        // positions 0 and 1, in that order, a third token is classed by the spec of the second.
        const catalogue_access::MacroArgSpec* spec = &specs.back();
        for (const auto& s : specs) {
            if (s.position == i) {
                spec = &s;
                break;
            }
        }
        // `kind` changes meaning here, from token form to argument class, so each token may be
        // classified only once. A string in the first slot becomes a label when a later slot takes
        // a passage.
        tokens[i].kind = classify_arg(tokens[i], *spec, spec->position == 0 && passage_after_first);
    }
    return tokens;
}

// ---- the three tag forms ----------------------------------------------------

// `ends` covers `s`, whose first byte is at body offset `base`.
std::pair<std::size_t, std::size_t> tag_end(TagEnds& ends, std::size_t base, std::size_t from) {
    const auto [end, after] = ends.find(base + from);
    return {end - base, after - base};
}

AstNode print_shorthand(std::string_view s, std::size_t& position, std::size_t base, std::size_t tag_start,
                        std::size_t sigil, TagEnds& ends) {
    AstNode::PrintShorthand out;
    const std::size_t expr_start = sigil + 1;
    auto [end, after] = tag_end(ends, base, expr_start);
    // The expression is not trimmed: "<<= $x>>" gives " $x". In an unclosed tag `end` is the text
    // size, and the expression is all that is left.
    std::string_view expr = s.substr(expr_start, end - expr_start);
    out.expression = std::string(expr);
    out.vars = variable_scan::scan_inline_vars(expr, base + expr_start);
    out.span = {base + tag_start, base + after};
    out.is_dash = s[sigil] == '-' ? 1 : 0;
    position = after;
    return out;
}

AstNode close_tag(std::string_view s, std::size_t& position, std::size_t base, std::size_t tag_start,
                  std::size_t slash, TagEnds& ends) {
    std::size_t name_start = skip_spaces(s, slash + 1);
    std::size_t name_end = skip_run(s, name_start, is_name_char);
    // The first ">>" after the name ends the tag even inside quotes, and whatever lies between is
    // not kept. Without one, the tag runs to the end of the text.
    const std::size_t gt = ends.next_close(base + name_end) - base;
    std::size_t end = gt >= s.size() ? s.size() : gt + 2;
    AstNode::CloseTag out;
    out.name = std::string(s.substr(name_start, name_end - name_start));
    out.name_span = {base + name_start, base + name_end};
    out.span = {base + tag_start, base + end};
    position = end;
    return out;
}

// Takes the text after the opening tag unparsed, up to the first closer spelled exactly like the
// opening name, with no space or one space after the slash. The same macro opened again inside the
// body does not nest. `position` must already stand after the opening tag.
void raw_body(AstNode::Macro& m, std::string_view s, std::size_t& position, std::size_t base) {
    const std::size_t body_start = position;
    const std::string closer = "<</" + m.name + ">>";
    const std::string spaced = "<</ " + m.name + ">>";
    std::size_t q = body_start;
    std::size_t close_len = 0;
    while ((q = s.find('<', q)) != npos) {
        std::string_view at = s.substr(q);
        if (at.starts_with(closer)) {
            close_len = closer.size();
            break;
        }
        if (at.starts_with(spaced)) {
            close_len = spaced.size();
            break;
        }
        ++q;
    }
    const std::size_t body_end = q == npos ? s.size() : q;
    // Created before the test, so that an empty body is present but holds no nodes.
    m.body.emplace();
    if (body_end > body_start) {
        AstNode::Text t;
        t.text = std::string(s.substr(body_start, body_end - body_start));
        t.span = {base + body_start, base + body_end};
        t.is_prose = 0;
        m.body->push_back(std::move(t));
    }
    if (q != npos) {
        m.close_span = ByteSpan{base + q, base + q + close_len};
        position = q + close_len;
        m.span = {m.open_span.start, base + position};
    } else {
        // Without a closer the rest of the text is the body, close_span is not set, and m.span
        // still covers the opening tag alone.
        position = s.size();
    }
}

}  // namespace

// Returns the arguments in source order. Operators, bracketed groups and keywords yield nothing
// and take no position, which structured_args relies on when it matches tokens to specs by index:
// `$a[0] + "b"` gives the variable $a and the string b.
std::vector<StructuredMacroArg> tokenize_macro_args(std::string_view a, std::size_t base) {
    std::vector<StructuredMacroArg> out;
    const std::size_t n = a.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = a[i];
        if (c == ' ' || c == ',') {
            ++i;
        } else if (c == '"' || c == '\'') {
            // The argument is a JavaScript string: its text is the string's value.
            const std::size_t end = chars::quoted_end(a, i);
            // The text is decoded but the span covers the source with its quotes, so their lengths
            // differ: `"a\"b"` has a text of 3 characters and a span of 6.
            out.push_back({tolm_core::js::decode_string_literal(a.substr(i, end - i)), {base + i, base + end},
                           ast::kArgQuoted});
            i = end;
        } else if (c == '`') {
            // A backquoted expression is one argument. One that is a string
            // literal alone is that string, written where the literal is.
            const std::size_t end = chars::quoted_end(a, i);
            if (auto literal = extraction::backquoted_string(a.substr(i, end - i))) {
                // The literal's span counts from the opening backquote, so it needs `i` added as
                // well as `base`.
                out.push_back({std::move(literal->value),
                               {base + i + literal->literal.start, base + i + literal->literal.end},
                               ast::kArgQuoted});
            } else {
                out.push_back({std::string(a.substr(i, end - i)), {base + i, base + end}, ast::kArgExpression});
            }
            i = end;
        } else if (chars::starts_variable(a, i)) {
            std::size_t j = skip_run(a, i + 1, is_ident_char);
            while (j + 1 < n && a[j] == '.' && is_ident_char(a[j + 1])) j = skip_run(a, j + 1, is_ident_char);
            // The token's text keeps the whole dotted path, where read_target_var would split it
            // from the name.
            out.push_back({std::string(a.substr(i, j - i)), {base + i, base + j}, ast::kArgVariable});
            i = j;
        } else if (is_operator_char(c)) {
            while (i < n && !ends_operator_run(a[i])) ++i;
        } else if (c == '(' || c == '[' || c == '{') {
            // A group is skipped whole, and an unclosed one runs to the end. Only brackets of the
            // opening kind are counted, and strings are stepped over so that a bracket inside one
            // does not change the depth: after "(a (b) c)" reading goes on behind the last ")".
            const char close = c == '(' ? ')' : (c == '[' ? ']' : '}');
            int depth = 0;
            while (i < n) {
                if (a[i] == '"' || a[i] == '\'') {
                    i = chars::quoted_end(a, i);
                    continue;
                }
                if (a[i] == c) {
                    ++depth;
                } else if (a[i] == close && --depth == 0) {
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (is_ascii_digit(c)) {
            std::size_t j = i;
            bool dot = false;
            // A second dot ends the number: "1.5.2" gives 1.5 and 2, and "5px" gives 5 and then
            // the word px.
            while (j < n && (is_ascii_digit(a[j]) || (a[j] == '.' && !dot))) {
                if (a[j] == '.') dot = true;
                ++j;
            }
            out.push_back({std::string(a.substr(i, j - i)), {base + i, base + j}, ast::kArgWord});
            i = j;
        } else if (chars::is_ascii_letter(c) || c == '_') {
            std::size_t j = skip_run(a, i, is_name_char);
            std::string_view w = a.substr(i, j - i);
            // A "_" that reaches this branch does not start a variable, as in "_1", and the word
            // is dropped.
            if (c != '_' && !is_keyword(w)) out.push_back({std::string(w), {base + i, base + j}, ast::kArgWord});
            i = j;
        } else {
            i = chars::next_char(a, i);
        }
    }
    return out;
}

AstNode parse_macro(std::string_view s, std::size_t& position, std::size_t base, std::size_t tag_start) {
    TagEnds ends(s, base);
    return parse_macro(s, position, base, tag_start, ends);
}

// `position` comes in just after the "<<" at `tag_start` and goes out after the tag or, for a
// macro with a raw body, after its closer. Any other named macro is returned as its opening tag
// alone; its contents and closing tag are not matched here.
AstNode parse_macro(std::string_view s, std::size_t& position, std::size_t base, std::size_t tag_start,
                    TagEnds& ends) {
    if (position > s.size() || tag_start > position)
        throw std::out_of_range("parse_macro: position outside the scanned text");
    // Ends are turned back into indexes by subtracting `base`, and an unclosed tag is reported as
    // the end of the TagEnds text, so both must describe the same text.
    if (!ends.covers(base, base + s.size())) throw std::invalid_argument("parse_macro: tag ends of another text");
    const std::size_t n = s.size();
    std::size_t i = skip_spaces(s, position);
    if (i < n && (s[i] == '=' || s[i] == '-')) return print_shorthand(s, position, base, tag_start, i, ends);
    if (i < n && s[i] == '/') return close_tag(s, position, base, tag_start, i, ends);

    AstNode::Macro m;
    const std::size_t name_end = skip_run(s, i, is_name_char);
    m.name = std::string(s.substr(i, name_end - i));
    m.name_span = {base + i, base + name_end};
    // The white space after the name, line breaks and U+FEFF included, parts
    // it from the arguments, as SugarCube's tag pattern reads it.
    const std::size_t arg_start = chars::skip_space_run(s, name_end, chars::is_js_space);
    auto [args_end, after] = tag_end(ends, base, arg_start);
    const std::string_view args = s.substr(arg_start, args_end - arg_start);
    m.args = std::string(args);
    m.vars = variable_scan::scan_inline_vars(args, base + arg_start);
    m.open_span = {base + tag_start, base + after};
    m.span = m.open_span;
    position = after;
    const std::size_t abase = base + arg_start;

    if (!args.empty()) {
        if (text::equals_ignore_ascii_case(m.name, "set")) {
            // The "into" form goes first and wins where both would fit: "$a to 1 into $b" assigns
            // to $b, with "$a to 1" as the value.
            auto sa = set_into_form(args, abase);
            if (!sa) sa = set_target_first_form(args, abase);
            if (sa) m.set_assignment = std::move(*sa);
        } else if (text::equals_ignore_ascii_case(m.name, "widget")) {
            std::size_t w = skip_spaces(args, 0);
            std::size_t we = skip_run(args, w, is_name_char);
            // An empty run means that no name stands there, and no span is set.
            if (we > w) m.widget_name_span = ByteSpan{abase + w, abase + we};
        } else if (text::equals_ignore_ascii_case(m.name, "capture")) {
            std::size_t v = skip_spaces(args, 0);
            if (auto ref = read_target_var(args, v, abase, false)) m.capture_var = std::move(*ref);
        } else if (text::equals_ignore_ascii_case(m.name, "for")) {
            if (auto fv = read_for_vars(args, abase)) m.for_vars = std::move(*fv);
        }
    }

    const catalogue_access::BuiltinMacro* builtin = catalogue_access::find_builtin(m.name);
    if (builtin != nullptr) {
        if (auto sa = structured_args(*builtin, args, abase)) m.structured_args = std::move(*sa);
        // Must come after `position`, the name and open_span are set: raw_body starts at
        // `position`, builds the closer from the name and widens m.span from open_span.
        if (builtin->raw_body) raw_body(m, s, position, base);
    }
    return m;
}

namespace {

// Reads the "_key, value" start of a loop: the key must be a plain temporary variable, the value
// may be either kind and have a path. "_i, $v.x" fits, while "_i to 0" has no comma and gives no
// result. What follows the value is not checked.
std::optional<ForLoopVars> read_for_vars(std::string_view args, std::size_t base) {
    std::size_t i = skip_spaces(args, 0);
    if (!(i + 1 < args.size() && args[i] == '_' && is_var_start(args[i + 1]))) return std::nullopt;
    std::size_t key_end = skip_run(args, i + 1, is_ident_char);
    VarRef key;
    key.name = std::string(args.substr(i, key_end - i));
    key.span = {base + i, base + key_end};
    key.is_temporary = 1;
    key.is_target = 1;
    std::size_t j = skip_spaces(args, key_end);
    if (j >= args.size() || args[j] != ',') return std::nullopt;
    j = skip_spaces(args, j + 1);
    auto value = read_target_var(args, j, base, false);
    if (!value) return std::nullopt;
    // read_target_var marks each variable it reads as a target; here the key keeps that mark and
    // the value does not.
    value->is_target = 0;
    return ForLoopVars{std::move(key), std::move(*value)};
}

}  // namespace

}  // namespace tolm_formats::sugarcube::parser::macro_parser
