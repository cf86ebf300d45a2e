/*
 * Walks the syntax tree of one rewritten script and gathers positions in the author's text of its
 * keywords, literals, operators, names, calls and macro definitions into a single JsAnalysis.
 * walk_script_passage runs the passes in order: variable accesses, then the tree walk, then the
 * operators that the rewriting replaced, then the comments. The walk goes down through statement
 * and expression, with argument and array_element as sparser versions of expression for call
 * arguments and array elements. Two text coordinates meet here: tree positions count the prefix
 * put before the code, while the comment scan counts from the start of the code itself. The
 * comment pass needs the regular-expression ranges that the tree walk leaves behind, so it must
 * come after it.
 */
#include "formats/sugarcube/js/js_walk.hpp"

#include <algorithm>
#include <array>

#include "formats/sugarcube/js/name_use_recording.hpp"
#include "formats/sugarcube/macros/globals.hpp"

namespace tolm_formats::sugarcube::js::js_walk {
namespace {

using ast::FunctionCallInfo;
using ast::FunctionDefInfo;
using ast::KindedSpan;
using ast::MacroAddInfo;
using ast::NamespaceSpan;
using ast::PropertySpan;
using tolm_core::ByteRange;
using tolm_core::js::JsPropertyForm;
using tolm_core::js::JsSyntax;
namespace tjs = tolm_core::js;

// Looked up with a linear search, so the order has no effect on the result. The size is written
// out: a name added without raising it fails to compile, and a size raised too far leaves empty
// entries that would match an empty name.
constexpr std::array<std::string_view, 67> kJsGlobals{
    "Set", "Map", "NaN", "Math", "JSON", "Date", "Intl", "eval", "Array", "Error", "Proxy", "isNaN",
    "window", "screen", "Object", "Number", "String", "RegExp", "Symbol", "BigInt",
    "console", "history", "Boolean", "Promise", "WeakMap", "WeakSet", "Reflect",
    "document", "location", "URIError", "DataView", "parseInt", "isFinite", "Infinity",
    "navigator", "TypeError", "Int8Array", "encodeURI", "decodeURI", "undefined",
    "RangeError", "Int16Array", "Int32Array", "Uint8Array", "parseFloat", "setTimeout",
    "SyntaxError", "Uint16Array", "Uint32Array", "ArrayBuffer", "setInterval",
    "localStorage", "Float32Array", "Float64Array", "clearTimeout",
    "BigInt64Array", "clearInterval",
    "sessionStorage", "ReferenceError", "BigUint64Array", "queueMicrotask",
    "Uint8ClampedArray", "SharedArrayBuffer",
    "encodeURIComponent", "decodeURIComponent",
    "cancelAnimationFrame",
    "requestAnimationFrame",
};

// These names become namespace spans instead of identifier spans. The written size has to follow
// the list here too.
constexpr std::array<std::string_view, 23> kSugarCubeGlobals{
    "UI", "Save", "State", "Story", "Macro", "UIBar", "setup", "Engine", "Config", "Dialog", "Passage", "Setting",
    "Settings", "Template", "SugarCube", "prerender", "Fullscreen", "LoadScreen", "prehistory", "predisplay",
    "postrender", "SimpleAudio", "postdisplay",
};

// Operator kinds share one numbering across the walk: 0 is plain `=`, 1 is compound assignment and
// `++`/`--`, 2 is comparison, 3 is logic, 4 is arithmetic and 5 is the rest. So `a <= b` gives 2,
// while `a << b` and `a & b` fall through to 5.
uint8_t binary_kind(std::string_view op) {
    if (op == "==" || op == "!=" || op == "===" || op == "!==" || op == "<" || op == "<=" || op == ">" ||
        op == ">=" || op == "in" || op == "instanceof") {
        return 2;
    }
    if (op == "&&" || op == "||" || op == "??") return 3;
    if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%" || op == "**") return 4;
    return 5;
}

// Uses the numbering of binary_kind, so the minus in `-x` gets the same 4 as the one in `a - b`.
// `~`, `typeof`, `void` and `delete` end up as 5.
uint8_t unary_kind(std::string_view op) {
    if (op == "-" || op == "+") return 4;
    if (op == "!") return 3;
    return 5;
}

bool is_identifier_named(const JsNode& node, std::string_view name) {
    return tjs::syntax_of(node) == JsSyntax::Identifier && node.text() == name;
}

// «SugarCube.<name>» written with a plain dot.
bool is_sugarcube_member(const JsNode& node, std::string_view name) {
    if (tjs::syntax_of(node) != JsSyntax::StaticMember) return false;
    const tjs::JsMember m = tjs::member_of(node);
    // `SugarCube?.Config` is refused here, as is a name reached through any object other than the
    // bare identifier.
    return !m.optional && m.property.text() == name && is_identifier_named(m.object, "SugarCube");
}

// Whether a literal value is true for JavaScript: `true`, a number other
// than zero, a string other than the empty one, `!` of such a literal. None
// for any other value.
std::optional<bool> literal_truth(const JsNode& value, std::size_t depth = 0) {
    switch (tjs::syntax_of(value)) {
        case JsSyntax::BooleanLiteral: return value.text() == "true";
        case JsSyntax::NullLiteral: return false;
        case JsSyntax::NumberLiteral: return value.text().find_first_not_of("0.") != std::string_view::npos;
        // The text still has its quotes, so the empty string has length 2 and counts as false;
        // `"a"` has length 3 and counts as true.
        case JsSyntax::StringLiteral: return value.text().size() > 2;
        case JsSyntax::Parenthesized:
            if (depth > kMaxWalkDepth) return std::nullopt;
            return literal_truth(tjs::inner_of(value), depth + 1);
        case JsSyntax::Unary: {
            const tjs::JsUnary u = tjs::unary_of(value);
            if (u.op != "!" || depth > kMaxWalkDepth) return std::nullopt;
            // An unknown operand makes the whole unknown: `!""` gives true and `!!""` gives false,
            // but `!x` gives none instead of a guess.
            const auto inner = literal_truth(u.argument, depth + 1);
            if (!inner) return std::nullopt;
            return !*inner;
        }
        default: return std::nullopt;
    }
}

// What «Config.passages.nobr = <literal>» leaves the setting, Config written
// alone or as «SugarCube.Config»; none for any other operation.
std::optional<bool> passages_nobr_set_by(const tjs::JsOperation& op) {
    // The target is taken apart from the outside in: for `Config.passages.nobr`, first `.nobr`,
    // then `.passages`, then the object `Config`. Any optional link or computed member on the way
    // ends the match.
    if (op.op != "=" || tjs::syntax_of(op.left) != JsSyntax::StaticMember) return std::nullopt;
    const tjs::JsMember nobr = tjs::member_of(op.left);
    if (nobr.optional || nobr.property.text() != "nobr" || tjs::syntax_of(nobr.object) != JsSyntax::StaticMember) {
        return std::nullopt;
    }
    const tjs::JsMember passages = tjs::member_of(nobr.object);
    if (passages.optional || passages.property.text() != "passages" ||
        !(is_identifier_named(passages.object, "Config") || is_sugarcube_member(passages.object, "Config"))) {
        return std::nullopt;
    }
    // A matching assignment of something other than a readable literal, such as `= flag`, also
    // gives none. The callers then leave the recorded setting as it was, so the last readable
    // assignment in walk order wins.
    return literal_truth(op.right);
}

// Member reads from a SugarCube global that are recorded elsewhere.
bool is_silent_namespace_pair(std::string_view object, std::string_view property) {
    // A pair listed here loses just its record with the property. static_member still walks the
    // object, so the `State` of `State.variables` gets a bare namespace span.
    if (object == "State") return property == "variables" || property == "temporary";
    if (object == "Macro" || object == "Template") return property == "add";
    if (object == "SugarCube") return property == "State" || property == "Template" || property == "Macro";
    return false;
}

// Built for one script and used once. It keeps references to the preprocessed code and the result,
// so both must outlive it. The `depth` passed down by value counts nesting: each guarded method
// raises its own copy and gives up past kMaxWalkDepth, so a very deep subtree yields no spans
// instead of exhausting the stack.
class Walker {
public:
    Walker(const PreprocessedJs& pp, std::string_view source, JsAnalysis& out) : pp_(pp), source_(source), out_(out) {}

