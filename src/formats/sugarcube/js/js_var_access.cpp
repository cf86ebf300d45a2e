#include "formats/sugarcube/js/js_var_access.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "formats/sugarcube/js/segment_spans.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/variable_scan.hpp"
#include "formats/sugarcube/registries/array_shape.hpp"

namespace tolm_formats::sugarcube::js::js_walk {
namespace {

using ast::AnalyzedVarOp;
using tolm_core::js::JsPropertyForm;
using tolm_core::js::JsSyntax;
namespace tjs = tolm_core::js;

// Literal values nest at most this deep before decomposition stops.
constexpr std::size_t kMaxDecomposeDepth = 256;

bool is_ident_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A byte of a JavaScript name as a variable's name may hold it: ASCII
// letters, digits, '_', '$' and the bytes of any other character.
bool is_name_byte(char c) { return is_ident_byte(c) || c == '$' || static_cast<unsigned char>(c) >= 0x80; }

bool is_identifier_named(const JsNode& node, std::string_view name) {
    return tjs::syntax_of(node) == JsSyntax::Identifier && node.text() == name;
}

// «object.name» written with a plain dot.
bool is_static_member(const JsNode& node, std::string_view name) {
    if (tjs::syntax_of(node) != JsSyntax::StaticMember) return false;
    const tjs::JsMember m = tjs::member_of(node);
    return !m.optional && m.property.text() == name;
}

// «State.variables» on the identifier State.
bool is_state_variables(const JsNode& node) {
    return is_static_member(node, "variables") && is_identifier_named(tjs::member_of(node).object, "State");
}

// «SugarCube.State.variables».
bool is_sugarcube_state_variables(const JsNode& node) {
    if (!is_static_member(node, "variables")) return false;
    const JsNode state = tjs::member_of(node).object;
    return is_static_member(state, "State") && is_identifier_named(tjs::member_of(state).object, "SugarCube");
}

// The fixed rule for a mangled name the author wrote as such.
DemangledVar demangle_by_rule(std::string_view text) {
    DemangledVar v;
    std::string_view rest = text.substr(16);
    if (text.substr(0, 16) == kTemporaryPrefix) {
        v.name = "_" + std::string(rest);
        v.is_temporary = true;
        return v;
    }
    const std::size_t us = rest.find('_');
    v.name = "$" + std::string(rest.substr(0, us));
    if (us != std::string_view::npos && us + 1 < rest.size()) v.path = std::string(rest.substr(us + 1));
    return v;
}

// A variable's source text («$a.b.c», «_x»): its name and its non-empty path pieces.
DemangledVar demangle_source(std::string_view source) {
    DemangledVar v;
    v.exact = true;
    v.is_temporary = !source.empty() && source[0] == '_';
    std::size_t dot = source.find('.');
    v.name = std::string(source.substr(0, dot));
    while (dot != std::string_view::npos) {
        const std::size_t from = dot + 1;
        dot = source.find('.', from);
        std::string_view piece = source.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        if (piece.empty()) continue;
        if (!v.path.empty()) v.path.push_back('.');
        v.path.append(piece);
    }
    return v;
}

std::uint64_t code_position(const PreprocessedJs& pp, std::uint64_t parsed) {
    return parsed >= pp.prefix_len ? parsed - pp.prefix_len : 0;
}

void append_write(JsAnalysis& out, const std::string& name, bool is_temporary, std::string path,
                  std::vector<ByteSpan> segment_spans, std::vector<ByteSpan> value_spans, ByteSpan span) {
    AnalyzedVarOp op;
    op.value_span = span;
    op.name = name;
    op.path = std::move(path);
    op.segment_spans = std::move(segment_spans);
    op.value_spans = std::move(value_spans);
    op.span = span;
    op.is_temporary = is_temporary ? 1 : 0;
    op.is_write = 1;
    out.var_ops.push_back(std::move(op));
}

void append_read(JsAnalysis& out, std::string name, std::string path, std::vector<ByteSpan> segment_spans,
                 ByteSpan span, bool is_temporary) {
    AnalyzedVarOp op;
    op.name = std::move(name);
    op.path = std::move(path);
    op.segment_spans = std::move(segment_spans);
    op.span = span;
    op.is_temporary = is_temporary ? 1 : 0;
    out.var_ops.push_back(std::move(op));
}

std::string join_path(const std::string& path, std::string_view piece) {
    if (path.empty()) return std::string(piece);
    std::string out = path;
    out.push_back('.');
    out.append(piece);
    return out;
}

std::string shortest_number(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

}  // namespace

bool is_mangled(std::string_view name) {
    return name.size() >= 16 && (name.substr(0, 16) == kStoryPrefix || name.substr(0, 16) == kTemporaryPrefix);
}

std::optional<DemangledVar> demangle(const PreprocessedJs& pp, std::string_view text, std::uint64_t start) {
    if (!is_mangled(text)) return std::nullopt;
    if (start >= pp.prefix_len) {
        const std::uint64_t at = start - pp.prefix_len;
        const auto* sub = pp.substitution_at(at);
        if (sub && sub->processed_start == at && !sub->source_text.empty() &&
            (sub->source_text[0] == '$' || sub->source_text[0] == '_') &&
            text.substr(0, sub->replacement.size()) == sub->replacement) {
            return demangle_source(sub->source_text);
        }
    }
    return demangle_by_rule(text);
}

ByteSpan mapped_span(const PreprocessedJs& pp, const JsNode& node) {
    auto [s, e] = pp.map_range_to_original(node.start_byte(), node.end_byte());
    return ByteSpan{s, e};
}

std::pair<std::string, std::uint64_t> demangle_function_name(const PreprocessedJs& pp, std::string_view name,
                                                             std::uint64_t name_start) {
    const std::uint64_t mapped = pp.map_to_original(name_start);
    auto v = demangle(pp, name, name_start);
    if (!v) return {std::string(name), mapped};
    return {v->name, mapped};
}

namespace {

// The read of a mangled identifier, unless it is the operand of a rewritten
// def/ndef test (recorded with the test).
void record_identifier_read(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& identifier) {
    const std::uint64_t start = identifier.start_byte();
    if (const auto* sub = pp.substitution_at(code_position(pp, start));
        sub && start >= pp.prefix_len && sub->source_text.size() > 3 &&
        (sub->source_text.rfind("def ", 0) == 0 || sub->source_text.rfind("ndef ", 0) == 0)) {
        return;
    }
    auto v = demangle(pp, identifier.text(), start);
    if (!v) return;
    const ByteSpan span = mapped_span(pp, identifier);
    std::vector<ByteSpan> segs = js_annotate::compute_target_segment_spans(v->name, v->path, span);
    append_read(out, std::move(v->name), std::move(v->path), std::move(segs), span, v->is_temporary);
}

// The values `value` may give, in source order: a whole string literal its
// decoded text, a conditional expression the values of its two results,
// anything else a value computed while the story runs (none).
void given_values(const PreprocessedJs& pp, const std::string& variable, JsNode value, JsAnalysis& out) {
    std::vector<JsNode> pending{value};
    while (!pending.empty()) {
        JsNode node = pending.back();
        pending.pop_back();
        for (std::size_t guard = 0; tjs::syntax_of(node) == JsSyntax::Parenthesized && guard < kMaxDecomposeDepth;
             ++guard) {
            node = tjs::inner_of(node);
        }
        const JsSyntax syntax = tjs::syntax_of(node);
        if (syntax == JsSyntax::Conditional && !node.has_error() && pending.size() < kMaxDecomposeDepth) {
            pending.push_back(tjs::alternate_of(node));
            pending.push_back(tjs::consequent_of(node));
        } else if (syntax == JsSyntax::StringLiteral && !node.has_error()) {
            out.given_texts.push_back({variable, tjs::decode_string_literal(node), mapped_span(pp, node)});
        } else {
            out.given_texts.push_back({variable, std::nullopt, {}});
        }
    }
}

// A method called through a mangled identifier: the identifier's last path
// segment is the method, the rest the variable it is called on.
struct MethodCall {
    DemangledVar object;
    std::vector<ByteSpan> object_segments;
    ByteSpan method;
    std::string method_name;
};

std::optional<MethodCall> method_call(const PreprocessedJs& pp, const JsNode& callee) {
    const std::string_view text = callee.text();
    auto v = demangle(pp, text, callee.start_byte());
    if (!v) return std::nullopt;
    if (!v->exact) {
        // Written in mangled form by the author: split at the first underscore.
        std::string_view rest = text.substr(16);
        const std::size_t us = rest.find('_');
        if (us == std::string_view::npos || us + 1 >= rest.size()) return std::nullopt;
        v->name = (text.substr(0, 16) == kTemporaryPrefix ? "_" : "$") + std::string(rest.substr(0, us));
        v->path = std::string(rest.substr(us + 1));
    }
    if (v->path.empty()) return std::nullopt;
    const ByteSpan s = mapped_span(pp, callee);
    std::vector<ByteSpan> segs = js_annotate::compute_target_segment_spans(v->name, v->path, s);
    if (segs.size() < 2) return std::nullopt;
    MethodCall call;
    call.method = segs.back();
    segs.pop_back();
    call.object_segments = std::move(segs);
    const std::size_t last_dot = v->path.rfind('.');
    call.method_name = last_dot == std::string::npos ? v->path : v->path.substr(last_dot + 1);
    v->path = last_dot == std::string::npos ? std::string() : v->path.substr(0, last_dot);
    call.object = std::move(*v);
    return call;
}

JsNode without_parentheses(JsNode node) {
    for (std::size_t guard = 0; tjs::syntax_of(node) == JsSyntax::Parenthesized && guard < kMaxDecomposeDepth;
         ++guard) {
        node = tjs::inner_of(node);
    }
    return node;
}

// A member that goes on with a variable's path: a plain `.name`, or an
// element's index written as a whole number (`[0]`). A name the parser
// made up to recover from a fault (`$inv[0].` being typed) is none.
bool continues_path(const JsNode& member) {
    const JsSyntax s = tjs::syntax_of(member);
    if (s != JsSyntax::StaticMember && s != JsSyntax::ComputedMember) return false;
    const tjs::JsMember m = tjs::member_of(member);
    if (m.optional || m.property.is_null() || m.property.is_missing() || m.property.text().empty()) return false;
    return s == JsSyntax::StaticMember || (tjs::syntax_of(m.property) == JsSyntax::NumberLiteral &&
                                           registries::variable_tree::is_element_index(m.property.text()));
}

// The path segment a member that goes on with a path adds: the name or the index.
std::string_view path_segment(const JsNode& member) { return tjs::member_of(member).property.text(); }

// `variables()` or `temporary()`, alone or as `SugarCube.…`.
bool is_state_function_call(const JsNode& node, std::string_view name) {
    if (tjs::syntax_of(node) != JsSyntax::Call) return false;
    const tjs::JsCall c = tjs::call_of(node);
    return c.arguments.empty() && (is_identifier_named(c.callee, name) ||
                                   (is_static_member(c.callee, name) &&
                                    is_identifier_named(tjs::member_of(c.callee).object, "SugarCube")));
}

// «State» or «SugarCube.State».
bool is_state_object(const JsNode& node) {
    return is_identifier_named(node, "State") ||
           (is_static_member(node, "State") && is_identifier_named(tjs::member_of(node).object, "SugarCube"));
}

// «State.temporary» or «SugarCube.State.temporary».
bool is_state_temporary(const JsNode& node) {
    return is_static_member(node, "temporary") && is_state_object(tjs::member_of(node).object);
}

// The sigil of the variables a store object holds: '$' for the story's
// (`State.variables`, `variables()`), '_' for the temporary ones; 0 for any
// other object.
char store_sigil(const JsNode& object) {
    if (is_state_variables(object) || is_sugarcube_state_variables(object) ||
        is_state_function_call(object, "variables")) {
        return '$';
    }
    if (is_state_temporary(object) || is_state_function_call(object, "temporary")) return '_';
    return 0;
}

// The variable a member of a store names («State.variables.gold»,
// «variables()["gold"]»): its name with the sigil.
std::optional<std::string> store_member(const JsNode& member) {
    const JsSyntax s = tjs::syntax_of(member);
    if (s != JsSyntax::StaticMember && s != JsSyntax::ComputedMember) return std::nullopt;
    const tjs::JsMember m = tjs::member_of(member);
    const char sigil = store_sigil(m.object);
    if (sigil == 0) return std::nullopt;
    std::string key;
    if (s == JsSyntax::StaticMember) {
        key = std::string(m.property.text());
    } else if (tjs::syntax_of(m.property) == JsSyntax::StringLiteral) {
        key = tjs::decode_string_literal(m.property);
    }
    // A key no `$name` can write (`State.variables["#actions"]`, which
    // SugarCube keeps for itself) names no story variable.
    if (key.empty() || (key[0] >= '0' && key[0] <= '9') || !std::all_of(key.begin(), key.end(), is_name_byte)) {
        return std::nullopt;
    }
    return std::string(1, sigil) + key;
}

// «State.setVar» / «State.getVar», alone or as «SugarCube.State.…».
bool is_state_method(const JsNode& callee, std::string_view name) {
    return is_static_member(callee, name) && is_state_object(tjs::member_of(callee).object);
}

// The variable a State.setVar or State.getVar name names. SugarCube
// evaluates the name as TwineScript, setVar as the target of an assignment
// (`name + " = " + value`): the text is read as such a target is, white
// space, a sigil and a name, `.name` and `[...]` segments, white space. The
// path runs over the `.name` segments before the first `[...]`. Any other
// text (`"$a + $b"`, `"$a."`) names no variable: SugarCube's evaluation
// fails on it, or it is no target.
std::optional<DemangledVar> named_variable(std::string_view text) {
    namespace chars = parser::chars;
    const std::size_t n = text.size();
    std::size_t i = chars::skip_space_run(text, 0, chars::is_js_space);
    if (i + 1 >= n || (text[i] != '$' && text[i] != '_') || !chars::is_var_start(text[i + 1])) return std::nullopt;
    DemangledVar v;
    v.exact = true;
    v.is_temporary = text[i] == '_';
    const auto name_end = [&](std::size_t from) {
        while (from < n && is_name_byte(text[from])) ++from;
        return from;
    };
    std::size_t j = name_end(i + 2);
    v.name = std::string(text.substr(i, j - i));
    bool plain = true;  // no `[...]` segment yet
    for (;;) {
        const std::size_t at = chars::skip_space_run(text, j, chars::is_js_space);
        if (at < n && text[at] == '.') {
            const std::size_t from = chars::skip_space_run(text, at + 1, chars::is_js_space);
            if (from >= n || (text[from] >= '0' && text[from] <= '9') || !is_name_byte(text[from])) return std::nullopt;
            j = name_end(from);
            if (plain) v.path = join_path(v.path, text.substr(from, j - from));
        } else if (at < n && text[at] == '[') {
            // The key expression runs to the bracket that closes this one.
            std::size_t depth = 0;
            std::size_t k = at;
            while (k < n) {
                const char c = text[k];
                if (c == '"' || c == '\'' || c == '`') {
                    k = chars::quoted_end(text, k);
                    continue;
                }
                if (c == '[') ++depth;
                if (c == ']' && --depth == 0) break;
                ++k;
            }
            if (k >= n) return std::nullopt;
            j = k + 1;
            plain = false;
        } else {
            j = at;
            break;
        }
    }
    if (j != n) return std::nullopt;
    return v;
}

// Whether the code below `node` touches a variable: a rewritten name, a
// member of a store or a call of the state API.
bool holds_access(const JsNode& node) {
    bool found = false;
    tjs::walk_preorder(node, [&](const JsNode& n) {
        if (found) return false;
        switch (tjs::syntax_of(n)) {
            case JsSyntax::Identifier:
                found = is_mangled(n.text());
                return false;
            case JsSyntax::StaticMember:
            case JsSyntax::ComputedMember:
                found = store_member(n).has_value();
                return !found;
            case JsSyntax::Call: {
                const JsNode callee = tjs::call_of(n).callee;
                found = is_state_method(callee, "setVar") || is_state_method(callee, "getVar");
                return !found;
            }
            default:
                return true;
        }
    });
    return found;
}

bool is_plain_literal(JsSyntax s) {
    return s == JsSyntax::NumberLiteral || s == JsSyntax::StringLiteral || s == JsSyntax::BooleanLiteral ||
           s == JsSyntax::NullLiteral || s == JsSyntax::RegexLiteral;
}

// The writes that give a variable an array or object literal: one for each
// element or property whose value is no literal array or object itself
// (`$x = [1, {a: 2}]` writes $x.0 and $x.1.a), each a plain write: the
// literal makes every part anew, whatever the variable held, so no part is
// read, not even where a logical assignment gives the literal.
// A write's span is the element, or a property's key and value; where that
// value holds a variable access the span keeps off it, so that the access
// is found as itself: a property's key, an element the span of the written
// variable. The value spans (for the levels of the path) stay the elements'.
class Decomposer {
public:
    Decomposer(const PreprocessedJs& pp, JsAnalysis& out, const DemangledVar& v, ByteSpan target)
        : pp_(pp), out_(out), v_(v), target_(target) {}

