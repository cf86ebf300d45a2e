#pragma once
// The line lexer that finds Harlowe passage headers: every line is one
// Header token (it starts with "::") or one Text token, and every line feed
// is a Newline token.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolm_formats::harlowe {

enum class TweeToken : std::uint8_t { Header = 0, Text = 1, Newline = 2 };

struct LexedToken {
    TweeToken kind = TweeToken::Text;
    std::size_t start = 0;
    // Exclusive; a carriage return before a line feed belongs to its line.
    std::size_t end = 0;
    bool operator==(const LexedToken&) const = default;
};

// The tokens of a text in order. Works on bytes: a byte that is not part of
// a valid character simply belongs to its line's token. A byte order mark
// at the start of the text belongs to no token.
std::vector<LexedToken> lex_twee(std::string_view text);

}  // namespace tolm_formats::harlowe