    void statement(const JsNode& node, std::size_t depth) {
        if (++depth > kMaxWalkDepth) return;
        switch (tjs::syntax_of(node)) {
            case JsSyntax::Block:
                statements(node, depth);
                break;
            case JsSyntax::ExpressionStatement:
                expression(tjs::inner_of(node), depth);
                break;
            // The loop header is not walked in this pass: for `for (i = 0; i < 3; i++) f()` the
            // spans come from the word `for` and the body. `while` below does the same with its
            // condition, whereas `if` does walk its own.
            case JsSyntax::For:
                push_keyword("for", node.start_byte());
                statement(tjs::loop_body_of(node), depth);
                break;
            case JsSyntax::If: {
                push_keyword("if", node.start_byte());
                expression(tjs::condition_of(node), depth);
                statement(tjs::consequent_of(node), depth);
                const JsNode alt = tjs::alternate_of(node);
                if (!alt.is_null()) statement(alt, depth);
                break;
            }
            case JsSyntax::Return: {
                push_keyword("return", node.start_byte());
                const JsNode arg = tjs::inner_of(node);
                if (!arg.is_null()) expression(arg, depth);
                break;
            }
            case JsSyntax::Try: {
                // The catch and finally bodies may be absent. No check is needed because
                // statements ignores a null container. The catch parameter is not recorded.
                const tjs::JsTryParts parts = tjs::try_parts(node);
                statements(parts.block, depth);
                statements(parts.handler_body, depth);
                statements(parts.finalizer_body, depth);
                break;
            }
            case JsSyntax::While:
                push_keyword("while", node.start_byte());
                statement(tjs::loop_body_of(node), depth);
                break;
            case JsSyntax::VariableDeclaration:
                declaration(node, depth);
                break;
            case JsSyntax::FunctionDeclaration: {
                push_keyword("function", node.start_byte());
                const tjs::JsFunctionParts f = tjs::function_parts(node);
                if (!f.name.is_null()) {
                    // A function name may have been rewritten like a variable, so the author's
                    // name and mapped start come from demangle_function_name. That start is
                    // already in the author's text and must not go through map again.
                    auto [name, start] = demangle_function_name(pp_, f.name.text(), f.name.start_byte());
                    out_.function_defs.push_back(
                        FunctionDefInfo{static_cast<std::uint32_t>(f.params.size()), std::move(name), start});
                }
                params(f.params);
                statements(f.body, depth);
                break;
            }
            default:
                break;
        }
    }