    // The writes of `literal`, given to the variable whose segments and
    // value spans are `segs` and `vals`; false when it gives none (an empty
    // literal, or one of spreads and computed keys only).
    bool run(const JsNode& literal, const std::vector<ByteSpan>& segs, const std::vector<ByteSpan>& vals) {
        const std::size_t before = out_.var_ops.size();
        if (tjs::syntax_of(literal) == JsSyntax::ArrayLiteral) {
            array(literal, v_.path, segs, vals, 0);
        } else {
            object(literal, v_.path, segs, vals, 0);
        }
        return out_.var_ops.size() != before;
    }

private:
    void array(const JsNode& literal, const std::string& path, const std::vector<ByteSpan>& segs,
               const std::vector<ByteSpan>& vals, std::size_t depth) {
        if (depth > kMaxDecomposeDepth) return;
        const std::vector<JsNode> elements = tjs::elements_of(literal);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const JsNode& e = elements[i];
            if (e.is_null() || tjs::syntax_of(e) == JsSyntax::Spread) continue;
            const ByteSpan own = mapped_span(pp_, e);
            std::vector<ByteSpan> element_segs = segs;
            element_segs.push_back(own);
            std::vector<ByteSpan> element_vals = vals;
            element_vals.push_back(own);
            const std::string element_path = join_path(path, std::to_string(i));
            switch (tjs::syntax_of(e)) {
                case JsSyntax::ArrayLiteral: array(e, element_path, element_segs, element_vals, depth + 1); break;
                case JsSyntax::ObjectLiteral: object(e, element_path, element_segs, element_vals, depth + 1); break;
                default:
                    write(element_path, std::move(element_segs), std::move(element_vals), own,
                          holds_variable(e) ? target_ : own);
                    break;
            }
        }
    }

