#pragma once
// A lexical reading of JavaScript, enough to tell code from what only looks
// like it: comments, quoted strings, the text of template literals and
// regular expression literals. Linear in the text and never fails: an
// unterminated string or literal ends where its line or its code ends.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>


namespace tolm_formats::snowman::js {

enum class TokenKind : std::uint8_t {
    Name,            // an identifier or a keyword
    Number,
    String,          // a quoted string, its quotes included
    Template,        // a whole template literal without substitutions
    TemplateHead,    // "`text${"
    TemplateMiddle,  // "}text${"
    TemplateTail,    // "}text`"
    Regex,
    Punct,           // an operator or punctuator, longest first
};

struct Token {
    // Positions in the text, end exclusive (a passage stays below 4 GiB).
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    TokenKind kind = TokenKind::Punct;
    // A line terminator (or a multi-line comment holding one) stands between
    // this token and the one before; the first token counts as on a new
    // line.
    bool line_break_before = false;
};

// A keyword after which an expression begins ("return", "typeof", "in" ...):
// a "/" after it opens a regular expression, a "[" an array.
bool is_operator_keyword(std::string_view word);

// The tokens of `code`. A "/" is a regular expression only where no
// division could stand: after an operator, an opening bracket or a keyword
// such as "return", not after a name, a literal or a closing bracket. Code
// of 4 GiB or more has no tokens.
std::vector<Token> tokenize(std::string_view code);

}  // namespace tolm_formats::snowman::js
