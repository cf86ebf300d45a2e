/*
 * Turns one parsed passage into semantic tokens and format diagnostics. For tokens,
 * build_semantic_tokens_at_depth passes each node to node_tokens, which sends text and macros to
 * their own helpers and recurses for children, so block depth travels down as a plain argument.
 * Tokens are appended to one vector in visit order, not position order, and some can be empty or
 * overlap. Tree spans count from the start of the body, and b is added only when a token or
 * diagnostic is made, so recursive calls pass b on unchanged. Diagnostics come from separate walks
 * over the same tree and share no state with the tokens.
 */
#include "formats/sugarcube/lsp/token_builder.hpp"

#include <algorithm>
#include <utility>

#include "core/passage.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/css/css_bridge.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/parser/input_macros.hpp"
#include "formats/sugarcube/parser/variable_scan.hpp"
#include "formats/sugarcube/registries/array_shape.hpp"
#include "formats/sugarcube/special_passages.hpp"

namespace tolm_formats::sugarcube::lsp::token_builder {
namespace {

using ast::AstNode;
using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;
using Mod = std::optional<SemanticTokenModifier>;
namespace text = tolm_core::text;

// Appends without checking length or order, so a zero length goes into the list as it is.
void push(Tokens& t, std::uint64_t start, std::uint64_t length, SemanticTokenType type, Mod mod = std::nullopt) {
    t.push_back(FormatToken{start, length, type, mod});
}
// An inverted span gives length 0. Without the test the unsigned subtraction would wrap, and start
// 9 with end 7 would become a huge length.
void push_span(Tokens& t, std::uint64_t b, const ast::ByteSpan& s, SemanticTokenType type, Mod mod = std::nullopt) {
    push(t, b + s.start, s.end > s.start ? s.end - s.start : 0, type, mod);
}

using tolm_core::text::is_ascii_alphanumeric;

// JavaScript inside macros and print tags goes through the same emitter that the header exposes,
// so there is one mapping from analysis to token types.
void append_analysis(const ast::JsAnalysis& a, Tokens& tokens, std::uint64_t b) {
    build_script_passage_tokens(a, tokens, b);
}

// Finds the "?name" templates itself, takes the variables from the node, and fills what is left
// with Prose. For "Hi $n, ?he" at span start 0 the variable is 3 to 5 and the template 7 to 10, so
// Prose covers 0 to 3 and 5 to 7.
void text_tokens(const AstNode::Text& t, std::uint64_t b, Tokens& tokens) {
    std::vector<ast::ByteSpan> templates;
    const std::string_view s = t.text;
    // The bound keeps s[i + 1] readable; a "?" as the last byte can't start a template.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '?') continue;
        const char c = s[i + 1];
        // A hyphen may continue a template name but not begin it: "?a-b" is one template, while
        // "?-b" is plain text.
        if (!(c == '$' || c == '_' || is_ascii_alphanumeric(c))) continue;
        std::size_t j = i + 1;
        while (j < s.size() && (is_ascii_alphanumeric(s[j]) || s[j] == '_' || s[j] == '$' || s[j] == '-')) ++j;
        // Offsets found in t.text are added to t.span.start, so the text must match the source of
        // its span byte for byte.
        templates.push_back(ast::ByteSpan{t.span.start + i, t.span.start + j});
        // The loop's own increment then lands on j, the first byte after the name. In "?a?b" the
        // first match ends at 2, and the scan goes on at 2 and finds the second.
        i = j - 1;
    }
    // Text that is not prose gets no filler tokens, but its variables and templates are still
    // emitted below.
    if (t.is_prose) {
        std::vector<ast::ByteSpan> spans;
        for (const auto& v : t.vars) spans.push_back(v.span);
        spans.insert(spans.end(), templates.begin(), templates.end());
        // Variables and templates come from two separate lists; the sweep below needs them merged
        // by start to find the gaps from left to right.
        std::stable_sort(spans.begin(), spans.end(),
                         [](const ast::ByteSpan& x, const ast::ByteSpan& y) { return x.start < y.start; });
        // End of the part already accounted for. A gap between it and the next span's start
        // becomes one Prose token.
        std::uint64_t cover = t.span.start;
        for (const auto& sp : spans) {
            if (sp.start > cover) push(tokens, b + cover, sp.start - cover, SemanticTokenType::Prose);
            // Taking the maximum stops the cover from moving back when spans overlap: after 3 to
            // 12, a span 5 to 8 leaves it at 12, so no Prose is laid over the first span.
            cover = std::max<std::uint64_t>(cover, sp.end);
        }
        // The tail after the last span, or the whole text when there are no spans.
        if (t.span.end > cover) push(tokens, b + cover, t.span.end - cover, SemanticTokenType::Prose);
    }
    for (const auto& v : t.vars) push_span(tokens, b, v.span, SemanticTokenType::Variable);
    for (const auto& sp : templates) push_span(tokens, b, sp, SemanticTokenType::Function);
}

// True when both ends of the span fall between UTF-8 characters and inside the body. The end of
// the body counts as a boundary and anything past it does not. With a two-byte character at 0,
// positions 0 and 2 pass and 1 fails.
bool on_char_boundaries(std::string_view body, const ast::ByteSpan& s) {
    auto boundary = [&](std::size_t p) {
        return p == body.size() || (p < body.size() && !text::is_utf8_continuation(static_cast<unsigned char>(body[p])));
    };
    return s.start <= s.end && boundary(s.start) && boundary(s.end);
}

// Emits the tokens of the tags and arguments first, then those of the body. The depth argument
// counts the enclosing blocks and decides the delimiter modifier.
void macro_tokens(const AstNode::Macro& m, std::uint64_t b, const NameSet& custom, std::uint32_t depth,
                  std::string_view body, Tokens& tokens) {
    static const auto kClauses = macros::classifiers::folding_modifier_names();
    // The custom set is asked first, so a name in it is shown as a function even if a built-in
    // macro has the same name.
    const SemanticTokenType type = custom.count(m.name) ? SemanticTokenType::Function : SemanticTokenType::Macro;
    const Mod name_mod = macros::lookup::DEPRECATED_MACROS.contains(m.name) ? Mod(SemanticTokenModifier::Deprecated)
                                                                             : std::nullopt;
    // A clause is found inside the body of its block, one level deeper, yet its delimiters should
    // match the block's. With the block at depth 0 the clause arrives with 1 and is lowered to 0.
    // The test for depth above 0 keeps a clause at the top level from wrapping the unsigned value.
    const std::uint32_t effective = (kClauses.count(m.name) && depth > 0) ? depth - 1 : depth;
    const Mod delim = block_depth_modifier(effective);

    push_span(tokens, b, m.name_span, type, name_mod);
    push(tokens, b + m.open_span.start, 2, SemanticTokenType::MacroDelimiter, delim);
    // The closing ">>" is located from the end of the tag, since the arguments before it vary in
    // length. The guard keeps the subtraction from going below zero.
    if (m.open_span.end > 1) push(tokens, b + m.open_span.end - 2, 2, SemanticTokenType::MacroDelimiter, delim);
    if (m.body) {
        if (m.close_span) {
            // Three bytes take in the "<</" of the close tag, so the slash belongs to the
            // delimiter and the name gets a token of its own.
            push(tokens, b + m.close_span->start, 3, SemanticTokenType::MacroDelimiter, delim);
            if (m.close_span->end >= 2) {
                push(tokens, b + m.close_span->end - 2, 2, SemanticTokenType::MacroDelimiter, delim);
            }
        }
        if (m.close_name_span) push_span(tokens, b, *m.close_name_span, type, name_mod);
    }
    if (m.widget_name_span) {
        push_span(tokens, b, *m.widget_name_span, SemanticTokenType::Function, SemanticTokenModifier::Definition);
    }
    if (m.capture_var) {
        push_span(tokens, b, m.capture_var->span, SemanticTokenType::Variable, SemanticTokenModifier::Definition);
    }
    if (m.for_vars && !m.js_analysis) {
        push_span(tokens, b, m.for_vars->key_var.span, SemanticTokenType::Variable, SemanticTokenModifier::Definition);
        push_span(tokens, b, m.for_vars->value_var.span, SemanticTokenType::Variable);
    }
    // An analysis replaces m.vars instead of adding to it; using both could put two tokens on the
    // same variable.
    if (m.js_analysis) {
        append_analysis(*m.js_analysis, tokens, b);
    } else {
        // The variable an input macro call stores its answer in is defined there.
        const auto input = parser::input_macros::read_call(m);
        for (const auto& v : m.vars) {
            push_span(tokens, b, v.span, SemanticTokenType::Variable,
                      input && parser::input_macros::writes(*input, v) ? Mod(SemanticTokenModifier::Definition)
                                                                       : std::nullopt);
        }
    }
    if (m.structured_args) {
        for (const auto& arg : *m.structured_args) {
            // Stays empty for an argument kind that gets no token. The kinds are bare numbers, so
            // renumbering them where arguments are built would change the colours here without a
            // compile error. Kind 5 is skipped on purpose, and a value not listed, such as 9,
            // falls to Number.
            std::optional<SemanticTokenType> at;
            switch (arg.kind) {
                case 0: case 7: case 8: at = SemanticTokenType::Link; break;
                case 1: case 2: case 3: at = SemanticTokenType::String; break;
                case 4: at = SemanticTokenType::Variable; break;
                case 5: break;
                case 6: at = SemanticTokenType::Keyword; break;
                default: at = SemanticTokenType::Number; break;
            }
            if (at) push_span(tokens, b, arg.span, *at);
        }
    }
    // Only direct text children are joined and checked as CSS. These tokens come on top of the
    // ones the recursion below produces for the same children.
    if (m.body && (text::equals_ignore_ascii_case(m.name, "style") || text::equals_ignore_ascii_case(m.name, "css"))) {
        std::string joined;
        std::optional<std::uint64_t> first_start;
        for (const auto& child : *m.body) {
            if (const auto* t = child.get_if<AstNode::Text>()) {
                if (!first_start) first_start = t->span.start;
                joined += t->text;
            }
        }
        if (!text::is_blank(joined)) {
            const auto analysis = css::css_outcome_to_analysis(css::check_css(joined), 0);
            for (auto tok : analysis.tokens) {
                // CSS token positions count from the start of the joined text. A token at 4, with
                // the first text child at 10 and b at 20, ends up at 34.
                tok.start += b + first_start.value_or(0);
                tokens.push_back(tok);
            }
        }
    }
    // Uses effective, not depth, so the content of a clause sits level with the content before it:
    // a block at 0 gives its body 1, and a clause lowered to 0 gives its own body 1 as well.
    if (m.body) build_semantic_tokens_at_depth(*m.body, b, custom, effective + 1, body, tokens);
}

}  // namespace