    void object(const JsNode& literal, const std::string& path, const std::vector<ByteSpan>& segs,
                const std::vector<ByteSpan>& vals, std::size_t depth) {
        if (depth > kMaxDecomposeDepth) return;
        for (const tjs::JsProperty& p : tjs::properties_of(literal)) {
            if (p.form == JsPropertyForm::Spread || p.computed) continue;
            std::string key;
            switch (tjs::syntax_of(p.key)) {
                case JsSyntax::NumberLiteral: {
                    auto number = tjs::decode_number_literal(p.key);
                    if (!number) continue;
                    key = shortest_number(*number);
                    break;
                }
                case JsSyntax::StringLiteral: key = tjs::decode_string_literal(p.key); break;
                case JsSyntax::PropertyName:
                case JsSyntax::Identifier: key = std::string(p.key.text()); break;
                default: continue;
            }
            const ByteSpan k = mapped_span(pp_, p.key);
            const ByteSpan whole{k.start, mapped_span(pp_, p.value).end};
            std::vector<ByteSpan> property_segs = segs;
            property_segs.push_back(k);
            std::vector<ByteSpan> property_vals = vals;
            property_vals.push_back(whole);
            const std::string property_path = join_path(path, key);
            const JsSyntax value = p.form == JsPropertyForm::KeyValue ? tjs::syntax_of(p.value) : JsSyntax::Other;
            if (value == JsSyntax::ArrayLiteral) {
                array(p.value, property_path, property_segs, property_vals, depth + 1);
            } else if (value == JsSyntax::ObjectLiteral) {
                object(p.value, property_path, property_segs, property_vals, depth + 1);
            } else {
                const bool held = p.form == JsPropertyForm::KeyValue && holds_variable(p.value);
                write(property_path, std::move(property_segs), std::move(property_vals), whole, held ? k : whole);
            }
        }
    }

