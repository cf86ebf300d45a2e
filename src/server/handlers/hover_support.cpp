/*
 * Turns offsets into the ranges, lines, passages and tokens that the hover recognisers work with.
 * Spans are relative to a base, so they first go through a saturating addition, and the result is
 * then compared with the cursor or checked against the text's size. Ranges are half-open byte
 * ranges until a hover is made, when both ends become editor positions. No state is kept between
 * calls, and line and token results hold views or offsets into the caller's text, which must
 * therefore stay unchanged while they are used.
 */
#include "server/handlers/hover_support.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::hover::support {

namespace position = helpers::position;

std::size_t absolute(std::size_t base, std::size_t relative) {
    // Compared by subtraction because base + relative would already have wrapped by the time it
    // could be tested. With a base of 10, anything above the maximum less 10 yields the maximum.
    if (relative > std::numeric_limits<std::size_t>::max() - base) return std::numeric_limits<std::size_t>::max();
    return base + relative;
}

Hover hover_over(std::string markdown, std::string_view text, std::size_t start, std::size_t end) {
    return Hover{std::move(markdown),
                 position::Range{position::byte_offset_to_position(text, start),
                                 position::byte_offset_to_position(text, end)}};
}

CursorLine cursor_line(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // Offset 0 is handled apart because offset - 1 would wrap.
    const std::size_t start = offset == 0 ? 0 : [&] {
        // The search begins before the cursor, so a cursor on a line break belongs to the line it
        // ends. In "ab\ncd" offset 2 gives the line at 0 and offset 3 gives the line at 3.
        const std::size_t brk = text.find_last_of("\r\n", offset - 1);
        return brk == std::string_view::npos ? 0 : brk + 1;
    }();
    const std::string_view line = text.substr(start, position::line_content_end(text, start) - start);
    return CursorLine{line, start, std::min(offset - start, line.size())};
}

std::optional<std::string_view> nth_line(std::string_view text, std::uint32_t number) {
    return position::line_text(text, number);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_word_byte(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

std::string tags_text(const tolm_core::passage::Passage& passage) {
    if (passage.tags.empty()) return "none";
    return fmt::format("{}", fmt::join(passage.tags, ", "));
}

const tolm_core::passage::Passage* passage_at(const tolm_core::document::Document& document, std::size_t offset) {
    // Compared in the text's own offsets: the passages of one document may
    // count their spans from different bases (a part parsed again counts
    // from its own start), and a passage that starts after the offset does
    // not hold it whatever its base.
    for (const auto& passage : document.passages) {
        if (absolute(passage.base_offset, passage.span.start) <= offset &&
            offset < absolute(passage.base_offset, passage.span.end)) {
            return &passage;
        }
    }
    return nullptr;
}

std::optional<TokenBytes> token_bytes(std::string_view text, const tolm_formats::plugin::PassageTokenGroup& group,
                                      const tolm_formats::plugin::FormatToken& token) {
    const std::size_t start = absolute(group.base_offset, token.start);
    // Both additions saturate, so an overflow in either one ends up beyond the text and is turned
    // away by the next test.
    const std::size_t end = absolute(start, token.length);
    if (end > text.size()) return std::nullopt;
    return TokenBytes{start, end};
}

std::vector<TokenBytes> tokens_at(std::string_view text, const TokenGroups& groups, std::size_t offset,
                                  tolm_formats::plugin::SemanticTokenType type) {
    std::vector<TokenBytes> out;
    for (const auto& group : groups) {
        for (const auto& token : group.tokens) {
            if (token.token_type != type) continue;
            auto bytes = token_bytes(text, group, token);
            // A token of length zero holds no offset, since its start and its exclusive end are
            // the same.
            if (bytes && bytes->start <= offset && offset < bytes->end) out.push_back(*bytes);
        }
    }
    return out;
}

}  // namespace tolm_server::handlers::hover::support
