/*
 * Splits JavaScript source into tokens in one pass from left to right. For each position the lexer
 * looks at the first byte or two, hands over to the reader for that kind of text, and goes on
 * where the reader stopped; white space and comments leave no token. Three pieces of state join
 * the steps: the last token decides whether a "/" divides or opens a regular expression, the stack
 * of open braces decides whether a "}" resumes a template literal, and a flag carries line breaks
 * to the next token.
 */
#include "formats/snowman/js_tokens.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text.hpp"

namespace tolm_formats::snowman::js {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the operator or punctuator that `rest` begins with, the
// longest that fits (">>>=" is not ">>>" and "="); brackets and separators
// stand alone.
std::size_t punctuator_length(std::string_view rest) {
    // Past the end this gives a NUL, which matches no operator character, so a short rest needs no
    // bounds checks below. The rest itself must not be empty.
    const auto at = [&](std::size_t k) { return k < rest.size() ? rest[k] : '\0'; };
    const char c = rest.front();
    const char next = at(1);
    const char third = at(2);
    // "c", "c=", "cc" and "cc=": "*", "**", "**=", "&", "&&", "&&=" ...
    const auto doubled = [&] {
        // "&&=" has its own character next and "=" third, which gives 3; "&& " gives 2.
        if (next == c) return third == '=' ? 3u : 2u;
        return next == '=' ? 2u : 1u;
    };
    switch (c) {
        case '>':
            // Three ">" are tested before the general rule, which would stop after two and split
            // ">>>" into ">>" and ">".
            if (next == '>' && third == '>') return at(3) == '=' ? 4u : 3u;
            return doubled();
        case '<':
        case '*':
        case '&':
        case '|': return doubled();
        case '=':
            // Only "=" can begin an arrow; after that test it shares the rule of "!", so "===" is
            // 3 long, "==" 2 and "=" 1.
            if (next == '>') return 2u;
            [[fallthrough]];
        case '!':
            if (next == '=') return third == '=' ? 3u : 2u;
            return 1u;
        case '?':
            if (next == '?') return third == '=' ? 3u : 2u;
            // "?." before a digit is a "?" and a number.
            return next == '.' && !is_digit(third) ? 2u : 1u;
        // Two dots alone are no operator: ".." is read as two tokens of one byte each.
        case '.': return next == '.' && third == '.' ? 3u : 1u;
        case '+':
        case '-': return next == c || next == '=' ? 2u : 1u;
        case '/':
        case '%':
        case '^': return next == '=' ? 2u : 1u;
        default: return 1u;
    }
}

bool is_ascii_name_part(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '\\';
}

// Works on a view, so the text has to outlive the lexer. An instance reads one text once: run
// fills the tokens, then take moves them out, which is why take needs an rvalue.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    void run() {
        // Each step returns a position beyond the one it was given, which is what ends this loop;
        // a new reader has to keep to that, even on malformed input.
        std::size_t pos = 0;
        while (pos < text_.size()) pos = step(pos, text_.size());
    }

    std::vector<Token> take() && { return std::move(tokens_); }