    bool holds_variable(const JsNode& value) const {
        return !is_plain_literal(tjs::syntax_of(value)) && holds_access(value);
    }

    void write(const std::string& path, std::vector<ByteSpan> segs, std::vector<ByteSpan> vals, ByteSpan value,
               ByteSpan span) {
        append_write(out_, v_.name, v_.is_temporary, path, std::move(segs), std::move(vals), span);
        out_.var_ops.back().value_span = value;
        out_.var_ops.back().target = target_;
    }

    const PreprocessedJs& pp_;
    JsAnalysis& out_;
    const DemangledVar& v_;
    ByteSpan target_;
};

// The string and template literals whose text is part of the value of a
// printed expression: the expression itself, both results of a
// conditional, the operands of `+` and of the logical operators, the last
// expression of a sequence, the value an assignment gives, the elements of
// an array (printed joined) and the substitutions of a template. A string
// handed to a call, compared or used as a key is not printed.
std::unordered_set<const void*> printed_literals(const JsNode& root) {
    std::unordered_set<const void*> out;
    std::vector<JsNode> pending;
    const std::vector<JsNode> statements = tjs::statements_of(root);
    if (!statements.empty() && tjs::syntax_of(statements.back()) == JsSyntax::ExpressionStatement) {
        pending.push_back(tjs::inner_of(statements.back()));
    }
    while (!pending.empty()) {
        const JsNode node = pending.back();
        pending.pop_back();
        switch (tjs::syntax_of(node)) {
            case JsSyntax::StringLiteral:
                out.insert(node.raw().id);
                break;
            case JsSyntax::TemplateLiteral:
                out.insert(node.raw().id);
                for (const JsNode& sub : tjs::template_of(node).substitutions) pending.push_back(sub);
                break;
            case JsSyntax::Parenthesized:
                pending.push_back(tjs::inner_of(node));
                break;
            case JsSyntax::Conditional:
                pending.push_back(tjs::consequent_of(node));
                pending.push_back(tjs::alternate_of(node));
                break;
            case JsSyntax::Logical:
            case JsSyntax::Binary: {
                const tjs::JsOperation op = tjs::operation_of(node);
                if (op.op != "+" && tjs::syntax_of(node) == JsSyntax::Binary) break;
                pending.push_back(op.left);
                pending.push_back(op.right);
                break;
            }
            case JsSyntax::Assignment:
                pending.push_back(tjs::operation_of(node).right);
                break;
            case JsSyntax::Sequence: {
                const std::vector<JsNode> parts = tjs::sequence_of(node);
                if (!parts.empty()) pending.push_back(parts.back());
                break;
            }
            case JsSyntax::ArrayLiteral:
                for (const JsNode& e : tjs::elements_of(node)) {
                    if (!e.is_null()) pending.push_back(e);
                }
                break;
            default:
                break;
        }
    }
    return out;
}

class AccessPass {
public:
    AccessPass(const PreprocessedJs& pp, JsAnalysis& out) : pp_(pp), out_(out) {}