// Depth 0 has no modifier, and returning early also keeps e - 1 from wrapping. Deeper levels cycle
// through six modifiers: 1 gives BlockDepth1, 6 the sixth, 7 BlockDepth1 again. The cast needs the
// six enumerators to have consecutive values.
std::optional<SemanticTokenModifier> block_depth_modifier(std::uint32_t e) {
    if (e == 0) return std::nullopt;
    return static_cast<SemanticTokenModifier>(((e - 1) % 6) + static_cast<std::uint8_t>(SemanticTokenModifier::BlockDepth1));
}

// Compares names exactly, including case. The core and legacy lists are asked first, so a tag that
// is also in the format's list still gets Static.
std::optional<SemanticTokenModifier> self_classify_tag(std::string_view tag) {
    auto matches = [&](const std::vector<tolm_core::passage::SpecialPassageDef>& defs) {
        return std::any_of(defs.begin(), defs.end(), [&](const auto& d) {
            // These two lists can also hold passages that are not matched by tag; without this
            // test a tag that merely equals such a name would be marked.
            return d.matched_by_tag && d.name == tag;
        });
    };
    // The three lists are built on the first call and reused, as this runs for each tag of a
    // header.
    static const auto kCore = tolm_core::passage::twine_core_special_passages();
    static const auto kLegacy = tolm_core::passage::legacy_core_special_passages();
    static const auto kFormat = special_passages::tag_matched_special_passages();
    if (matches(kCore) || matches(kLegacy)) return SemanticTokenModifier::Static;
    if (std::any_of(kFormat.begin(), kFormat.end(),
                    [&](const auto& d) { return d.name == tag; })) {
        return SemanticTokenModifier::Async;
    }
    return std::nullopt;
}

