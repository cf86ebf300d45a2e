/*
 * Cuts a text into line tokens in one forward pass, a line's token ending just before its line
 * feed. An empty line yields only its Newline token.
 */
#include "formats/harlowe/lexer.hpp"

#include "core/text.hpp"

namespace tolm_formats::harlowe {

std::vector<LexedToken> lex_twee(std::string_view text) {
    std::vector<LexedToken> tokens;
    // A byte order mark before the first line is no part of it.
    std::size_t pos = tolm_core::text::byte_order_mark_length(text);
    while (pos < text.size()) {
        if (text[pos] == '\n') {
            tokens.push_back({TweeToken::Newline, pos, pos + 1});
            ++pos;
            continue;
        }
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        // The "::" must be the line's first two bytes: " ::A" and a lone ":" are Text.
        const bool header = end - pos >= 2 && text[pos] == ':' && text[pos + 1] == ':';
        tokens.push_back({header ? TweeToken::Header : TweeToken::Text, pos, end});
        pos = end;
    }
    return tokens;
}

}  // namespace tolm_formats::harlowe