    void statements(const JsNode& container, std::size_t depth) {
        if (container.is_null()) return;
        for (const JsNode& s : tjs::statements_of(container)) statement(s, depth);
    }

    // `continuing` tells that the node is an inner part of a chain whose outer part is already
    // being handled. For `a?.b.c` the whole chain goes to optional_chain, which walks `a?.b` with
    // the flag set, so `b` is recorded as a normal property. Without the flag, each inner link
    // would be sent back to optional_chain and `b` would be lost as well.
    void expression(const JsNode& node, std::size_t depth, bool continuing = false) {
        if (node.is_null() || ++depth > kMaxWalkDepth) return;
        const JsSyntax syntax = tjs::syntax_of(node);
        if (!continuing &&
            (syntax == JsSyntax::StaticMember || syntax == JsSyntax::ComputedMember || syntax == JsSyntax::Call) &&
            tjs::has_optional_link(node)) {
            optional_chain(node, syntax, depth);
            return;
        }
        switch (syntax) {
            case JsSyntax::BooleanLiteral: literal(node, 2); break;
            case JsSyntax::NullLiteral: literal(node, 3); break;
            case JsSyntax::NumberLiteral: literal(node, 1); break;
            case JsSyntax::StringLiteral: literal(node, 0); break;
            case JsSyntax::RegexLiteral: regex(node); break;
            case JsSyntax::TemplateLiteral: template_literal(node, depth); break;
            case JsSyntax::Identifier: identifier(node); break;
            case JsSyntax::ArrayLiteral: array_literal(node, depth); break;
            case JsSyntax::ArrowFunction: function_body(node, depth); break;
            case JsSyntax::Assignment: {
                const tjs::JsOperation op = tjs::operation_of(node);
                // The target is not walked, so `x = 1` gives an operator of kind 0 and a number
                // literal but no identifier span for `x`. Writes to story and temporary variables
                // come from the access pass.
                operator_span(op.left.end_byte(), op.right.start_byte(), op.op == "=" ? 0 : 1, false);
                // This tests whether a value was found, not whether it is true:
                // `Config.passages.nobr = false` must store false.
                if (const auto nobr = passages_nobr_set_by(op)) out_.passages_nobr = nobr;
                expression(op.right, depth);
                break;
            }
            case JsSyntax::Await:
                push_keyword("await", node.start_byte());
                expression(tjs::inner_of(node), depth);
                break;
            case JsSyntax::Binary: {
                const tjs::JsOperation op = tjs::operation_of(node);
                operator_span(op.left.end_byte(), op.right.start_byte(), binary_kind(op.op), false);
                // The two word operators are recorded twice on purpose of their two roles:
                // operator_span takes the whole gap between the operands as kind 2, and
                // relation_keyword adds the word itself as a keyword.
                if (op.op == "in") relation_keyword("in", op);
                if (op.op == "instanceof") relation_keyword("instanceof", op);
                expression(op.left, depth);
                expression(op.right, depth);
                break;
            }
            case JsSyntax::Logical: {
                const tjs::JsOperation op = tjs::operation_of(node);
                operator_span(op.left.end_byte(), op.right.start_byte(), 3, false);
                expression(op.left, depth);
                expression(op.right, depth);
                break;
            }
            case JsSyntax::Call: call(node, depth); break;
            case JsSyntax::Conditional:
                expression(tjs::condition_of(node), depth);
                expression(tjs::consequent_of(node), depth);
                expression(tjs::alternate_of(node), depth);
                break;
            case JsSyntax::FunctionExpression:
                push_keyword("function", node.start_byte());
                function_body(node, depth);
                break;
            case JsSyntax::New: new_expression(node, depth); break;
            case JsSyntax::ObjectLiteral: object_values(node, depth); break;
            case JsSyntax::Parenthesized: expression(tjs::inner_of(node), depth); break;
            case JsSyntax::Sequence:
                for (const JsNode& e : tjs::sequence_of(node)) expression(e, depth);
                break;
            case JsSyntax::Unary: {
                const tjs::JsUnary u = tjs::unary_of(node);
                unary(node, u);
                expression(u.argument, depth);
                break;
            }
            case JsSyntax::Update: {
                const tjs::JsUnary u = tjs::unary_of(node);
                // The operator lies before the operand in `++n` and after it in `n++`, so the span
                // runs from the node's start or to the node's end. The operand itself gets no span
                // here.
                if (u.prefix) {
                    operator_span(node.start_byte(), u.argument.start_byte(), 1, true);
                } else {
                    operator_span(u.argument.end_byte(), node.end_byte(), 1, true);
                }
                break;
            }
            case JsSyntax::Yield: {
                push_keyword("yield", node.start_byte());
                const JsNode arg = tjs::inner_of(node);
                if (!arg.is_null()) expression(arg, depth);
                break;
            }
            case JsSyntax::ComputedMember: {
                const tjs::JsMember m = tjs::member_of(node);
                // The object continues the current chain, but the index is an expression of its
                // own. In `a[b?.c]` the index must be free to start a new optional chain, so the
                // flag is not passed to it.
                expression(m.object, depth, true);
                expression(m.property, depth);
                break;
            }
            case JsSyntax::StaticMember: static_member(node, depth); break;
            default: break;
        }
    }