Tokens build_header_tokens(const classifier::ClassifiedPassage& passage, bool is_special) {
    Tokens tokens;
    const auto& h = passage.header;
    // Turns the name's offset into one relative to the header line: a line at 40 with its name at
    // 43 gives 3. Tag spans count from the name, so a tag at 6 is placed at 9. The name must not
    // start before the line, or the subtraction wraps.
    const std::uint64_t name_rel = h.name_offset - h.line_offset;
    push(tokens, 0, 2, is_special ? SemanticTokenType::SpecialPassageHeader : SemanticTokenType::PassageHeader);
    push(tokens, name_rel, h.name_length, is_special ? SemanticTokenType::SpecialPassage : SemanticTokenType::PassageName);
    // Stops at the shorter of the two lists, so a tag without a span is left out and neither index
    // runs past its end.
    for (std::size_t i = 0; i < h.tags.size() && i < h.tag_spans.size(); ++i) {
        push(tokens, name_rel + h.tag_spans[i].start, h.tag_spans[i].length(), SemanticTokenType::Tag,
             self_classify_tag(h.tags[i]));
    }
    return tokens;
}

// A forgiving scan, not a JSON parser: bytes it doesn't recognise are stepped over, so a
// half-typed body still gets tokens. For "\"a\": 12" with b at 0 it gives a property at 1 of
// length 1 and a number at 5 of length 2.
Tokens build_json_body_tokens(std::string_view body, std::uint64_t b) {
    Tokens tokens;
    std::size_t i = 0;
    const std::size_t n = body.size();
    while (i < n) {
        const char c = body[i];
        if (c == '"') {
            // A backslash skips the byte after it, so an escaped quote doesn't end the string. If
            // the backslash is the last byte, j goes one past the end of the body.
            std::size_t j = i + 1;
            while (j < n && body[j] != '"') j += body[j] == '\\' ? 2 : 1;
            const std::size_t last = j < n ? j : n - 1;  // closing quote, or the text's last byte
            // Clamped because j can be n or n + 1 when no closing quote was found; the outer loop
            // then ends.
            const std::size_t next = std::min(j + 1, n);
            // Looks ahead over whitespace for a colon, which is what tells a key from a string
            // value. Only k moves, so the scan itself resumes right after the string.
            std::size_t k = next;
            while (k < n && (body[k] == ' ' || body[k] == '\t' || body[k] == '\n' || body[k] == '\r')) ++k;
            const bool key = k < n && body[k] == ':';
            // An empty string gets no token. The test also covers a lone quote at the very end,
            // where the subtraction would wrap.
            if (last > i + 1) {
                push(tokens, b + i + 1, last - (i + 1), key ? SemanticTokenType::Property : SemanticTokenType::String,
                     key ? Mod(SemanticTokenModifier::Static) : std::nullopt);
            }
            i = next;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i + 1;
            // Accepts the characters of a number in any order without checking the grammar, so
            // "1-2" is one token.
            while (j < n && ((body[j] >= '0' && body[j] <= '9') || body[j] == '+' || body[j] == '-' ||
                             body[j] == '.' || body[j] == 'E' || body[j] == 'e')) {
                ++j;
            }
            // A minus with nothing numeric after it gives no token, but i still moves on so that
            // the loop can't stall.
            if (!(j == i + 1 && c == '-')) push(tokens, b + i, j - i, SemanticTokenType::Number);
            i = j;
        } else if (body.substr(i, 4) == "true") {
            // Near the end substr returns fewer bytes, so the comparison fails without reading
            // past the body. What follows the word is not checked.
            push(tokens, b + i, 4, SemanticTokenType::Boolean);
            i += 4;
        } else if (body.substr(i, 5) == "false") {
            push(tokens, b + i, 5, SemanticTokenType::Boolean);
            i += 5;
        } else if (body.substr(i, 4) == "null") {
            push(tokens, b + i, 4, SemanticTokenType::Keyword);
            i += 4;
        } else {
            ++i;
        }
    }
    return tokens;
}

