#pragma once
// Small pieces the hover recognisers share: the cursor's line, byte ranges
// turned into hovers, passages and tokens under the cursor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.hpp"
#include "core/passage.hpp"
#include "formats/plugin/parse_result.hpp"
#include "server/handlers/hover.hpp"

namespace tolm_server::handlers::hover::support {

// A model offset: the passage's base plus a relative offset, saturating
// instead of wrapping so that a wild span never lands inside the text.
std::size_t absolute(std::size_t base, std::size_t relative);

// A hover whose range covers the bytes [start, end) of `text`.
Hover hover_over(std::string markdown, std::string_view text, std::size_t start, std::size_t end);

// The line that holds `offset` (clamped to the text), without its line
// break, and the cursor's byte index in it (its end at most).
struct CursorLine {
    std::string_view text;
    std::size_t start = 0;   // offset of the line's first byte
    std::size_t cursor = 0;  // byte index of the cursor in `text`
};
CursorLine cursor_line(std::string_view text, std::size_t offset);

// Line `number` of the text without its line break; none past the last line.
std::optional<std::string_view> nth_line(std::string_view text, std::uint32_t number);

// An ASCII letter, digit or '_'.
bool is_word_byte(char c);
bool is_ascii_letter(char c);

// The passage's tags joined with ", ", or "none".
std::string tags_text(const tolm_core::passage::Passage& passage);

// The first passage whose span, placed at its base, holds the offset.
const tolm_core::passage::Passage* passage_at(const tolm_core::document::Document& document, std::size_t offset);

// The absolute byte range of a token; none when it does not lie in the text.
struct TokenBytes {
    std::size_t start = 0;
    std::size_t end = 0;
};
std::optional<TokenBytes> token_bytes(std::string_view text, const tolm_formats::plugin::PassageTokenGroup& group,
                                      const tolm_formats::plugin::FormatToken& token);

// Every token of `type` that holds the offset, groups then tokens in order.
std::vector<TokenBytes> tokens_at(std::string_view text, const TokenGroups& groups, std::size_t offset,
                                  tolm_formats::plugin::SemanticTokenType type);

}  // namespace tolm_server::handlers::hover::support