    void run(const JsNode& root, ValueUse use) {
        // Only code that holds a quote can print a string literal.
        if (use == ValueUse::Printed && pp_.code.find_first_of("\"'`") != std::string::npos) {
            printed_ = printed_literals(root);
        }
        tjs::walk_preorder(root, [this](const JsNode& node) { return visit(node); });
    }

private:
    bool visit(const JsNode& node) {
        if (!skipped_.empty() && skipped_.count(node.raw().id) != 0) return false;
        switch (tjs::syntax_of(node)) {
            case JsSyntax::Identifier:
                record_identifier_read(pp_, out_, node);
                return false;
            case JsSyntax::Assignment: {
                const tjs::JsOperation op = tjs::operation_of(node);
                // `??=`, `||=` and `&&=` test the target's value and, when
                // they assign, give the value whole, as `=` does: a literal
                // they give is decomposed. The arithmetic ones combine the
                // value with the old one; theirs is never decomposed.
                const bool whole = op.op == "=" || op.op == "?\?=" || op.op == "||=" || op.op == "&&=";
                target(op.left, op.op == "=" ? kWrite : kCompound, whole ? op.right : JsNode(), op.right);
                return true;
            }
            case JsSyntax::StringLiteral:
            case JsSyntax::TemplateLiteral:
                if (!printed_.empty() && printed_.count(node.raw().id) != 0) printed_text(node);
                return true;
            case JsSyntax::Update:
                target(tjs::unary_of(node).argument, kUpdate, JsNode(), JsNode());
                return true;
            case JsSyntax::Call:
                call(node);
                return true;
            case JsSyntax::StaticMember:
            case JsSyntax::ComputedMember:
                if (auto name = store_member(node)) {
                    const ByteSpan span = mapped_span(pp_, node);
                    const bool temporary = (*name)[0] == '_';
                    append_read(out_, std::move(*name), std::string(), {span}, span, temporary);
                    return false;
                }
                return !read_through_element(node);
            case JsSyntax::Other:
                if (const JsNode left = tjs::for_in_target_of(node); !left.is_null()) {
                    target(left, kWrite, JsNode(), JsNode());
                }
                return true;
            default:
                return true;
        }
    }