namespace {

// Picks the branch for the one kind the node holds. A kind without a branch, such as ParseError,
// adds nothing here; the diagnostic walks read those.
void node_tokens(const AstNode& node, std::uint64_t b, const NameSet& custom, std::uint32_t depth,
                 std::string_view body, Tokens& tokens) {
    {
        if (const auto* t = node.get_if<AstNode::Text>()) {
            text_tokens(*t, b, tokens);
        } else if (const auto* m = node.get_if<AstNode::Macro>()) {
            macro_tokens(*m, b, custom, depth, body, tokens);
        } else if (const auto* p = node.get_if<AstNode::PrintShorthand>()) {
            const Mod mod = p->is_dash ? Mod(SemanticTokenModifier::ControlFlow) : std::nullopt;
            // The one byte after "<<" serves as the macro name of the shorthand and shares the
            // modifier of its delimiters.
            push(tokens, b + p->span.start + 2, 1, SemanticTokenType::Macro, mod);
            push(tokens, b + p->span.start, 2, SemanticTokenType::MacroDelimiter, mod);
            if (p->span.end > 1) push(tokens, b + p->span.end - 2, 2, SemanticTokenType::MacroDelimiter, mod);
            if (p->js_analysis) {
                append_analysis(*p->js_analysis, tokens, b);
            } else {
                for (const auto& v : p->vars) push_span(tokens, b, v.span, SemanticTokenType::Variable);
            }
        } else if (const auto* l = node.get_if<AstNode::Link>()) {
            if (l->target_span.end > l->target_span.start) push_span(tokens, b, l->target_span, SemanticTokenType::Link);
            if (l->display_span && l->display_span->end > l->display_span->start) {
                push_span(tokens, b, *l->display_span, SemanticTokenType::String);
            }
            // All conditions must hold before the substr below: a start past the body would throw,
            // and a cut inside a UTF-8 character would give the scanner broken text.
            if (l->setter_span && l->setter_span->end > l->setter_span->start && l->setter_span->end <= body.size() &&
                on_char_boundaries(body, *l->setter_span)) {
                const auto& s = *l->setter_span;
                // The scanner is given the slice together with its start in the body, so the spans
                // it returns can be pushed with b like those of the tree.
                for (const auto& v : parser::variable_scan::scan_inline_vars(body.substr(s.start, s.end - s.start), s.start)) {
                    push_span(tokens, b, v.span, SemanticTokenType::Variable);
                }
            }
        } else if (const auto* c = node.get_if<AstNode::Comment>()) {
            push_span(tokens, b, c->span, SemanticTokenType::Comment);
        } else if (const auto* s = node.get_if<AstNode::InlineStyle>()) {
            if (s->style_span.end > s->style_span.start) {
                push_span(tokens, b, s->style_span, SemanticTokenType::InlineStyle);
            }
            // Depth starts again at 0 inside an inline style, so a block macro there is coloured
            // as if it stood at the top level.
            build_semantic_tokens_at_depth(s->children, b, custom, 0, body, tokens);
        } else if (const auto* f = node.get_if<AstNode::TextFormat>()) {
            const std::uint64_t st = f->span.start, en = f->span.end;
            const std::uint64_t open_end = st + 2;
            const std::uint64_t content_end = open_end + f->content.size();
            // Also true when there are no children, so an empty format takes the simple path.
            const bool plain = std::all_of(f->children.begin(), f->children.end(),
                                           [](const AstNode& c) { return c.is<AstNode::Text>(); });
            if (plain) {
                // Measured back from the end of the span. A format from 10 to 16 gives open_end 12
                // and close_start 14: markers at 10 to 12 and 14 to 16, content at 12 to 14.
                const std::uint64_t close_start = en >= 2 ? en - 2 : 0;
                // A span of two bytes or fewer has no room for anything after the opening marker,
                // so that marker is not emitted separately.
                if (open_end < en) push(tokens, b + st, 2, SemanticTokenType::Heading);
                if (open_end < close_start) {
                    push(tokens, b + open_end, close_start - open_end, SemanticTokenType::TextFormat);
                }
                if (close_start < en) push(tokens, b + close_start, en - close_start, SemanticTokenType::Heading);
            } else {
                // Links and macros inside the format keep their own tokens.
                push(tokens, b + st, 2, SemanticTokenType::Heading);
                for (const auto& child : f->children) {
                    if (const auto* t = child.get_if<AstNode::Text>()) {
                        // Text directly inside the format is coloured as a whole and doesn't go
                        // through text_tokens, so it is not split into prose, variables and
                        // templates.
                        push_span(tokens, b, t->span, SemanticTokenType::TextFormat);
                    } else {
                        node_tokens(child, b, custom, depth, body, tokens);
                    }
                }
                // Here the closing marker is found from the content's length, and whatever follows
                // the content up to the end of the span is taken as the marker.
                if (content_end < en) push(tokens, b + content_end, en - content_end, SemanticTokenType::Heading);
            }
        } else if (const auto* h = node.get_if<AstNode::Heading>()) {
            // The heading's level doubles as the byte length of its marker, so level 3 colours
            // three bytes.
            push(tokens, b + h->span.start, h->level, SemanticTokenType::Heading);
            build_semantic_tokens_at_depth(h->children, b, custom, depth, body, tokens);
        } else if (const auto* r = node.get_if<AstNode::HorizontalRule>()) {
            push_span(tokens, b, r->span, SemanticTokenType::HorizontalRule);
        } else if (const auto* li = node.get_if<AstNode::ListItem>()) {
            push(tokens, b + li->span.start, li->marker.size(), SemanticTokenType::ListMarker);
            build_semantic_tokens_at_depth(li->children, b, custom, depth, body, tokens);
        } else if (const auto* q = node.get_if<AstNode::Blockquote>()) {
            push(tokens, b + q->span.start, q->depth, SemanticTokenType::Blockquote);
            // The quote's own depth replaces the incoming one, so block macros in a level 2 quote
            // start from depth 2.
            build_semantic_tokens_at_depth(q->children, b, custom, q->depth, body, tokens);
        } else if (const auto* qb = node.get_if<AstNode::BlockquoteBlock>()) {
            // Opening marker, children and closing marker are appended in source order; a block
            // without a closing marker just lacks the last token.
            push_span(tokens, b, qb->open_marker_span, SemanticTokenType::BlockquoteBlock);
            build_semantic_tokens_at_depth(qb->children, b, custom, depth, body, tokens);
            if (qb->close_marker_span) push_span(tokens, b, *qb->close_marker_span, SemanticTokenType::BlockquoteBlock);
        } else if (const auto* tb = node.get_if<AstNode::Table>()) {
            for (const auto& row : tb->rows) {
                // Only the first byte of the row is marked; the cells' contents bring their own
                // tokens.
                push(tokens, b + row.span.start, 1, SemanticTokenType::Table);
                for (const auto& cell : row.cells) {
                    build_semantic_tokens_at_depth(cell.children, b, custom, depth, body, tokens);
                }
            }
        } else if (const auto* cb = node.get_if<AstNode::CodeBlock>()) {
            push_span(tokens, b, cb->span, SemanticTokenType::CodeBlock);
        } else if (const auto* ic = node.get_if<AstNode::InlineCode>()) {
            push_span(tokens, b, ic->span, SemanticTokenType::InlineCode);
        }
    }
}

}  // namespace