    // A direct argument records less than the same expression elsewhere. For `f(1, x + 2)` the
    // bare `1` gives nothing, and of the sum the operands `x` and `2` are recorded but not the
    // `+`. Bare names, templates, arrays and object literals fall to the default and are not
    // entered, which includes the definition object of a `Macro.add` call.
    void argument(const JsNode& node, std::size_t depth) {
        if (node.is_null() || ++depth > kMaxWalkDepth) return;
        const JsSyntax syntax = tjs::syntax_of(node);
        if ((syntax == JsSyntax::StaticMember || syntax == JsSyntax::ComputedMember || syntax == JsSyntax::Call) &&
            tjs::has_optional_link(node)) {
            return;  // optional chains record nothing here
        }
        switch (syntax) {
            case JsSyntax::RegexLiteral: regex(node); break;
            case JsSyntax::ArrowFunction: function_body(node, depth); break;
            case JsSyntax::Assignment: {
                const tjs::JsOperation op = tjs::operation_of(node);
                // The setting is looked for here as well, since this branch does not pass through
                // the Assignment case of expression.
                if (const auto nobr = passages_nobr_set_by(op)) out_.passages_nobr = nobr;
                expression(op.right, depth);
                break;
            }
            case JsSyntax::Binary:
            case JsSyntax::Logical: {
                const tjs::JsOperation op = tjs::operation_of(node);
                expression(op.left, depth);
                expression(op.right, depth);
                break;
            }
            case JsSyntax::ComputedMember: {
                const tjs::JsMember m = tjs::member_of(node);
                expression(m.object, depth, true);
                expression(m.property, depth);
                break;
            }
            case JsSyntax::Call: {
                const tjs::JsCall c = tjs::call_of(node);
                // The callee is walked as a plain expression and not through call, so in `f(g())`
                // the name `g` becomes an identifier span and adds no entry to function_calls.
                expression(c.callee, depth, true);
                for (const JsNode& a : c.arguments) argument(a, depth);
                break;
            }
            case JsSyntax::Conditional:
                expression(tjs::condition_of(node), depth);
                expression(tjs::consequent_of(node), depth);
                expression(tjs::alternate_of(node), depth);
                break;
            case JsSyntax::FunctionExpression:
                push_keyword("function", node.start_byte());
                function_body(node, depth);
                break;
            case JsSyntax::New: new_expression(node, depth); break;
            case JsSyntax::Parenthesized:
            case JsSyntax::Spread: expression(tjs::inner_of(node), depth); break;
            // The property name is left out: `f(a.b)` records `a` alone.
            case JsSyntax::StaticMember: expression(tjs::member_of(node).object, depth, true); break;
            case JsSyntax::Sequence:
                for (const JsNode& e : tjs::sequence_of(node)) expression(e, depth);
                break;
            case JsSyntax::Unary: {
                const tjs::JsUnary u = tjs::unary_of(node);
                unary(node, u);
                expression(u.argument, depth);
                break;
            }
            default: break;
        }
    }

    void substitution_operators() { extract_substitution_operators(pp_, out_); }