    void call(const JsNode& node) {
        const tjs::JsCall c = tjs::call_of(node);
        const bool set = is_state_method(c.callee, "setVar");
        if ((set || is_state_method(c.callee, "getVar")) && !c.arguments.empty() &&
            tjs::syntax_of(c.arguments[0]) == JsSyntax::StringLiteral) {
            if (auto v = named_variable(tjs::decode_string_literal(c.arguments[0]))) {
                const ByteSpan span = mapped_span(pp_, c.arguments[0]);
                if (set) {
                    const JsNode value = c.arguments.size() > 1 ? c.arguments[1] : JsNode();
                    write(*v, {span}, span, kWrite, value, value);
                } else {
                    append_read(out_, v->name, v->path, {span}, span, v->is_temporary);
                }
            }
            return;
        }
        // «$inv[0].use()» reads $inv[0]: the method is no property the
        // story gives the element.
        if (tjs::syntax_of(c.callee) == JsSyntax::StaticMember && !tjs::member_of(c.callee).optional &&
            !registries::variable_tree::is_array_marker(path_segment(c.callee)) &&
            read_through_element(without_parentheses(tjs::member_of(c.callee).object))) {
            skipped_.insert(c.callee.raw().id);
            return;
        }
        if (tjs::syntax_of(c.callee) != JsSyntax::Identifier || !is_mangled(c.callee.text())) return;
        // «$list.sort()» reads $list; «$fn()» reads $fn. A method that
        // tells an array («$list.push(…)», «$list.pop()») is read as the
        // variable's member, as «$list.length» is.
        if (auto m = method_call(pp_, c.callee); m && !registries::variable_tree::is_array_marker(m->method_name)) {
            const ByteSpan first = m->object_segments.front();
            append_read(out_, std::move(m->object.name), std::move(m->object.path), std::move(m->object_segments),
                        first, m->object.is_temporary);
            skipped_.insert(c.callee.raw().id);
        }
    }

    // The read of a variable through one of its elements («$inv[0]»,
    // «$inv[0].qty», «State.variables.inv[0]»), `node` being the outermost
    // member of the path: its path runs over the index and the names after
    // it. False, recording nothing, where no index is on the path (the
    // variable's identifier or store member records the read) or where
    // the variable is a write's target, recorded already.
    //
    // Where the outermost member records nothing, no member inside it
    // does: they share its root, and a path without an index has no part
    // with one. A member further than the depth cap from the root reaches
    // no variable. Both are remembered, so the walker's visits to the
    // inner members of a long chain read it no more.
    bool read_through_element(const JsNode& node) {
        if (!unread_members_.empty() && unread_members_.count(node.raw().id) != 0) return false;
        std::vector<JsNode> members;
        JsNode root = node;
        while (continues_path(root) && !store_member(root)) {
            members.push_back(root);
            root = without_parentheses(tjs::member_of(root).object);
        }
        if (members.size() > kMaxDecomposeDepth) {
            const std::size_t unreached = members.size() - kMaxDecomposeDepth;
            for (std::size_t i = 0; i < unreached; ++i) unread_members_.insert(members[i].raw().id);
            return false;
        }
        const bool indexed = std::any_of(members.begin(), members.end(), [](const JsNode& m) {
            return tjs::syntax_of(m) == JsSyntax::ComputedMember;
        });
        std::optional<PathRoot> read;
        if (indexed && skipped_.count(root.raw().id) == 0) read = path_root(root);
        if (!read) {
            for (const JsNode& m : members) unread_members_.insert(m.raw().id);
            return false;
        }
        extend_path(*read, members);
        append_read(out_, std::move(read->var.name), std::move(read->var.path), std::move(read->segments),
                    read->span, read->var.is_temporary);
        return true;
    }

