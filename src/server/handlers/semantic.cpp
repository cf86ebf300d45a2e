#include "server/handlers/semantic.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::semantic {

namespace {

using tolm_formats::plugin::PassageTokenGroup;
namespace position = helpers::position;

// Line starts: 0 and every offset just after a line feed.
std::vector<std::size_t> line_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        starts.push_back(i + 1);
    }
    return starts;
}

// Number of line feeds before `offset`.
std::size_t line_of(const std::vector<std::size_t>& starts, std::size_t offset) {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

// Columns of one line, remembering the last answer so that ascending tokens
// close together are counted from there; any other jump asks the line index,
// whose cost does not grow with the length of the line.
class ColumnCounter {
public:
    explicit ColumnCounter(std::string_view text) : text_(text), index_(text) {}

    std::uint32_t column(std::size_t line, std::size_t line_start, std::size_t offset) {
        if (line != line_ || offset < offset_ || offset_ < line_start || offset - offset_ > kNearBytes) {
            line_ = line;
            offset_ = offset;
            // A cut character's bytes before the offset count one unit each.
            const std::size_t boundary = tolm_core::text::floor_char_boundary(text_, offset);
            column_ = index_.position(boundary).character +
                      position::utf16_len(text_.substr(boundary, offset - boundary));
            return column_;
        }
        column_ += position::utf16_len(text_.substr(offset_, offset - offset_));
        offset_ = offset;
        return column_;
    }

private:
    static constexpr std::size_t kNearBytes = 256;
    std::string_view text_;
    position::LineIndex index_;
    std::size_t line_ = static_cast<std::size_t>(-1);
    std::size_t offset_ = 0;
    std::uint32_t column_ = 0;
};

}  // namespace

constexpr std::size_t kLongPiece = 4096;

std::vector<AbsoluteToken> convert_semantic_tokens(std::string_view text,
                                                   const std::vector<PassageTokenGroup>& groups) {
    const auto starts = line_starts(text);
    const std::size_t newline_count = starts.size() - 1;
    const std::size_t line_count = newline_count + ((!text.empty() && text.back() != '\n') ? 1 : 0);
    const std::size_t length = text.size();

    std::vector<AbsoluteToken> out;
    ColumnCounter columns(text);
    for (const auto& group : groups) {
        for (const auto& token : group.tokens) {
            // Offsets beyond the text (or overflowing) never produce a piece.
            if (token.start > length || group.base_offset > length - token.start) continue;
            const std::size_t start = group.base_offset + token.start;
            const std::size_t end = token.length > length - start ? length : start + token.length;
            if (start >= end) continue;

            const auto type = tolm_formats::plugin::legend_index(token.token_type);
            const auto mods = token.modifier ? tolm_formats::plugin::bit(*token.modifier) : 0u;
            const std::size_t start_line = line_of(starts, start);
            const std::size_t end_line = line_of(starts, end);
            if (start_line >= line_count) continue;

            const std::size_t last = std::max(start_line, end_line);
            for (std::size_t k = start_line; k <= last && k < line_count; ++k) {
                const std::size_t line_start = starts[k];
                std::size_t line_end = length;
                if (k + 1 < starts.size()) {
                    line_end = starts[k + 1];
                    if (line_end > 0 && text[line_end - 1] == '\n') --line_end;
                }
                const std::size_t piece_start = std::max(start, line_start);
                const std::size_t piece_end = std::min(line_end, end);
                if (piece_start >= piece_end) continue;
                const std::uint32_t column = columns.column(k, line_start, piece_start);
                // Long pieces are measured through the index so that many
                // tokens over one long stretch stay linear.
                const std::size_t piece = piece_end - piece_start;
                const std::uint32_t units =
                    piece <= kLongPiece ? position::utf16_len(text.substr(piece_start, piece))
                                        : columns.column(k, line_start, piece_end) - column;
                if (units == 0) continue;
                out.push_back({static_cast<std::uint32_t>(k), column, units, type, mods});
            }
        }
    }
    return out;
}

std::vector<SemanticToken> encode_semantic_tokens(const std::vector<AbsoluteToken>& tokens) {
    std::vector<AbsoluteToken> sorted = tokens;
    std::stable_sort(sorted.begin(), sorted.end(), [](const AbsoluteToken& a, const AbsoluteToken& b) {
        return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
    std::vector<SemanticToken> out;
    out.reserve(sorted.size());
    std::uint32_t previous_line = 0;
    std::uint32_t previous_start = 0;
    for (const auto& t : sorted) {
        const std::uint32_t delta_line = t.line - previous_line;
        const std::uint32_t delta_start = t.line == previous_line ? t.start - previous_start : t.start;
        out.push_back({delta_line, delta_start, t.length, t.token_type, t.modifiers});
        previous_line = t.line;
        previous_start = t.start;
    }
    return out;
}

json semantic_tokens_full(state::StateLock& inner, const json& params) {
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    auto guard = inner.read();
    auto groups = guard->token_groups.find(*key);
    if (groups == guard->token_groups.end()) return nullptr;

    json result = json::object();
    auto text = guard->open_documents.find(*key);
    if (text == guard->open_documents.end()) {
        result["data"] = json::array();
        return result;
    }
    const auto encoded = encode_semantic_tokens(convert_semantic_tokens(text->second, groups->second));
    json::array_t data;
    data.reserve(encoded.size() * 5);
    for (const auto& t : encoded) {
        for (std::uint32_t v : {t.delta_line, t.delta_start, t.length, t.token_type, t.token_modifiers_bitset}) {
            data.emplace_back(static_cast<json::number_unsigned_t>(v));
        }
    }
    result["data"] = json(std::move(data));
    if (auto version = guard->document_versions.find(*key); version != guard->document_versions.end()) {
        result["resultId"] = std::to_string(version->second);
    }
    return result;
}

}  // namespace tolm_server::handlers::semantic

namespace tolm_server::state {

json ServerState::semantic_tokens_full(const json& params) {
    return handlers::semantic::semantic_tokens_full(*inner, params);
}

}  // namespace tolm_server::state