// Siblings all get the same depth. The body must be the text that the nodes' spans index into, as
// link setters are cut out of it.
void build_semantic_tokens_at_depth(const ast::NodeList& nodes, std::uint64_t b, const NameSet& custom,
                                    std::uint32_t depth, std::string_view body, Tokens& tokens) {
    for (const auto& node : nodes) node_tokens(node, b, custom, depth, body, tokens);
}

// A write marks the name and its properties alike as definitions. For a path "0.qty" with three
// segment spans, the name becomes a Variable, the index is skipped and "qty" becomes a Property.
void emit_var_op_tokens(const ast::AnalyzedVarOp& op, Tokens& tokens, std::uint64_t b) {
    const Mod mod = op.is_write ? Mod(SemanticTokenModifier::Definition) : std::nullopt;
    if (op.segment_spans.empty()) {
        push_span(tokens, b, op.span, SemanticTokenType::Variable, mod);
        return;
    }
    push_span(tokens, b, op.segment_spans.front(), SemanticTokenType::Variable, mod);
    // One span for each segment of the path after the name: an element's
    // index ("0" of "$inv[0].qty") is a number, no property.
    std::vector<std::string_view> path;
    // Splits at each dot. The loop ends when nothing is left, so a trailing dot adds no empty
    // entry.
    for (std::string_view rest = op.path; !rest.empty();) {
        const std::size_t dot = rest.find('.');
        path.push_back(rest.substr(0, dot));
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    // The spans include the name and the path does not, hence the + 1. When the counts differ,
    // path[i - 1] could name the wrong segment or lie out of range, so the index test is dropped
    // and each span after the name becomes a Property.
    const bool aligned = path.size() + 1 == op.segment_spans.size();
    for (std::size_t i = 1; i < op.segment_spans.size(); ++i) {
        if (aligned && registries::variable_tree::is_element_index(path[i - 1])) continue;
        push_span(tokens, b, op.segment_spans[i], SemanticTokenType::Property, mod);
    }
}

// Goes through the analysis one category at a time, so the result is grouped by category and not
// sorted by position.
void build_script_passage_tokens(const ast::JsAnalysis& a, Tokens& tokens, std::uint64_t b) {
    auto kinded = [&](const ast::KindedSpan& k, SemanticTokenType type) {
        push(tokens, b + k.start, k.end > k.start ? k.end - k.start : 0, type);
    };
    for (const auto& op : a.var_ops) emit_var_op_tokens(op, tokens, b);
    for (const auto& l : a.literal_spans) {
        // A literal kind outside 0 to 3 gives no token, unlike macro arguments, where an unlisted
        // kind becomes Number.
        switch (l.kind) {
            case 0: kinded(l, SemanticTokenType::String); break;
            case 1: kinded(l, SemanticTokenType::Number); break;
            case 2: kinded(l, SemanticTokenType::Boolean); break;
            case 3: kinded(l, SemanticTokenType::Keyword); break;
            default: break;
        }
    }
    for (const auto& o : a.operator_spans) kinded(o, SemanticTokenType::Operator);
    for (const auto& ns : a.namespace_spans) {
        push_span(tokens, b, ns.span, SemanticTokenType::Namespace);
        for (const auto& p : ns.properties) push_span(tokens, b, p.span, SemanticTokenType::Property);
    }
    for (const auto& c : a.comment_spans) kinded(c, SemanticTokenType::Comment);
    for (const auto& k : a.keyword_spans) push(tokens, b + k.start, k.end > k.start ? k.end - k.start : 0, SemanticTokenType::Keyword);
    for (const auto& s : a.identifier_spans) push_span(tokens, b, s, SemanticTokenType::Variable);
    for (const auto& s : a.declaration_spans) push_span(tokens, b, s, SemanticTokenType::Variable, SemanticTokenModifier::Definition);
    for (const auto& s : a.function_name_spans) push_span(tokens, b, s, SemanticTokenType::Function);
    for (const auto& s : a.property_spans) push_span(tokens, b, s, SemanticTokenType::Property);
    for (const auto& s : a.js_global_spans) push_span(tokens, b, s, SemanticTokenType::Namespace);
    for (const auto& f : a.function_defs) {
        // A definition carries a start and a name instead of a span, so the length is the byte
        // size of the name.
        push(tokens, b + f.name_start, f.name.size(), SemanticTokenType::Function, SemanticTokenModifier::Definition);
    }
    for (const auto& f : a.function_calls) push_span(tokens, b, f.span, SemanticTokenType::Function);
}

// Stores the range as given, so callers must have added b already. For the name "if" the message
// ends in "<<if>>".
plugin::FormatDiagnostic unclosed_diagnostic(std::string_view name, std::uint64_t start, std::uint64_t end) {
    return plugin::FormatDiagnostic{"Unclosed block macro: <<" + std::string(name) + ">>", "sc-unclosed", start, end, 0};
}

// Records a call before going into its body, so outer calls come before inner ones. It descends
// through macro bodies only; other nodes that have children are passed over.
void collect_open_custom_calls(const ast::NodeList& nodes, std::uint64_t b, std::vector<OpenCall>& out) {
    for (const auto& node : nodes) {
        const auto* m = node.get_if<AstNode::Macro>();
        if (!m) continue;
        // The same conditions as the custom branch of build_diagnostics, minus the container
        // lookup. Keeping only entries whose name maps to true therefore gives the same custom
        // reports in the same order, so change both together.
        if (!m->close_span && !m->beyond_nesting_limit && m->body && !macros::lookup::find_macro(m->name)) {
            out.push_back(OpenCall{m->name, b + m->name_span.start, b + m->name_span.end});
        }
        if (m->body) collect_open_custom_calls(*m->body, b, out);
    }
}

// Reports a macro before the macros in its body. Like collect_open_custom_calls, it goes down
// through macro bodies only.
void build_diagnostics(const ast::NodeList& nodes, std::uint64_t b, const CustomMacroContainers& custom_macros,
                       Diagnostics& out) {
    for (const auto& node : nodes) {
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            // A macro flagged as beyond the nesting limit is never reported as unclosed, even when
            // it has no close tag.
            if (!m->close_span && !m->beyond_nesting_limit) {
                bool unclosed = false;
                if (const auto* builtin = macros::lookup::find_macro(m->name)) {
                    // A built-in container left open is unclosed whether or not
                    // anything follows it: an opener at the very end of the
                    // passage has no body at all.
                    unclosed = builtin->body == macros::MacroBodyKind::Container;
                } else if (m->body) {
                    // A custom macro is reported only if the map lists it as a container. A name
                    // missing from the map, or mapped to false, stays silent.
                    const auto it = custom_macros.find(m->name);
                    unclosed = it != custom_macros.end() && it->second;
                }
                if (unclosed) out.push_back(unclosed_diagnostic(m->name, b + m->name_span.start, b + m->name_span.end));
            }
            // Independent of the check above, so one macro can get both an unclosed and a
            // deprecated diagnostic over the same name.
            if (auto text = macros::lookup::DEPRECATED_MACROS.find(m->name)) {
                out.push_back(plugin::FormatDiagnostic{std::string(*text), "sc-deprecated", b + m->name_span.start,
                                                       b + m->name_span.end, 3});
            }
            if (m->body) build_diagnostics(*m->body, b, custom_macros, out);
        } else if (const auto* e = node.get_if<AstNode::ParseError>();
                   e && e->kind == ast::ParseErrorKind::MacroTags) {
            // Only MacroTags errors are reported here; LinkMarkup errors are left to
            // build_link_markup_diagnostics, so running both reports neither kind twice.
            out.push_back(plugin::FormatDiagnostic{e->message, "sc-parse", b + e->span.start, b + e->span.end, 0});
        }
    }
}

void build_link_markup_diagnostics(const ast::NodeList& nodes, std::uint64_t b, Diagnostics& out) {
    // Relies on the general tree walk instead of recursing through macro bodies, since bad link
    // markup can also stand inside other kinds of node.
    ast::walk_all_nodes(nodes, [&](const AstNode& node) {
        const auto* e = node.get_if<AstNode::ParseError>();
        if (e && e->kind == ast::ParseErrorKind::LinkMarkup) {
            out.push_back(plugin::FormatDiagnostic{e->message, "sc-malformed-link", b + e->span.start,
                                                   b + e->span.end, 1});
        }
    });
}

}  // namespace tolm_formats::sugarcube::lsp::token_builder