    // The variable a path of members starts from, `root`: a member of the
    // story's or the temporary store («State.variables.inv») or a
    // rewritten variable name, with the spans of its name's segments and
    // its whole span; none for any other node.
    struct PathRoot {
        DemangledVar var;
        std::vector<ByteSpan> segments;
        ByteSpan span;
    };
    std::optional<PathRoot> path_root(const JsNode& root) const {
        PathRoot out;
        out.span = mapped_span(pp_, root);
        if (auto name = store_member(root)) {
            out.var.is_temporary = (*name)[0] == '_';
            out.var.name = std::move(*name);
            out.segments = {out.span};
            return out;
        }
        if (tjs::syntax_of(root) != JsSyntax::Identifier) return std::nullopt;
        auto d = demangle(pp_, root.text(), root.start_byte());
        if (!d) return std::nullopt;
        if (!d->exact) d->path.clear();
        out.var = std::move(*d);
        out.segments = out.var.path.empty()
                           ? std::vector<ByteSpan>{out.span}
                           : js_annotate::compute_target_segment_spans(out.var.name, out.var.path, out.span);
        return out;
    }

    // Goes on with the root's path over `members` (the outermost first),
    // up to the first member that ends it: an element's index goes on with
    // the path ("$inv[0].qty" gives $inv.0.qty), any other key ends it.
    void extend_path(PathRoot& root, const std::vector<JsNode>& members) const {
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            if (!continues_path(*it)) break;
            root.var.path = join_path(root.var.path, path_segment(*it));
            root.segments.push_back(mapped_span(pp_, tjs::member_of(*it).property));
            root.span.end = mapped_span(pp_, *it).end;
        }
    }

    // The naked variables of a printed string or template text: SugarCube
    // wikifies what it prints, and the markup reads them there.
    void printed_text(const JsNode& literal) {
        std::vector<ByteSpan> parts;
        if (tjs::syntax_of(literal) == JsSyntax::TemplateLiteral) {
            parts = tjs::template_of(literal).texts;
        } else if (literal.end_byte() >= literal.start_byte() + 2) {
            parts.push_back(ByteSpan{literal.start_byte() + 1, literal.end_byte() - 1});
        }
        for (const ByteSpan& part : parts) {
            const std::string text = pp_.original_text(part.start, part.end);
            for (ast::VarRef& ref : parser::variable_scan::scan_inline_vars(text, pp_.map_to_original(part.start))) {
                std::vector<ByteSpan> segs = js_annotate::compute_target_segment_spans(ref.name, ref.path, ref.span);
                append_read(out_, std::move(ref.name), std::move(ref.path), std::move(segs), ref.span,
                            ref.is_temporary != 0);
            }
        }
    }

    // What `node` assigns to, recorded as a write of kind `code`. `value`
    // is the value an assignment gives whole (decomposed when it is a
    // literal array or object): that of `=` (kind write) or of a logical
    // assignment (kind compound, the only compound one that gives its value
    // whole); `end` ends the written span.
    void target(JsNode node, std::uint8_t code, const JsNode& value, const JsNode& end, std::size_t depth = 0) {
        node = without_parentheses(node);
        const JsSyntax s = tjs::syntax_of(node);
        if (s == JsSyntax::ArrayPattern || s == JsSyntax::ObjectPattern) {
            pattern(node, depth);
            return;
        }
        if (s == JsSyntax::Identifier) {
            auto v = demangle(pp_, node.text(), node.start_byte());
            if (!v) return;
            // The fixed rule's tail is not a path the author wrote; only an
            // exact decoding carries one.
            if (!v->exact) v->path.clear();
            const ByteSpan span = mapped_span(pp_, node);
            const std::vector<ByteSpan> segs =
                v->path.empty() ? std::vector<ByteSpan>{span}
                                : js_annotate::compute_target_segment_spans(v->name, v->path, span);
            skipped_.insert(node.raw().id);
            if (v->exact) {
                const std::string variable = v->path.empty() ? v->name : v->name + "." + v->path;
                if (code == kWrite && !value.is_null()) {
                    given_values(pp_, variable, value, out_);
                } else {
                    out_.given_texts.push_back({variable, std::nullopt, {}});
                }
            }
            write(*v, segs, span, code, value, end);
            return;
        }
        if (s != JsSyntax::StaticMember && s != JsSyntax::ComputedMember) return;
        if (auto name = store_member(node)) {
            DemangledVar v;
            v.is_temporary = (*name)[0] == '_';
            v.name = std::move(*name);
            const ByteSpan span = mapped_span(pp_, node);
            skipped_.insert(node.raw().id);
            write(v, {span}, span, code, value, end);
            return;
        }
        // A property or element of a variable: the write is the variable's,
        // its path running over the plain property names next to it.
        std::vector<JsNode> members;
        JsNode root = node;
        for (std::size_t guard = 0; guard < kMaxDecomposeDepth; ++guard) {
            const JsSyntax rs = tjs::syntax_of(root);
            if ((rs != JsSyntax::StaticMember && rs != JsSyntax::ComputedMember) || store_member(root)) break;
            members.push_back(root);
            root = without_parentheses(tjs::member_of(root).object);
        }
        auto written = path_root(root);
        if (!written) return;
        skipped_.insert(root.raw().id);
        extend_path(*written, members);
        write(written->var, written->segments, written->span, code, JsNode(), end);
    }

