// Variable operations of Snowman passages. Snowman renders a passage with
// `_.template(source)({s: window.story.state, $: ...})`: only the code of its
// template tags runs, and there `s` is the story's state. A script passage
// is code throughout.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "formats/snowman/compiled_template.hpp"
#include "formats/snowman/js_tokens.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

using js::Token;
using js::TokenKind;
using tolm_core::ByteRange;
using tolm_core::passage::VarOp;

namespace {

// How the JavaScript around a variable uses it.
enum class Access { Read, Write, ReadWrite };

// The operators that assign to what stands before them after combining it
// with the value (`s.z += 1`).
constexpr std::array<std::string_view, 15> kCompoundAssignments{
    ">>>=", "**=", "<<=", ">>=", "&&=", "||=", "?\?=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};

// A variable name: a letter or "_", then letters, digits or "_".
bool is_variable_name(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (name.empty() || !letter(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// A reference to a story variable: tokens [first, last] of the code.
struct Reference {
    std::string_view name;
    std::size_t first = 0;
    std::size_t last = 0;
    Access access = Access::Read;
};

// An open bracket. An array or object literal may turn out to be a
// destructuring pattern; `targets` are the references standing as its
// elements (or as those of the literals nested in it as elements).
struct Frame {
    char open = '(';
    bool literal = false;
    std::size_t opener = 0;
    std::vector<std::size_t> targets;
};

class Reader {
public:
    Reader(std::string_view text, const std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

    std::vector<Reference> read() && {
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            switch (t.kind) {
                case TokenKind::Name:
                    if (const auto ref = reference_at(i)) {
                        add(*ref);
                        i = ref->last;
                    }
                    break;
                case TokenKind::TemplateHead: push('$', false, i); break;
                case TokenKind::TemplateMiddle:
                    close('$', i);
                    push('$', false, i);
                    break;
                case TokenKind::TemplateTail: close('$', i); break;
                case TokenKind::Punct:
                    if (t.end - t.start == 1) bracket(text_[t.start], i);
                    break;
                default: break;
            }
        }
        return std::move(refs_);
    }

private:
    std::string_view word(std::size_t i) const {
        if (i >= tokens_.size()) return {};
        return text_.substr(tokens_[i].start, tokens_[i].end - tokens_[i].start);
    }
    // Token `i` (none past either end; i - 1 of 0 wraps past the end) is of
    // `kind` and reads `p`.
    bool is_token(std::size_t i, TokenKind kind, std::string_view p) const {
        if (i >= tokens_.size()) return false;
        const Token& t = tokens_[i];
        if (t.kind != kind || t.end - t.start != p.size()) return false;
        for (std::size_t k = 0; k < p.size(); ++k) {
            if (text_[t.start + k] != p[k]) return false;
        }
        return true;
    }
    bool is(std::size_t i, std::string_view p) const { return is_token(i, TokenKind::Punct, p); }
    bool is_name(std::size_t i, std::string_view n) const { return is_token(i, TokenKind::Name, n); }

    // The bracket `c` at token `i`, if it is one, opens or closes.
    void bracket(char c, std::size_t i) {
        switch (c) {
            case '[': push('[', !ends_operand(i - 1), i); break;
            case '{': push('{', begins_object(i - 1), i); break;
            case '(': push('(', false, i); break;
            case ']': close('[', i); break;
            case '}': close('{', i); break;
            case ')': close('(', i); break;
            default: break;
        }
    }

    // ".name" or "['name']" after token `i`: the name and the last token.
    std::optional<std::pair<std::string_view, std::size_t>> property_after(std::size_t i) const {
        if (is(i + 1, ".") && i + 2 < tokens_.size() && tokens_[i + 2].kind == TokenKind::Name &&
            is_variable_name(word(i + 2))) {
            return std::pair{word(i + 2), i + 2};
        }
        if (is(i + 1, "[") && i + 2 < tokens_.size() && tokens_[i + 2].kind == TokenKind::String && is(i + 3, "]")) {
            const std::string_view quoted = word(i + 2);
            if (quoted.size() < 2 || quoted.back() != quoted.front()) return std::nullopt;
            const std::string_view key = quoted.substr(1, quoted.size() - 2);
            if (is_variable_name(key)) return std::pair{key, i + 3};
        }
        return std::nullopt;
    }

    // "story.state" from token `i` on: its last token.
    std::optional<std::size_t> story_state_at(std::size_t i) const {
        if (is_name(i, "story") && is(i + 1, ".") && is_name(i + 2, "state")) return i + 2;
        return std::nullopt;
    }

    // "s.name", "s['name']", "story.state.name" or "window.story.state.name"
    // (a global's "story" is the story), or one of them with "['name']",
    // starting at token `i`; a property named "s" or "story"
    // ("this.s.name") is not the state.
    std::optional<Reference> reference_at(std::size_t i) const {
        if (is(i - 1, ".") || is(i - 1, "?.")) return std::nullopt;
        std::optional<std::size_t> object;
        if (is_name(i, "s")) {
            object = i;
        } else if (is_name(i, "window") && is(i + 1, ".")) {
            object = story_state_at(i + 2);
        } else {
            object = story_state_at(i);
        }
        if (!object) return std::nullopt;
        const auto property = property_after(*object);
        if (!property) return std::nullopt;
        return Reference{property->first, i, property->second, Access::Read};
    }

    // Token `i` ends an operand, so that a "[" after it reads a property.
    bool ends_operand(std::size_t i) const {
        if (i >= tokens_.size()) return false;
        switch (tokens_[i].kind) {
            case TokenKind::Name: return !js::is_operator_keyword(word(i));
            case TokenKind::Number:
            case TokenKind::String:
            case TokenKind::Template:
            case TokenKind::TemplateTail:
            case TokenKind::Regex: return true;
            case TokenKind::TemplateHead:
            case TokenKind::TemplateMiddle: return false;
            case TokenKind::Punct: return is(i, ")") || is(i, "]");
        }
        return false;
    }

    // A "{" after token `i` opens an object literal, one that may be a
    // destructuring pattern, rather than a block.
    bool begins_object(std::size_t i) const {
        return is(i, "(") || is(i, "[") || is(i, ",") || is(i, ":") || is(i, "=") || is(i, "...");
    }

    // What stands between tokens `before` and `after` is a whole element of
    // the literal `frame`: an array's item or an object's property value,
    // with or without a default value.
    bool is_element(const Frame& frame, std::size_t before, std::size_t after) const {
        if (frame.open == '[') {
            return (before == frame.opener || is(before, ",") || is(before, "...")) &&
                   (is(after, ",") || is(after, "]") || is(after, "="));
        }
        return (is(before, ":") || is(before, "...")) && (is(after, ",") || is(after, "}") || is(after, "="));
    }

    // The "(" at token `i` opens the head of a statement, whose ")" no
    // operand ends.
    bool opens_head(std::size_t i) const {
        return is_name(i - 1, "if") || is_name(i - 1, "while") || is_name(i - 1, "for") || is_name(i - 1, "with") ||
               (is_name(i - 1, "await") && is_name(i - 2, "for"));
    }

    // What stands between tokens `before` and `after` is the target of a
    // for-in or for-of loop.
    bool is_loop_target(std::size_t before, std::size_t after) const {
        if (!is(before, "(") || !(is_name(after, "of") || is_name(after, "in"))) return false;
        return is_name(before - 1, "for") || (is_name(before - 1, "await") && is_name(before - 2, "for"));
    }

    // The "(" at token `i` groups what follows it, rather than opening a
    // call's arguments or the head of an `if`, `while`, `for` or `with`.
    bool groups(std::size_t i) const {
        if (is(i - 1, ")")) return i - 1 == head_closer_;
        return !ends_operand(i - 1);
    }

    // How many pairs of parentheses only group the reference: `(s.c) = 1`
    // assigns to s.c as `s.c = 1` does.
    std::size_t grouping_depth(const Reference& ref) const {
        std::size_t depth = 0;
        while (ref.first > depth && is(ref.first - depth - 1, "(") && is(ref.last + depth + 1, ")") &&
               groups(ref.first - depth - 1)) {
            ++depth;
        }
        return depth;
    }

    // How the code uses the operand that spans tokens [first, last].
    Access access_of(std::size_t first, std::size_t last) const {
        const std::size_t before = first - 1;
        const std::size_t after = last + 1;
        if (is(after, "=")) return Access::Write;
        for (const std::string_view op : kCompoundAssignments) {
            if (is(after, op)) return Access::ReadWrite;
        }
        // A line break before a "++" or "--" after the operand ends the
        // statement (JavaScript inserts a semicolon there), so that operator
        // belongs to what follows.
        if ((is(after, "++") || is(after, "--")) && !tokens_[after].line_break_before) return Access::ReadWrite;
        if ((is(before, "++") || is(before, "--")) && !tokens_[first].line_break_before) return Access::ReadWrite;
        if (is_loop_target(before, after)) return Access::Write;
        return Access::Read;
    }

    void add(Reference ref) {
        // The parentheses around the reference are the innermost frames.
        const std::size_t depth = grouping_depth(ref);
        const std::size_t first = ref.first - depth;
        const std::size_t last = ref.last + depth;
        ref.access = access_of(first, last);
        if (frames_.size() > depth) {
            Frame& frame = frames_[frames_.size() - 1 - depth];
            if (frame.literal && is_element(frame, first - 1, last + 1)) frame.targets.push_back(refs_.size());
        }
        refs_.push_back(ref);
    }

    void push(char open, bool literal, std::size_t opener) {
        ++open_count(open);
        frames_.push_back({open, literal, opener, {}});
    }

    std::size_t& open_count(char open) {
        switch (open) {
            case '[': return open_[0];
            case '{': return open_[1];
            case '(': return open_[2];
            default: return open_[3];
        }
    }

    // Closes the innermost `open` bracket (and any left open inside it) at
    // token `closer`. A literal closed before a lone "=" (or as a loop's
    // target) is a destructuring pattern: its targets are written. One that
    // is an element of a literal around it hands its targets on.
    void close(char open, std::size_t closer) {
        if (open_count(open) == 0) return;
        while (frames_.back().open != open) pop();
        Frame frame = pop();
        if (open == '(' && opens_head(frame.opener)) head_closer_ = closer;
        if (!frame.literal || frame.targets.empty()) return;
        if (is(closer + 1, "=") || is_loop_target(frame.opener - 1, closer + 1)) {
            for (const std::size_t t : frame.targets) refs_[t].access = Access::Write;
            return;
        }
        if (frames_.empty() || !frames_.back().literal || !is_element(frames_.back(), frame.opener - 1, closer + 1)) {
            return;
        }
        std::vector<std::size_t>& outer = frames_.back().targets;
        if (outer.size() < frame.targets.size()) std::swap(outer, frame.targets);
        outer.insert(outer.end(), frame.targets.begin(), frame.targets.end());
    }

    Frame pop() {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        --open_count(frame.open);
        return frame;
    }

    std::string_view text_;
    const std::vector<Token>& tokens_;
    std::vector<Reference> refs_;
    std::vector<Frame> frames_;
    std::array<std::size_t, 4> open_{};
    // The last ")" that closed a statement's head.
    std::size_t head_closer_ = static_cast<std::size_t>(-1);
};

// The operations of the references to story variables in `code`: the
// writes first, a compound one read right before it is written, then the
// plain reads. `span_of` gives a reference's place (from its first token's
// start to its last token's end in `code`), or none to leave it out.
template <typename SpanOf>
std::vector<VarOp> operations(std::string_view code, const SpanOf& span_of) {
    const std::vector<Token> tokens = js::tokenize(code);
    const std::vector<Reference> refs = Reader(code, tokens).read();
    std::vector<VarOp> ops;
    ops.reserve(refs.size());
    const auto add = [&](const Reference& r, bool write) {
        if (const auto span = span_of(tokens[r.first].start, tokens[r.last].end)) {
            ops.push_back(VarOp{std::string(r.name), *span, write, false, {}});
        }
    };
    for (const Reference& r : refs) {
        if (r.access == Access::ReadWrite) add(r, false);
        if (r.access != Access::Read) add(r, true);
    }
    for (const Reference& r : refs) {
        if (r.access == Access::Read) add(r, false);
    }
    return ops;
}

}  // namespace

std::vector<VarOp> SnowmanPlugin::extract_vars(std::string_view body, std::size_t base) {
    const std::vector<TemplateTag> tags = template_tags(body);
    if (tags.empty()) return {};
    // The code is read as the engine compiles it; a reference that the
    // engine's own text completes ("s." at the end of a tag) stands nowhere
    // in the body.
    const CompiledTemplate compiled(body, tags);
    return operations(compiled.source(), [&](std::size_t start, std::size_t end) -> std::optional<ByteRange> {
        const auto first = compiled.body_position(start);
        const auto last = compiled.body_position(end - 1);
        if (!first || !last) return std::nullopt;
        return ByteRange{base + *first, base + *last + 1};
    });
}

std::vector<VarOp> SnowmanPlugin::extract_code_vars(std::string_view code, std::size_t base) {
    return operations(code, [&](std::size_t start, std::size_t end) {
        return std::optional(ByteRange{base + start, base + end});
    });
}

}  // namespace tolm_formats::snowman
