#include "formats/sugarcube/js/js_var_access.hpp"

#include <charconv>

#include "formats/sugarcube/js/segment_spans.hpp"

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

void decompose_value(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& value, const std::string& name,
                     bool is_temporary, const std::string& path, const std::vector<ByteSpan>& segment_spans,
                     const std::vector<ByteSpan>& value_spans, ByteSpan own, std::size_t depth);

void decompose_array(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& array, const std::string& name,
                     bool is_temporary, const std::string& path, const std::vector<ByteSpan>& segment_spans,
                     const std::vector<ByteSpan>& value_spans, std::size_t depth) {
    if (depth > kMaxDecomposeDepth) return;
    const std::vector<JsNode> elements = tjs::elements_of(array);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const JsNode& e = elements[i];
        if (e.is_null() || tjs::syntax_of(e) == JsSyntax::Spread) continue;
        const ByteSpan span = mapped_span(pp, e);
        decompose_value(pp, out, e, name, is_temporary, join_path(path, std::to_string(i)), segment_spans,
                        value_spans, span, depth);
    }
}

void decompose_object(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& object, const std::string& name,
                      bool is_temporary, const std::string& path, const std::vector<ByteSpan>& segment_spans,
                      const std::vector<ByteSpan>& value_spans, std::size_t depth) {
    if (depth > kMaxDecomposeDepth) return;
    for (const tjs::JsProperty& p : tjs::properties_of(object)) {
        if (p.form == JsPropertyForm::Spread || p.computed) continue;
        std::string key;
        switch (tjs::syntax_of(p.key)) {
            case JsSyntax::NumberLiteral: {
                auto v = tjs::decode_number_literal(p.key);
                if (!v) continue;
                key = shortest_number(*v);
                break;
            }
            case JsSyntax::StringLiteral: key = tjs::decode_string_literal(p.key); break;
            case JsSyntax::PropertyName:
            case JsSyntax::Identifier: key = std::string(p.key.text()); break;
            default: continue;
        }
        const ByteSpan k = mapped_span(pp, p.key);
        const ByteSpan v{k.start, mapped_span(pp, p.value).end};
        std::vector<ByteSpan> segs = segment_spans;
        segs.push_back(k);
        std::vector<ByteSpan> vals = value_spans;
        vals.push_back(v);
        const std::string element_path = join_path(path, key);
        const JsSyntax vs = p.form == JsPropertyForm::KeyValue ? tjs::syntax_of(p.value) : JsSyntax::Other;
        if (vs == JsSyntax::ArrayLiteral) {
            decompose_array(pp, out, p.value, name, is_temporary, element_path, segs, vals, depth + 1);
        } else if (vs == JsSyntax::ObjectLiteral) {
            decompose_object(pp, out, p.value, name, is_temporary, element_path, segs, vals, depth + 1);
        } else {
            append_write(out, name, is_temporary, element_path, std::move(segs), std::move(vals), v);
        }
    }
}

