#include "server/handlers/semantic.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "formats/sugarcube/lsp/deprecations.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/jsonrpc/json_writer.hpp"

namespace tolm_server::handlers::semantic {

namespace {

using tolm_formats::plugin::PassageTokenGroup;
namespace position = helpers::position;

// How many tokens go by between two looks at the cancellation flag.
constexpr std::size_t kCancelCheck = 4096;

// Number of line breaks before `offset`.
std::size_t line_of(const std::vector<std::size_t>& starts, std::size_t offset) {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

// `line_of` that remembers its last answer: tokens mostly follow each other,
// so the answer is usually that line or one of the next few.
class LineCursor {
public:
    explicit LineCursor(const std::vector<std::size_t>& starts) : starts_(starts) {}
    std::size_t line(std::size_t offset) {
        for (int step = 0; step < 4; ++step) {
            if (offset < starts_[line_]) break;
            if (line_ + 1 == starts_.size() || offset < starts_[line_ + 1]) return line_;
            ++line_;
        }
        line_ = line_of(starts_, offset);
        return line_;
    }

private:
    const std::vector<std::size_t>& starts_;
    std::size_t line_ = 0;
};

// Columns of one line, remembering the last answer so that ascending tokens
// close together are counted from there; any other jump asks the line index,
// whose cost does not grow with the length of the line.
class ColumnCounter {
public:
    explicit ColumnCounter(const position::LineIndex& index) : text_(index.text()), index_(index) {}

    std::uint32_t column(std::size_t line, std::size_t line_start, std::size_t offset) {
        if (line != line_ || offset < offset_ || offset_ < line_start || offset - offset_ > kNearBytes) {
            line_ = line;
            offset_ = offset;
            // A cut character's bytes before the offset count one unit each.
            const std::size_t boundary = tolm_core::text::floor_char_boundary(text_, offset);
            // Counted from the line's start when that is near, else through
            // the index's checkpoints.
            const std::uint32_t before = boundary >= line_start && boundary - line_start <= kIndexedBytes
                                             ? position::utf16_len(text_.substr(line_start, boundary - line_start))
                                             : index_.position(boundary).character;
            column_ = before + position::utf16_len(text_.substr(boundary, offset - boundary));
            return column_;
        }
        column_ += position::utf16_len(text_.substr(offset_, offset - offset_));
        offset_ = offset;
        return column_;
    }

private:
    static constexpr std::size_t kNearBytes = 256;
    static constexpr std::size_t kIndexedBytes = 4096;
    std::string_view text_;
    const position::LineIndex& index_;
    std::size_t line_ = static_cast<std::size_t>(-1);
    std::size_t offset_ = 0;
    std::uint32_t column_ = 0;
};

}  // namespace

constexpr std::size_t kLongPiece = 4096;

std::vector<AbsoluteToken> convert_semantic_tokens(std::string_view text, const std::vector<PassageTokenGroup>& groups,
                                                   const std::function<bool()>& cancelled,
                                                   std::vector<std::size_t>* group_starts,
                                                   const std::vector<tolm_core::ByteRange>& not_links,
                                                   std::optional<tolm_core::workspace::FormatVersion> version) {
    const auto is_plain = [&](std::size_t start, std::size_t end) {
        const auto it = std::lower_bound(not_links.begin(), not_links.end(), start,
                                         [](const tolm_core::ByteRange& r, std::size_t at) { return r.start < at; });
        for (auto i = it; i != not_links.end() && i->start == start; ++i) {
            if (i->end == end) return true;
        }
        return false;
    };
    const position::LineIndex index(text);
    const auto& starts = index.line_starts();
    const std::size_t break_count = starts.size() - 1;
    const std::size_t line_count = break_count + ((!text.empty() && !position::ends_with_line_break(text)) ? 1 : 0);
    const std::size_t length = text.size();

    std::vector<AbsoluteToken> out;
    std::size_t total = 0;
    for (const auto& group : groups) total += group.tokens.size();
    out.reserve(total);
    ColumnCounter columns(index);
    LineCursor lines(starts);
    std::size_t seen = 0;
    for (const auto& group : groups) {
        if (group_starts) group_starts->push_back(out.size());
        for (const auto& token : group.tokens) {
            if (cancelled && ++seen % kCancelCheck == 0 && cancelled()) return out;
            // Offsets beyond the text (or overflowing) never produce a piece.
            if (token.start > length || group.base_offset > length - token.start) continue;
            const std::size_t start = group.base_offset + token.start;
            const std::size_t end = token.length > length - start ? length : start + token.length;
            if (start >= end) continue;
            if (!not_links.empty() && token.token_type == tolm_formats::plugin::SemanticTokenType::Link &&
                is_plain(start, end)) {
                continue;
            }

            const auto type = tolm_formats::plugin::legend_index(token.token_type);
            auto modifier = token.modifier;
            if (version && modifier == tolm_formats::plugin::SemanticTokenModifier::Deprecated &&
                !tolm_formats::sugarcube::lsp::deprecation_holds(text.substr(start, end - start), version)) {
                modifier.reset();
            }
            const auto mods = modifier ? tolm_formats::plugin::bit(*modifier) : 0u;
            const std::size_t start_line = lines.line(start);
            const std::size_t end_line = end < (start_line + 1 < starts.size() ? starts[start_line + 1] : length + 1)
                                             ? start_line
                                             : line_of(starts, end);
            if (start_line >= line_count) continue;

            const std::size_t last = std::max(start_line, end_line);
            for (std::size_t k = start_line; k <= last && k < line_count; ++k) {
                const std::size_t line_start = starts[k];
                const std::size_t line_end = index.line_end(k);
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

namespace {

// The tokens' positions in line and column order; of tokens that start at
// the same place the longer comes first, and tokens of the same place and
// length keep their order (their index breaks ties, so any sorting gives the
// same result). `groups` are the starts of the runs one group of tokens
// gave: each is sorted on its own (a passage's tokens are few and mostly in
// order), the groups are put in order of their first token, and runs that
// still overlap are merged pairwise.
std::vector<std::uint32_t> sorted_order(const std::vector<AbsoluteToken>& tokens, std::vector<std::size_t> groups) {
    using Keyed = std::pair<std::uint64_t, std::uint64_t>;
    std::vector<Keyed> keyed(tokens.size());
    for (std::uint32_t i = 0; i < keyed.size(); ++i) {
        keyed[i] = {(static_cast<std::uint64_t>(tokens[i].line) << 32) | tokens[i].start,
                    (static_cast<std::uint64_t>(UINT32_MAX - tokens[i].length) << 32) | i};
    }
    groups.push_back(keyed.size());
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
        if (groups[g] >= groups[g + 1]) continue;
        std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(groups[g]),
                  keyed.begin() + static_cast<std::ptrdiff_t>(groups[g + 1]));
        ranges.emplace_back(groups[g], groups[g + 1]);
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [&](const auto& a, const auto& b) { return keyed[a.first] < keyed[b.first]; });
    std::vector<Keyed> joined;
    joined.reserve(keyed.size());
    std::vector<std::size_t> runs{0};
    for (const auto& [begin, end] : ranges) {
        if (!joined.empty() && keyed[begin] < joined.back()) runs.push_back(joined.size());
        joined.insert(joined.end(), keyed.begin() + static_cast<std::ptrdiff_t>(begin),
                      keyed.begin() + static_cast<std::ptrdiff_t>(end));
    }
    runs.push_back(joined.size());
    std::vector<Keyed> buffer(joined.size());
    while (runs.size() > 2) {
        std::vector<std::size_t> merged{0};
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            const std::size_t begin = runs[r];
            const std::size_t middle = runs[r + 1];
            const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : middle;
            std::merge(joined.begin() + begin, joined.begin() + middle, joined.begin() + middle, joined.begin() + end,
                       buffer.begin() + begin);
            merged.push_back(end);
        }
        joined.swap(buffer);
        runs.swap(merged);
    }
    std::vector<std::uint32_t> order(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) order[i] = static_cast<std::uint32_t>(joined[i].second);
    return order;
}

// Calls `emit` with the five numbers of each piece the tokens leave once no
// two overlap, relative to the piece before. Where tokens overlap the inner
// one wins: the one that starts later, of two that start together the
// shorter, of two at the same place the later; the outer token goes on after
// it ends. A token that an inner one covers whole gives nothing. `emit`
// returning false stops the walk.
template <typename Emit>
void for_each_encoded(const std::vector<AbsoluteToken>& tokens, const std::vector<std::size_t>& groups, Emit&& emit) {
    std::uint32_t previous_line = 0;
    std::uint32_t previous_start = 0;
    // Tokens of the current line that may still cover columns ahead, the
    // innermost last; `column` is where the pieces written so far end.
    struct Open {
        std::uint64_t end;
        std::uint32_t index;
    };
    std::vector<Open> open;
    std::uint32_t line = 0;
    std::uint64_t column = 0;
    const auto piece = [&](const AbsoluteToken& t, std::uint64_t from, std::uint64_t to) {
        const auto start = static_cast<std::uint32_t>(from);
        const std::uint32_t delta_line = t.line - previous_line;
        const std::uint32_t delta_start = t.line == previous_line ? start - previous_start : start;
        previous_line = t.line;
        previous_start = start;
        return emit(SemanticToken{delta_line, delta_start, static_cast<std::uint32_t>(to - from), t.token_type,
                                  t.modifiers});
    };
    // Writes the open tokens' pieces up to `limit`.
    const auto write_until = [&](std::uint64_t limit) {
        while (!open.empty() && column < limit) {
            const Open top = open.back();
            if (top.end <= column) {
                open.pop_back();
                continue;
            }
            const std::uint64_t to = std::min(top.end, limit);
            if (!piece(tokens[top.index], column, to)) return false;
            column = to;
            if (top.end <= column) open.pop_back();
        }
        return true;
    };
    for (const std::uint32_t i : sorted_order(tokens, groups)) {
        const AbsoluteToken& t = tokens[i];
        if (t.line != line) {
            if (!write_until(UINT64_MAX)) return;
            open.clear();
            line = t.line;
            column = 0;
        }
        if (!write_until(t.start)) return;
        column = std::max<std::uint64_t>(column, t.start);
        open.push_back({static_cast<std::uint64_t>(t.start) + t.length, i});
    }
    write_until(UINT64_MAX);
}

}  // namespace

std::vector<tolm_core::ByteRange> plain_link_ranges(const tolm_core::workspace::Workspace& workspace,
                                                    std::string_view uri) {
    std::vector<tolm_core::ByteRange> out;
    const auto* document = workspace.get_document(uri);
    if (!document) return out;
    for (const auto& passage : document->passages) {
        for (const auto& link : passage.links) {
            if (helpers::link_target::role(workspace, link) == tolm_core::graph::LinkRole::NotALink) {
                out.push_back(helpers::link_target::link_bytes(passage, link));
            }
        }
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    return out;
}

std::vector<SemanticToken> encode_semantic_tokens(const std::vector<AbsoluteToken>& tokens) {
    std::vector<SemanticToken> out;
    out.reserve(tokens.size());
    for_each_encoded(tokens, {0}, [&](const SemanticToken& t) {
        out.push_back(t);
        return true;
    });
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
    const auto encoded = encode_semantic_tokens(
        convert_semantic_tokens(text->second, groups->second, {}, nullptr, plain_link_ranges(guard->workspace, *key),
                                guard->workspace.format_version()));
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

jsonrpc::Reply semantic_tokens_reply(state::StateLock& inner, const json& params,
                                     const std::function<bool()>& cancelled) {
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return jsonrpc::Reply(json(nullptr));
    // A snapshot of what the answer needs; the work runs without the lock.
    std::string text;
    std::vector<PassageTokenGroup> groups;
    std::vector<tolm_core::ByteRange> not_links;
    std::optional<std::int32_t> version;
    std::optional<tolm_core::workspace::FormatVersion> format_version;
    bool has_text = false;
    {
        auto guard = inner.read();
        auto found = guard->token_groups.find(*key);
        if (found == guard->token_groups.end()) return jsonrpc::Reply(json(nullptr));
        if (auto t = guard->open_documents.find(*key); t != guard->open_documents.end()) {
            has_text = true;
            text = t->second;
            groups = found->second;
            not_links = plain_link_ranges(guard->workspace, *key);
            format_version = guard->workspace.format_version();
        }
        if (auto v = guard->document_versions.find(*key); v != guard->document_versions.end()) version = v->second;
    }
    jsonrpc::JsonWriter out;
    out.begin_object();
    out.key("data");
    out.begin_array();
    if (has_text) {
        std::vector<std::size_t> group_starts;
        const auto tokens = convert_semantic_tokens(text, groups, cancelled, &group_starts, not_links, format_version);
        if (cancelled && cancelled()) return jsonrpc::Reply(jsonrpc::ResponseError::request_cancelled());
        out.reserve(tokens.size() * 5 * 3 + 64);
        std::size_t written = 0;
        bool stopped = false;
        for_each_encoded(tokens, group_starts, [&](const SemanticToken& t) {
            if (cancelled && ++written % kCancelCheck == 0 && cancelled()) {
                stopped = true;
                return false;
            }
            const std::uint32_t numbers[] = {t.delta_line, t.delta_start, t.length, t.token_type,
                                             t.token_modifiers_bitset};
            out.values(numbers, 5);
            return true;
        });
        if (stopped) return jsonrpc::Reply(jsonrpc::ResponseError::request_cancelled());
    }
    out.end_array();
    if (has_text && version) {
        out.key("resultId");
        out.value(std::string_view(std::to_string(*version)));
    }
    out.end_object();
    return jsonrpc::Reply(out.take());
}

}  // namespace tolm_server::handlers::semantic

namespace tolm_server::state {

json ServerState::semantic_tokens_full(const json& params) {
    return handlers::semantic::semantic_tokens_full(*inner, params);
}

}  // namespace tolm_server::state