    // Line and block comments of the rewritten code, skipping strings and
    // the regular-expression literals met by the walk.
    void comments() {
        std::vector<ByteRange> skips = regex_code_ranges_;
        // The scan below moves its index `r` forward without going back, so the ranges have to be
        // in order of their start.
        std::sort(skips.begin(), skips.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
        const std::string_view code = pp_.code;
        const std::size_t n = code.size();
        std::size_t r = 0;
        std::size_t i = 0;
        while (i < n) {
            while (r < skips.size() && skips[r].end <= i) ++r;
            // Ranges that end at or before `i` were dropped just above, so this jump moves forward
            // and the loop cannot stall. It keeps a quote or `//` inside a regular expression, as
            // in `/["]/`, from opening a string or comment.
            if (r < skips.size() && skips[r].start <= i) {
                i = skips[r].end;
                continue;
            }
            const char c = code[i];
            if (c == '"' || c == '\'' || c == '`') {
                // An escape advances by two, so an escaped quote does not end the string. In
                // `"a\"b"` the index goes 1, 2, 4, 5 and the scan resumes at 6. In an unterminated
                // string `j` can pass the end, which the min below brings back to `n`.
                std::size_t j = i + 1;
                while (j < n && code[j] != c) j += code[j] == '\\' ? 2 : 1;
                i = std::min(n, j + 1);
            } else if (c == '/' && i + 1 < n && code[i + 1] == '/') {
                // The newline stays outside the comment's span. On a last line without one, the
                // comment runs to the end of the code.
                std::size_t lf = code.find('\n', i + 2);
                std::size_t end = lf == std::string_view::npos ? n : lf;
                comment(i, end, 4);
                i = end;
            } else if (c == '/' && i + 1 < n && code[i + 1] == '*') {
                std::size_t close = code.find("*/", i + 2);
                std::size_t end = close == std::string_view::npos ? n : close + 2;
                comment(i, end, 3);
                i = end;
            } else {
                ++i;
            }
        }
    }

private:
    // Expects a position in the parsed text, prefix included. An offset into `pp_.code` must have
    // `prefix_len` added first, as comment does.
    std::uint64_t map(std::uint64_t parsed) const { return pp_.map_to_original(parsed); }
    ByteSpan span_of(const JsNode& node) const { return mapped_span(pp_, node); }

    void push_keyword(std::string_view keyword, std::uint64_t start) {
        // Both ends are mapped separately, because the rewriting can make lengths differ between
        // the parsed and the author's text.
        out_.keyword_spans.push_back({keyword, map(start), map(start + keyword.size())});
    }

    // Literal kinds are 0 for strings and template text, 1 for numbers, 2 for booleans and 3 for
    // null. The numbers passed for comments, 3 for block and 4 for line, belong to a separate list
    // of spans.
    void literal(const JsNode& node, std::uint8_t kind) {
        const ByteSpan s = span_of(node);
        out_.literal_spans.push_back({s.start, s.end, kind});
    }

    void regex(const JsNode& node) {
        out_.regexp_spans.push_back(span_of(node));
        const std::uint64_t p = pp_.prefix_len;
        // The range is kept a second time in the coordinates of the comment scan. With a prefix of
        // 10, a literal parsed at 15 to 20 is stored as 5 to 10. Positions inside the prefix are
        // held at 0, since the unsigned subtraction would otherwise wrap to a huge number.
        const std::uint64_t start = node.start_byte() >= p ? node.start_byte() - p : 0;
        const std::uint64_t end = node.end_byte() >= p ? node.end_byte() - p : 0;
        regex_code_ranges_.push_back({start, end});
    }

    void comment(std::size_t code_start, std::size_t code_end, std::uint8_t kind) {
        const std::uint64_t p = pp_.prefix_len;
        // The reverse of the shift in regex: offsets in the code become parsed positions before
        // they are mapped.
        const std::uint64_t s = map(code_start + p);
        const std::uint64_t e = map(code_end + p);
        // A comment that maps to no text of the author's has equal ends and is dropped.
        if (e > s) out_.comment_spans.push_back({s, e, kind});
    }

    // The span between two operands, unless an operator word or a def/ndef
    // test that the rewriting replaced lies in it (those are recorded from
    // the substitutions).
    void operator_span(std::uint64_t gap_start, std::uint64_t gap_end, std::uint8_t kind, bool drop_empty) {
        const std::uint64_t s = map(gap_start);
        const std::uint64_t e = map(gap_end);
        // Substitutions are placed relative to the start of the script, while mapped positions
        // count from `base`, so the base is taken off before comparing. The spans stored below
        // keep the full positions.
        const std::uint64_t gs = s >= pp_.base ? s - pp_.base : 0;
        const std::uint64_t ge = e >= pp_.base ? e - pp_.base : 0;
        for (std::size_t k = pp_.first_source_end_after(gs); k < pp_.substitutions.size(); ++k) {
            const auto& sub = pp_.substitutions[k];
            // Stopping here relies on the substitutions being ordered by their start in the
            // source.
            if (sub.source_start >= ge) break;
            // A replaced `$name` or `_name` inside the gap does not replace an operator, so it is
            // passed over. Any other replacement there, such as the word `to` standing for `=`,
            // makes the method return without a span; recording it here too would count the
            // operator twice.
            const bool variable = !sub.source_text.empty() && (sub.source_text[0] == '$' || sub.source_text[0] == '_');
            if (!variable) return;
        }
        // Unary and update operators ask for this, so an operator with no width in the author's
        // text is dropped. Binary operators and assignments keep their span even when it is empty.
        if (drop_empty && s >= e) return;
        out_.operator_spans.push_back({s, e, kind});
    }

    void relation_keyword(std::string_view keyword, const tjs::JsOperation& op) {
        const std::size_t from = op.left.end_byte();
        const std::size_t to = op.right.start_byte();
        // This check must precede the substr: it prevents an unsigned wrap in `to - from` and a
        // start past the end of the text, on which substr throws.
        if (to <= from || to > source_.size()) return;
        // The operation gives the operands' positions but not the operator's, so the word is
        // searched for between them. In `a in b` the gap is 1 to 5, the word is found at offset 1,
        // and the keyword starts at 2.
        const std::size_t at = source_.substr(from, to - from).find(keyword);
        if (at == std::string_view::npos) return;
        push_keyword(keyword, from + at);
    }

    void unary(const JsNode& node, const tjs::JsUnary& u) {
        // The span reaches up to the operand and so takes in the space after a word: `typeof x`
        // gives 0 to 7 as the operator, and the keyword added below covers 0 to 6.
        operator_span(node.start_byte(), u.argument.start_byte(), unary_kind(u.op), true);
        if (u.op == "typeof") push_keyword("typeof", node.start_byte());
        if (u.op == "void") push_keyword("void", node.start_byte());
        if (u.op == "delete") push_keyword("delete", node.start_byte());
    }

    void identifier(const JsNode& node) {
        const std::string_view name = node.text();
        // Rewritten variables are recorded as accesses by collect_var_accesses, so they must not
        // show up again as plain identifiers.
        if (is_mangled(name)) return;
        const ByteSpan span = span_of(node);
        if (is_js_global(name)) {
            out_.js_global_spans.push_back(span);
        } else if (is_sugarcube_global(name)) {
            out_.namespace_spans.push_back(NamespaceSpan{std::string(name), {}, span});
        } else {
            out_.identifier_spans.push_back(span);
        }
    }

    void params(const std::vector<JsNode>& list) {
        for (const JsNode& p : list) {
            // Destructuring patterns are not simple bindings and give no span, and rewritten
            // variable names are left to the access pass.
            if (tjs::is_simple_binding(p) && !is_mangled(p.text())) out_.declaration_spans.push_back(span_of(p));
        }
    }

    // Parameters and body of a function expression, arrow function or method.
    void function_body(const JsNode& node, std::size_t depth) {
        const tjs::JsFunctionParts f = tjs::function_parts(node);
        params(f.params);
        // An arrow function such as `x => x + 1` has one expression as its body and no statement
        // list, so it takes the other path.
        if (f.expression_body) {
            expression(f.body, depth);
        } else {
            statements(f.body, depth);
        }
    }

    void declaration(const JsNode& node, std::size_t depth) {
        push_keyword(tjs::declaration_keyword(node), node.start_byte());
        for (const tjs::JsDeclarator& d : tjs::declarators_of(node)) {
            if (tjs::is_simple_binding(d.binding)) {
                if (!is_mangled(d.binding.text())) out_.declaration_spans.push_back(span_of(d.binding));
                // A declared name bound to a function also counts as a function definition. This
                // check is independent of the mangled test above, so a rewritten name still gets
                // its definition, under the author's name.
                const JsSyntax init = tjs::syntax_of(d.init);
                if (init == JsSyntax::ArrowFunction || init == JsSyntax::FunctionExpression) {
                    auto [name, start] = demangle_function_name(pp_, d.binding.text(), d.binding.start_byte());
                    std::optional<std::uint32_t> count;
                    // Only a `function` expression carries a parameter count: `const f = function
                    // (a, b) {}` gives 2, while `const f = (a, b) => a` leaves the count unset,
                    // which is different from 0.
                    if (init == JsSyntax::FunctionExpression) {
                        count = static_cast<std::uint32_t>(tjs::function_parts(d.init).params.size());
                    }
                    out_.function_defs.push_back(FunctionDefInfo{count, std::move(name), start});
                }
            }
            // The initial value is walked for destructuring declarations too, though their
            // bindings are not recorded.
            if (!d.init.is_null()) expression(d.init, depth);
        }
    }

    void template_literal(const JsNode& node, std::size_t depth) {
        const tjs::JsTemplate t = tjs::template_of(node);
        // Without substitutions the template is one string and its span includes the backticks.
        // With them, each text piece is recorded apart: the pieces `a` and `b` of `a${x}b`, then
        // the expression `x`. Empty pieces, as between two adjacent substitutions, are skipped.
        if (t.substitutions.empty() && t.texts.size() == 1) {
            literal(node, 0);
            return;
        }
        for (const ByteRange& text : t.texts) {
            if (text.end <= text.start) continue;
            auto [s, e] = pp_.map_range_to_original(text.start, text.end);
            out_.literal_spans.push_back({s, e, 0});
        }
        for (const JsNode& sub : t.substitutions) expression(sub, depth);
    }

    void array_literal(const JsNode& node, std::size_t depth) {
        for (const JsNode& e : tjs::elements_of(node)) {
            // A hole, as in `[1, , 2]`, is a null element.
            if (!e.is_null()) array_element(e, depth, false);
        }
    }

    // `nested` marks the elements of an array within the array, the deepest level entered. For
    // `[1, [2, [3]]]` the literals 1 and 2 are recorded and 3 is not. Bare names give no span at
    // either level.
    void array_element(const JsNode& e, std::size_t depth, bool nested) {
        if (++depth > kMaxWalkDepth) return;
        const JsSyntax syntax = tjs::syntax_of(e);
        switch (syntax) {
            case JsSyntax::BooleanLiteral: literal(e, 2); return;
            case JsSyntax::NullLiteral: literal(e, 3); return;
            case JsSyntax::NumberLiteral: literal(e, 1); return;
            case JsSyntax::StringLiteral: literal(e, 0); return;
            case JsSyntax::Identifier: return;
            case JsSyntax::ObjectLiteral: object_values(e, depth); return;
            case JsSyntax::ArrayLiteral:
                if (!nested) {
                    for (const JsNode& inner : tjs::elements_of(e)) {
                        if (!inner.is_null()) array_element(inner, depth, true);
                    }
                }
                return;
            default: break;
        }
        // Inside an inner array, literals and object literals have been handled by now; calls,
        // operations and spreads are taken from the outer array alone.
        if (nested) return;
        switch (syntax) {
            case JsSyntax::Binary:
            case JsSyntax::Logical: {
                const tjs::JsOperation op = tjs::operation_of(e);
                // As in argument, the operands are walked but the operator between them is not
                // recorded.
                expression(op.left, depth);
                expression(op.right, depth);
                break;
            }
            case JsSyntax::Call: {
                if (tjs::has_optional_link(e)) break;
                const tjs::JsCall c = tjs::call_of(e);
                expression(c.callee, depth, true);
                for (const JsNode& a : c.arguments) argument(a, depth);
                break;
            }
            case JsSyntax::Parenthesized:
            case JsSyntax::Spread: expression(tjs::inner_of(e), depth); break;
            default: break;
        }
    }

    void object_values(const JsNode& node, std::size_t depth) {
        for (const tjs::JsProperty& p : tjs::properties_of(node)) {
            switch (p.form) {
                case JsPropertyForm::KeyValue:
                case JsPropertyForm::Shorthand: expression(p.value, depth); break;
                // A method goes straight to function_body, which does not count depth itself, so
                // the level that expression would have added is added here. Keys are not recorded
                // for any form.
                case JsPropertyForm::Method: function_body(p.value, depth + 1); break;
                case JsPropertyForm::Spread: break;
            }
        }
    }

    void new_expression(const JsNode& node, std::size_t depth) {
        push_keyword("new", node.start_byte());
        const tjs::JsCall c = tjs::call_of(node);
        // The constructor is walked as a plain expression: `new Foo()` gives an identifier span
        // for `Foo` and no function call.
        expression(c.callee, depth);
        for (const JsNode& a : c.arguments) argument(a, depth);
    }

    // Handles the outermost link of a chain with `?.` and records nothing for that link itself:
    // `a?.b` gives `a` alone, and a call at the end is not added to function_calls. The parts
    // inside are walked with the chain marked as continuing.
    void optional_chain(const JsNode& node, JsSyntax syntax, std::size_t depth) {
        if (syntax == JsSyntax::Call) {
            const tjs::JsCall c = tjs::call_of(node);
            expression(c.callee, depth, true);
            for (const JsNode& a : c.arguments) argument(a, depth);
            return;
        }
        const tjs::JsMember m = tjs::member_of(node);
        expression(m.object, depth, true);
        if (syntax == JsSyntax::ComputedMember) expression(m.property, depth);
    }

    void static_member(const JsNode& node, std::size_t depth) {
        const tjs::JsMember m = tjs::member_of(node);
        if (tjs::syntax_of(m.object) == JsSyntax::Identifier && is_sugarcube_global(m.object.text())) {
            const std::string_view object = m.object.text();
            const std::string_view property = m.property.text();
            if (!is_silent_namespace_pair(object, property)) {
                // The walk of the object below adds a bare record as well, so `Engine.play` yields
                // two namespace spans over `Engine`: one with the property `play`, then one
                // without.
                out_.namespace_spans.push_back(NamespaceSpan{
                    std::string(object), {PropertySpan{std::string(property), span_of(m.property)}}, span_of(m.object)});
            }
        } else {
            out_.property_spans.push_back(span_of(m.property));
        }
        expression(m.object, depth, true);
    }

    // The callee decides the record. A rewritten variable or a built-in function goes to
    // function_calls and is not walked further. A method has its name put in function_name_spans
    // instead of property_spans, and its object walked. Any other callee is an ordinary
    // expression. The arguments follow in each case.
    void call(const JsNode& node, std::size_t depth) {
        const tjs::JsCall c = tjs::call_of(node);
        const JsSyntax callee = tjs::syntax_of(c.callee);
        if (callee == JsSyntax::Identifier && is_mangled(c.callee.text())) {
            CallName name = call_through_mangled(pp_, c.callee);
            out_.function_calls.push_back(FunctionCallInfo{std::move(name.name), ByteSpan{name.start, name.end}});
        } else if (callee == JsSyntax::Identifier && macros::globals::is_builtin_function(c.callee.text())) {
            out_.function_calls.push_back(FunctionCallInfo{std::string(c.callee.text()), span_of(c.callee)});
        } else if (callee == JsSyntax::StaticMember) {
            const tjs::JsMember m = tjs::member_of(c.callee);
            if (m.property.text() == "add") {
                const bool macro = is_identifier_named(m.object, "Macro") || is_identifier_named(m.object, "SugarCube") ||
                                   is_sugarcube_member(m.object, "Macro");
                const bool templ = is_identifier_named(m.object, "Template") || is_sugarcube_member(m.object, "Template");
                if ((macro || templ) && !c.arguments.empty()) {
                    std::uint8_t flag = 0;
                    if (macro) {
                        // For a macro the flag tells whether its definition asks for a body; for a
                        // template, whether its second argument is a string literal.
                        flag = extract_body_requirement_from_macro_add_config(c.arguments) ? 1 : 0;
                    } else {
                        flag = c.arguments.size() >= 2 && tjs::syntax_of(c.arguments[1]) == JsSyntax::StringLiteral
                                   ? 1
                                   : 0;
                    }
                    // Macro.add takes arrays within arrays (it calls itself on
                    // each element); Template.add takes one level.
                    const std::size_t array_levels = macro ? kMaxWalkDepth : 1;
                    std::vector<MacroAddInfo>& defs = macro ? out_.macro_defs : out_.template_defs;
                    // A macro's name for its definition makes an alias of that macro.
                    std::optional<std::string> alias_of;
                    if (macro && c.arguments.size() >= 2) alias_of = extract_string_from_arg(c.arguments[1]);
                    // One call can define several names: `Macro.add(["a", "b"], {...})` adds two
                    // records with the same flag, each with its own start. A definition without an
                    // alias stores an empty name and position 0.
                    for (NamedString& n : names_defined(c.arguments[0], array_levels)) {
                        defs.push_back(MacroAddInfo{std::move(n.name), map(n.start), flag, alias_of.value_or(""),
                                                    alias_of ? map(c.arguments[1].start_byte()) : 0});
                    }
                }
            }
            out_.function_name_spans.push_back(span_of(m.property));
            expression(m.object, depth, true);
        } else {
            expression(c.callee, depth, true);
        }
        for (const JsNode& a : c.arguments) argument(a, depth);
    }

    struct NamedString {
        std::string name;
        // A position in the parsed text, which call maps when it stores the record.
        std::size_t start = 0;
    };

    // The names an add call defines from its first argument: the string
    // itself, or each string of an array of them (descending `levels`
    // arrays deep), each with its own string's start.
    static std::vector<NamedString> names_defined(const JsNode& argument, std::size_t levels) {
        std::vector<NamedString> out;
        // The lambda receives itself as `self` in order to recurse. `left` counts the arrays that
        // may still be opened: with one level, `["a", ["b"]]` gives `a`, and the inner array is
        // met at 0 and skipped. Elements that are not plain strings are passed over.
        const auto visit = [&](const auto& self, const JsNode& node, std::size_t left) -> void {
            if (node.is_null()) return;
            if (tjs::syntax_of(node) == JsSyntax::ArrayLiteral) {
                if (left == 0) return;
                for (const JsNode& e : tjs::elements_of(node)) self(self, e, left - 1);
            } else if (auto name = extract_string_from_arg(node)) {
                out.push_back(NamedString{std::move(*name), node.start_byte()});
            }
        };
        visit(visit, argument, levels);
        return out;
    }

    const PreprocessedJs& pp_;
    // The parsed text with its prefix, which node positions index directly.
    std::string_view source_;
    JsAnalysis& out_;
    // Filled by regex during the walk and read by comments, in offsets of `pp_.code`.
    std::vector<ByteRange> regex_code_ranges_;
};

}  // namespace

bool is_js_global(std::string_view name) {
    return std::find(kJsGlobals.begin(), kJsGlobals.end(), name) != kJsGlobals.end();
}

bool is_sugarcube_global(std::string_view name) {
    return std::find(kSugarCubeGlobals.begin(), kSugarCubeGlobals.end(), name) != kSugarCubeGlobals.end();
}

// Covers SugarCube's names alone: `Math` is false here although is_js_global accepts it.
bool is_known_global(std::string_view name) { return is_sugarcube_global(name); }

std::optional<std::string> extract_string_from_arg(const JsNode& argument) {
    const JsSyntax s = tjs::syntax_of(argument);
    if (s == JsSyntax::StringLiteral) return tjs::decode_string_literal(argument);
    if (s == JsSyntax::TemplateLiteral) {
        const tjs::JsTemplate t = tjs::template_of(argument);
        // A template with substitutions has no value fixed in the text, so it is treated as no
        // string at all.
        if (!t.substitutions.empty() || t.texts.size() != 1) return std::nullopt;
        const ByteRange r = t.texts[0];
        const std::string_view src = argument.source();
        // The range counts from the start of the whole parsed text, not of the argument. The check
        // comes first because substr throws on a start past the end and a reversed range would
        // wrap the length.
        if (r.end > src.size() || r.end < r.start) return std::nullopt;
        return std::string(src.substr(r.start, r.end - r.start));
    }
    return std::nullopt;
}

bool extract_body_requirement_from_macro_add_config(const std::vector<JsNode>& arguments) {
    // With an alias definition such as `Macro.add("b", "a")` the second argument is a string, so
    // no body is reported.
    if (arguments.size() < 2 || tjs::syntax_of(arguments[1]) != JsSyntax::ObjectLiteral) return false;
    for (const tjs::JsProperty& p : tjs::properties_of(arguments[1])) {
        // A computed key `[tags]` is skipped because its name depends on a value at run time, and
        // a spread has no key to compare.
        if (p.form == JsPropertyForm::Spread || p.computed) continue;
        const JsSyntax ks = tjs::syntax_of(p.key);
        const bool is_tags = ((ks == JsSyntax::PropertyName || ks == JsSyntax::Identifier) && p.key.text() == "tags") ||
                             (ks == JsSyntax::StringLiteral && tjs::decode_string_literal(p.key) == "tags");
        if (!is_tags) continue;
        if (p.form != JsPropertyForm::KeyValue) return false;
        const JsSyntax vs = tjs::syntax_of(p.value);
        // In SugarCube a macro takes a body when `tags` is null or an array of child tags, so
        // `tags: null` and `tags: ["else"]` both give true and `tags: false` gives false. The
        // first `tags` found settles the answer.
        return vs == JsSyntax::NullLiteral || vs == JsSyntax::ArrayLiteral;
    }
    return false;
}

JsAnalysis walk_script_passage(const tolm_core::js::JsProgram& program, const PreprocessedJs& pp, ValueUse use) {
    JsAnalysis out;
    // Accesses are appended to the same result that the walker fills next, so both passes see the
    // one tree and share its positions.
    collect_var_accesses(pp, program.root, out, use);
    Walker walker(pp, program.source, out);
    walker.statements(program.root, 0);
    walker.substitution_operators();
    // Must stay after the statements call, since without the collected ranges a quote within a
    // regular expression would start a false string and hide the comments behind it.
    walker.comments();
    NameUseRecording::offer(program, pp);
    return out;
}

}  // namespace tolm_formats::sugarcube::js::js_walk