private:
    // The casts lose nothing because tokenize turns away longer code. Clearing the flag here ties
    // a line break to the one token that follows it.
    void emit(TokenKind kind, std::size_t start, std::size_t end) {
        tokens_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), kind, line_break_});
        line_break_ = false;
    }

    // The length of the line terminator at `pos`, 0 when there is none.
    std::size_t line_terminator(std::size_t pos, std::size_t end) const {
        // Needs `pos` below `end`. A "\r\n" counts as two terminators, which does no harm since
        // callers only set a flag or stop at the first.
        const char c = text_[pos];
        if (c == '\n' || c == '\r') return 1;
        // U+2028 and U+2029, the line and paragraph separators, which JavaScript also takes as
        // line ends; both are three bytes in UTF-8.
        if (c == '\xE2' && pos + 2 < end && text_[pos + 1] == '\x80' &&
            (text_[pos + 2] == '\xA8' || text_[pos + 2] == '\xA9')) {
            return 3;
        }
        return 0;
    }

    // Past the "*/" that closes the block comment going on at `pos`, or the
    // end of the code with the comment still open.
    std::size_t block_comment(std::size_t pos, std::size_t end) {
        const std::size_t close = text_.substr(0, end).find("*/", pos);
        const std::size_t stop = close == std::string_view::npos ? end : close;
        // The flag is tested before it is assigned, so a line break seen ahead of the comment is
        // not overwritten with false by the comment's first byte.
        for (std::size_t i = pos; i < stop && !line_break_; ++i) line_break_ = line_terminator(i, stop) != 0;
        return close == std::string_view::npos ? end : close + 2;
    }

    // Reads template literal text from `pos` up to its "`" or "${", or to the
    // end of the code with the literal still open.
    std::size_t template_text(std::size_t pos, std::size_t end) {
        while (pos < end) {
            const char c = text_[pos];
            // The escaped byte is skipped unread, so neither "\`" nor "\${" ends the text. This
            // may step past the end; the return after the loop brings the position back.
            if (c == '\\') {
                pos += 2;
            } else if (c == '`') {
                emit(template_from_backtick_ ? TokenKind::Template : TokenKind::TemplateTail, template_start_, pos + 1);
                return pos + 1;
            } else if (c == '$' && pos + 1 < end && text_[pos + 1] == '{') {
                emit(template_from_backtick_ ? TokenKind::TemplateHead : TokenKind::TemplateMiddle, template_start_,
                     pos + 2);
                // The "}" that pops this entry resumes the literal instead of being a punctuator.
                braces_.push_back(true);
                return pos + 2;
            } else {
                ++pos;
            }
        }
        // Text left open emits no token: "`a${b}c" gives a TemplateHead and a Name, and nothing
        // for "}c".
        return end;
    }

    // Judges by the last token alone: in "a / b" the name before the "/" makes it a division, in
    // "return /b/" the keyword makes it a regular expression. Comments leave no token, so they do
    // not affect the answer.
    bool regex_allowed() const {
        if (tokens_.empty()) return true;
        const Token& last = tokens_.back();
        const std::string_view word = text_.substr(last.start, last.end - last.start);
        switch (last.kind) {
            case TokenKind::Name: return is_operator_keyword(word);
            case TokenKind::TemplateHead:
            case TokenKind::TemplateMiddle: return true;
            case TokenKind::Punct:
                // These can end a value, so a "/" after them is taken as a division; after the
                // remaining punctuators an operand is expected.
                return word != ")" && word != "]" && word != "}" && word != "++" && word != "--";
            default: return false;
        }
    }

    std::size_t string(std::size_t pos, std::size_t end) {
        const char quote = text_[pos];
        std::size_t i = pos + 1;
        while (i < end) {
            const char c = text_[i];
            if (c == quote) {
                ++i;
                break;
            }
            // The line break stays unread, so the next step sees it and marks the token after the
            // unterminated string.
            if (c == '\n' || c == '\r') break;
            if (c == '\\') {
                // A backslash before "\r\n" skips all three bytes; skipping two would leave the
                // "\n" to end a string that goes on in the next line.
                i += (i + 2 < end && text_[i + 1] == '\r' && text_[i + 2] == '\n') ? 3 : 2;
            } else {
                ++i;
            }
        }
        // A backslash as the last byte moves two on, one past the end.
        i = std::min(i, end);
        emit(TokenKind::String, pos, i);
        return i;
    }

    // A "/" inside a character class does not close the literal: "/[/]/g" is one token of six
    // bytes, its flag included. Without a closing "/" the token ends at the line break.
    std::size_t regex(std::size_t pos, std::size_t end) {
        std::size_t i = pos + 1;
        bool in_class = false;
        while (i < end) {
            const char c = text_[i];
            if (c == '\n' || c == '\r') break;
            if (c == '\\') {
                // An escape cannot carry the literal over a line end, unlike in a quoted string.
                if (i + 1 < end && (text_[i + 1] == '\n' || text_[i + 1] == '\r')) break;
                i += 2;
                continue;
            }
            ++i;
            if (c == '[') in_class = true;
            if (c == ']') in_class = false;
            if (c == '/' && !in_class) {
                while (i < end && is_ascii_name_part(text_[i])) ++i;
                break;
            }
        }
        i = std::min(i, end);
        emit(TokenKind::Regex, pos, i);
        return i;
    }

    // The first byte is taken unread, so the caller must have seen a digit, or a "." before one. A
    // sign belongs to the number only right after an "e": "1e+5" is one token, "1+5" three.
    std::size_t number(std::size_t pos, std::size_t end) {
        std::size_t i = pos + 1;
        while (i < end) {
            const char c = text_[i];
            const char before = text_[i - 1];
            if (is_ascii_name_part(c) || c == '.' || ((c == '+' || c == '-') && (before == 'e' || before == 'E'))) {
                ++i;
            } else {
                break;
            }
        }
        emit(TokenKind::Number, pos, i);
        return i;
    }

    // A name: ASCII letters, digits, "_", "$", escapes and any character
    // past ASCII that is no white space.
    std::size_t name(std::size_t pos, std::size_t end) {
        std::size_t i = pos;
        while (i < end) {
            const char c = text_[i];
            if (static_cast<unsigned char>(c) < 0x80) {
                if (!is_ascii_name_part(c)) break;
                ++i;
                continue;
            }
            const tolm_core::text::Decoded d = tolm_core::text::decode_utf8(text_, i);
            if (d.code_point == 0xFEFF || tolm_core::text::is_unicode_whitespace(d.code_point)) break;
            i += d.length;
        }
        // At least one byte is taken so that the lexer moves on, and no more than the code holds,
        // whatever length was decoded.
        i = std::min(std::max(i, pos + 1), end);
        emit(TokenKind::Name, pos, i);
        return i;
    }

    // Characters that are no operator, such as "#" or "@", become tokens of one byte, so
    // unexpected input does not stop the lexer.
    std::size_t punctuator(std::size_t pos, std::size_t end) {
        const std::size_t length = punctuator_length(text_.substr(pos, end - pos));
        emit(TokenKind::Punct, pos, pos + length);
        return pos + length;
    }

    // The order of the tests matters. Comments come before regular expressions, since both begin
    // with "/", and numbers before names, since digits are name characters too. A "/" that passes
    // all of them ends up as a division punctuator.
    std::size_t step(std::size_t pos, std::size_t end) {
        const char c = text_[pos];
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return pos + 1;
        if (const std::size_t n = line_terminator(pos, end)) {
            line_break_ = true;
            return pos + n;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            const tolm_core::text::Decoded d = tolm_core::text::decode_utf8(text_, pos);
            // U+FEFF is tested on its own because JavaScript treats it as white space though
            // Unicode does not class it so.
            if (d.code_point == 0xFEFF || tolm_core::text::is_unicode_whitespace(d.code_point)) {
                return std::min(pos + d.length, end);
            }
            return name(pos, end);
        }
        const char next = pos + 1 < end ? text_[pos + 1] : '\0';
        if (c == '/' && next == '/') {
            // Stops in front of the line terminator, which the next step reads to set the line
            // break flag.
            std::size_t i = pos + 2;
            while (i < end && line_terminator(i, end) == 0) ++i;
            return i;
        }
        if (c == '/' && next == '*') return block_comment(pos + 2, end);
        if (c == '/' && regex_allowed()) return regex(pos, end);
        if (c == '\'' || c == '"') return string(pos, end);
        if (c == '`') {
            template_from_backtick_ = true;
            template_start_ = pos;
            return template_text(pos + 1, end);
        }
        if (is_digit(c) || (c == '.' && is_digit(next))) return number(pos, end);
        if (is_ascii_name_part(c)) return name(pos, end);
        // Plain braces are stacked too, so that one closed inside a substitution is not taken for
        // its end. In "`${{a:1}}`" the first "}" pops false and is a punctuator, the second pops
        // true and begins the TemplateTail "}`".
        if (c == '{') braces_.push_back(false);
        if (c == '}' && !braces_.empty()) {
            const bool substitution = braces_.back();
            braces_.pop_back();
            if (substitution) {
                template_from_backtick_ = false;
                template_start_ = pos;
                return template_text(pos + 1, end);
            }
        }
        return punctuator(pos, end);
    }

    std::string_view text_;
    std::vector<Token> tokens_;
    // One entry per open "{": true for a template literal's "${".
    std::vector<bool> braces_;
    // Stays set over white space and comments until emit clears it.
    bool line_break_ = true;
    // The template literal text being read began with "`" (not with the "}"
    // of a substitution), at `template_start_`.
    bool template_from_backtick_ = true;
    std::size_t template_start_ = 0;
};

}  // namespace

// Words such as "if" and "while" are absent because a "(" follows them, and a regular expression
// is allowed after that anyway.
bool is_operator_keyword(std::string_view word) {
    static constexpr std::array<std::string_view, 15> kKeywords{
        "return", "typeof", "instanceof", "in",   "of",    "new",   "delete", "void",
        "throw",  "case",   "do",         "else", "yield", "await", "extends"};
    return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

std::vector<Token> tokenize(std::string_view code) {
    // Token positions have 32 bits; this bound keeps each end position within them.
    if (code.size() >= UINT32_MAX) return {};
    Lexer lexer(code);
    lexer.run();
    return std::move(lexer).take();
}

}  // namespace tolm_formats::snowman::js