// One array element: a nested literal recurses, anything else is a write.
void decompose_value(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& value, const std::string& name,
                     bool is_temporary, const std::string& path, const std::vector<ByteSpan>& segment_spans,
                     const std::vector<ByteSpan>& value_spans, ByteSpan own, std::size_t depth) {
    std::vector<ByteSpan> segs = segment_spans;
    segs.push_back(own);
    std::vector<ByteSpan> vals = value_spans;
    vals.push_back(own);
    switch (tjs::syntax_of(value)) {
        case JsSyntax::ArrayLiteral:
            decompose_array(pp, out, value, name, is_temporary, path, segs, vals, depth + 1);
            break;
        case JsSyntax::ObjectLiteral:
            decompose_object(pp, out, value, name, is_temporary, path, segs, vals, depth + 1);
            break;
        default:
            append_write(out, name, is_temporary, path, std::move(segs), std::move(vals), own);
            break;
    }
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

void check_identifier_for_substituted_var(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& identifier,
                                          bool is_write) {
    const std::uint64_t start = identifier.start_byte();
    // The operand of a rewritten def/ndef test is recorded with the test.
    if (const auto* sub = pp.substitution_at(code_position(pp, start));
        sub && start >= pp.prefix_len && sub->source_text.size() > 3 &&
        (sub->source_text.rfind("def ", 0) == 0 || sub->source_text.rfind("ndef ", 0) == 0)) {
        return;
    }
    auto v = demangle(pp, identifier.text(), start);
    if (!v) return;
    const ByteSpan span = mapped_span(pp, identifier);
    AnalyzedVarOp op;
    op.segment_spans = js_annotate::compute_target_segment_spans(v->name, v->path, span);
    op.name = std::move(v->name);
    op.path = std::move(v->path);
    op.span = span;
    op.is_temporary = v->is_temporary ? 1 : 0;
    op.is_write = is_write ? 1 : 0;
    out.var_ops.push_back(std::move(op));
}

void check_member_read(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& member) {
    const JsSyntax s = tjs::syntax_of(member);
    const tjs::JsMember m = tjs::member_of(member);
    std::string name;
    if (s == JsSyntax::StaticMember) {
        if (m.property.text() == "variables") return;
        if (!is_state_variables(m.object) && !is_sugarcube_state_variables(m.object)) return;
        name = "$" + std::string(m.property.text());
    } else if (s == JsSyntax::ComputedMember) {
        if (!is_state_variables(m.object) || tjs::syntax_of(m.property) != JsSyntax::StringLiteral) return;
        name = "$" + tjs::decode_string_literal(m.property);
    } else {
        return;
    }
    const ByteSpan span = mapped_span(pp, member);
    append_read(out, std::move(name), std::string(), {span}, span, false);
}

void check_update_write(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& argument) {
    const JsSyntax s = tjs::syntax_of(argument);
    if (s == JsSyntax::Identifier) {
        check_identifier_for_substituted_var(pp, out, argument, true);
        return;
    }
    if (s != JsSyntax::StaticMember) return;
    const tjs::JsMember m = tjs::member_of(argument);
    if (m.property.text() == "variables" || !is_state_variables(m.object)) return;
    const ByteSpan span = mapped_span(pp, argument);
    AnalyzedVarOp op;
    op.name = "$" + std::string(m.property.text());
    op.segment_spans = {span};
    op.span = span;
    op.is_write = 1;
    out.var_ops.push_back(std::move(op));
}

void check_assignment_for_var_writes(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& target,
                                     const JsNode& value) {
    std::string name;
    std::string path;
    bool is_temporary = false;
    const JsSyntax ts = tjs::syntax_of(target);
    if (ts == JsSyntax::StaticMember) {
        const tjs::JsMember m = tjs::member_of(target);
        if (!is_state_variables(m.object) && !is_sugarcube_state_variables(m.object)) return;
        name = "$" + std::string(m.property.text());
    } else if (ts == JsSyntax::ComputedMember) {
        const tjs::JsMember m = tjs::member_of(target);
        if (!is_state_variables(m.object) || tjs::syntax_of(m.property) != JsSyntax::StringLiteral) return;
        name = "$" + tjs::decode_string_literal(m.property);
    } else if (ts == JsSyntax::Identifier) {
        auto v = demangle(pp, target.text(), target.start_byte());
        if (!v) return;
        name = std::move(v->name);
        // The fixed rule's tail is not a path the author wrote; only an
        // exact decoding carries one.
        if (v->exact) path = std::move(v->path);
        is_temporary = v->is_temporary;
    } else {
        return;
    }
    const ByteSpan t = mapped_span(pp, target);
    const ByteSpan w{t.start, mapped_span(pp, value).end};
    // A decoded «$a.b» target also gets one span per path segment.
    const std::vector<ByteSpan> segs =
        path.empty() ? std::vector<ByteSpan>{t} : js_annotate::compute_target_segment_spans(name, path, t);
    switch (tjs::syntax_of(value)) {
        case JsSyntax::ArrayLiteral:
            decompose_array_write(pp, out, value, name, is_temporary, path, segs, {w});
            break;
        case JsSyntax::ObjectLiteral:
            decompose_object_write(pp, out, value, name, is_temporary, path, segs, {w});
            break;
        default: {
            AnalyzedVarOp op;
            op.value_span = w;
            op.name = name;
            op.path = path;
            op.segment_spans = segs;
            op.value_spans = {w};
            op.span = t;
            op.is_temporary = is_temporary ? 1 : 0;
            op.is_write = 1;
            out.var_ops.push_back(std::move(op));
            break;
        }
    }
}

void decompose_array_write(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& array, const std::string& name,
                           bool is_temporary, const std::string& path, const std::vector<ByteSpan>& segment_spans,
                           const std::vector<ByteSpan>& value_spans) {
    decompose_array(pp, out, array, name, is_temporary, path, segment_spans, value_spans, 0);
}

void decompose_object_write(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& object,
                            const std::string& name, bool is_temporary, const std::string& path,
                            const std::vector<ByteSpan>& segment_spans, const std::vector<ByteSpan>& value_spans) {
    decompose_object(pp, out, object, name, is_temporary, path, segment_spans, value_spans, 0);
}

CallName emit_substituted_var_method_call(const PreprocessedJs& pp, JsAnalysis& out, const std::string& var_name,
                                          const std::string& member_tail, const JsNode& callee) {
    const ByteSpan s = mapped_span(pp, callee);
    std::vector<ByteSpan> segs = js_annotate::compute_target_segment_spans(var_name, member_tail, s);
    const std::size_t last_dot = member_tail.rfind('.');
    CallName call;
    call.name = last_dot == std::string::npos ? member_tail : member_tail.substr(last_dot + 1);
    if (segs.size() >= 2) {
        const ByteSpan last = segs.back();
        segs.pop_back();
        const ByteSpan first = segs.front();
        append_read(out, var_name, last_dot == std::string::npos ? std::string() : member_tail.substr(0, last_dot),
                    std::move(segs), first, false);
        call.start = last.start;
        call.end = last.end;
    } else if (segs.size() == 1) {
        call.start = segs[0].start;
        call.end = segs[0].end;
    } else {
        call.start = s.start;
        call.end = s.end;
    }
    return call;
}

CallName call_through_mangled(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& callee) {
    const std::string_view text = callee.text();
    auto v = demangle(pp, text, callee.start_byte());
    if (v && v->exact) {
        if (!v->path.empty()) return emit_substituted_var_method_call(pp, out, v->name, v->path, callee);
        const ByteSpan s = mapped_span(pp, callee);
        return CallName{v->name, s.start, s.end};
    }
    // Written in mangled form by the author: split at the first underscore.
    const std::string sigil = text.substr(0, 16) == kTemporaryPrefix ? "_" : "$";
    std::string_view rest = text.substr(16);
    const std::size_t us = rest.find('_');
    if (us != std::string_view::npos && us + 1 < rest.size()) {
        return emit_substituted_var_method_call(pp, out, sigil + std::string(rest.substr(0, us)),
                                                std::string(rest.substr(us + 1)), callee);
    }
    if (!rest.empty() && rest.back() == '_') rest.remove_suffix(1);
    const ByteSpan s = mapped_span(pp, callee);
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