    // Every target of a destructuring pattern is written, with kind `=`,
    // by a value computed while the story runs; defaults and computed keys
    // are read as the walk meets them. A shorthand property (`{$x}`) is no
    // write: SugarCube's rewriting makes it a member inside braces, which
    // JavaScript refuses.
    void pattern(const JsNode& node, std::size_t depth) {
        if (depth > kMaxDecomposeDepth) return;
        for (const tjs::JsPatternElement& e : tjs::pattern_elements_of(node)) {
            if (e.target.is_null() || e.shorthand) continue;
            target(e.target, kWrite, JsNode(), JsNode(), depth + 1);
        }
    }

    void write(const DemangledVar& v, const std::vector<ByteSpan>& segs, ByteSpan span, std::uint8_t code,
               const JsNode& value, const JsNode& end) {
        const ByteSpan whole{span.start, end.is_null() ? span.end : mapped_span(pp_, end).end};
        const JsNode literal = without_parentheses(value);
        const JsSyntax ls = tjs::syntax_of(literal);
        const std::size_t before = out_.var_ops.size();
        if ((ls == JsSyntax::ArrayLiteral || ls == JsSyntax::ObjectLiteral) &&
            Decomposer(pp_, out_, v, span).run(literal, segs, {whole})) {
            // A logical assignment reads its target for the test before it
            // gives the parts: a read of the target where it is written. Its
            // write is its parts'.
            if (code == kCompound) {
                append_read(out_, v.name, v.path, segs, span, v.is_temporary);
                std::rotate(out_.var_ops.begin() + static_cast<std::ptrdiff_t>(before), out_.var_ops.end() - 1,
                            out_.var_ops.end());
            }
            return;
        }
        append_write(out_, v.name, v.is_temporary, v.path, segs, {whole}, span);
        out_.var_ops.back().value_span = whole;
        out_.var_ops.back().is_write = code;
    }

    static constexpr std::uint8_t kWrite = 1;
    static constexpr std::uint8_t kCompound = 2;
    static constexpr std::uint8_t kUpdate = 3;

    const PreprocessedJs& pp_;
    JsAnalysis& out_;
    // Nodes whose accesses are recorded already (a write's target).
    std::unordered_set<const void*> skipped_;
    // Members through which no element is read (see read_through_element).
    std::unordered_set<const void*> unread_members_;
    // The literals whose text SugarCube prints (a printed expression only).
    std::unordered_set<const void*> printed_;
};

}  // namespace

void collect_var_accesses(const PreprocessedJs& pp, const JsNode& root, JsAnalysis& out, ValueUse use) {
    AccessPass(pp, out).run(root, use);
}

CallName call_through_mangled(const PreprocessedJs& pp, const JsNode& callee) {
    const ByteSpan s = mapped_span(pp, callee);
    const std::string_view text = callee.text();
    auto v = demangle(pp, text, callee.start_byte());
    if (auto m = method_call(pp, callee)) {
        // The method is the last segment of what the identifier stands for.
        const std::string full =
            v && v->exact ? v->path : std::string(text.substr(16).substr(text.substr(16).find('_') + 1));
        const std::size_t dot = full.rfind('.');
        return CallName{dot == std::string::npos ? full : full.substr(dot + 1), m->method.start, m->method.end};
    }
    if (v && v->exact) return CallName{v->name, s.start, s.end};
    std::string_view rest = text.substr(16);
    if (!rest.empty() && rest.back() == '_') rest.remove_suffix(1);
    const std::string sigil = text.substr(0, 16) == kTemporaryPrefix ? "_" : "$";
    return CallName{sigil + std::string(rest), s.start, s.end};
}

void extract_substitution_operators(const PreprocessedJs& pp, JsAnalysis& out) {
    for (const auto& sub : pp.substitutions) {
        const std::string& o = sub.source_text;
        const std::uint64_t start = sub.source_start + pp.base;
        const std::uint64_t end = sub.source_end + pp.base;
        if (o == "to") {
            out.operator_spans.push_back({start, end, 0});
        } else if (o == "eq" || o == "is" || o == "gt" || o == "lt" || o == "neq" || o == "gte" || o == "lte" ||
                   o == "isnot") {
            out.operator_spans.push_back({start, end, 2});
        } else if (o == "or" || o == "and" || o == "not") {
            out.operator_spans.push_back({start, end, 3});
        } else {
            std::size_t m = 0;
            if (o.rfind("ndef", 0) == 0) {
                m = 4;
            } else if (o.rfind("def", 0) == 0) {
                m = 3;
            }
            if (m == 0 || (o.size() > m && is_ident_byte(o[m]))) continue;
            out.operator_spans.push_back({start, start + m, 2});
            const std::size_t sigil = o.find_first_of("$_", m);
            if (sigil == std::string::npos) continue;
            std::size_t j = sigil + 1;
            while (j < o.size() && (is_ident_byte(o[j]) || o[j] == '$' || static_cast<unsigned char>(o[j]) >= 0x80)) {
                ++j;
            }
            std::string path;
            const std::size_t dot = o.find('.', sigil);
            if (dot != std::string::npos) path = o.substr(dot + 1);
            const ByteSpan span{start + sigil, end};
            append_read(out, o.substr(sigil, j - sigil), std::move(path), {span}, span, o[sigil] == '_');
        }
    }
}

}  // namespace tolm_formats::sugarcube::js::js_walk
