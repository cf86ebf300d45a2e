/*
 * Turns passages into protocol symbols, either as the outline of one document or as the hits of a
 * name search across the workspace. Both requests read their parameters first and then hold the
 * state's read lock while they build the answer. Byte offsets from the passage model become editor
 * positions through a line index over the cached text, so a document whose text is not cached
 * yields nothing. The two share the choice of symbol kind but pick their ranges differently: the
 * outline gives the passage's extent with the name inside it, the search one short range.
 */
#include "server/handlers/symbols.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/text.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::semantic {

namespace {

using helpers::position::LineIndex;
using helpers::position::Position;
using helpers::position::Range;
using tolm_core::passage::Passage;
namespace extent = helpers::passage_extent;

constexpr int kSymbolModule = 2;
constexpr int kSymbolConstant = 14;

// Orders by line first; the characters decide within the same line.
bool before(const Position& a, const Position& b) {
    return a.line != b.line ? a.line < b.line : a.character < b.character;
}

// `inner` moved into `outer`: its start into the range, its end between
// that start and the range's end.
Range clamp_into(Range inner, const Range& outer) {
    // The start is settled first because the end is then measured against it. With an outer range
    // from (3,0) to (5,0), an inner one from (6,0) to (6,4) becomes the empty range at (5,0). The
    // protocol demands that a selection range lie inside the symbol's range.
    if (before(inner.start, outer.start)) inner.start = outer.start;
    if (before(outer.end, inner.start)) inner.start = outer.end;
    if (before(inner.end, inner.start)) inner.end = inner.start;
    if (before(outer.end, inner.end)) inner.end = outer.end;
    return inner;
}

// Unicode lower case, with a fast path for the common all-ASCII name.
std::string lower(std::string_view s) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass for ASCII.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? tolm_core::text::ascii_lowercase(s) : tolm_core::text::unicode_lowercase(s);
}

// The name range when the passage records one, else its header line.
Range workspace_symbol_range(const LineIndex& lines, const Passage& passage) {
    if (passage.name_span) {
        // The name span counts from the passage's base offset, so the base is added to both ends
        // to get offsets in the file.
        return lines.range(passage.base_offset + passage.name_span->start,
                           passage.base_offset + passage.name_span->end);
    }
    const auto header = extent::header_line(lines.text(), extent::passage_start(lines.text(), passage));
    return lines.range(header.start, header.end);
}

}  // namespace

int passage_symbol_kind(const Passage& passage) {
    // The comparison is exact and case-sensitive, so "storydata" is an ordinary passage here.
    return passage.name == "StoryTitle" || passage.name == "StoryData" ? kSymbolConstant : kSymbolModule;
}

json document_symbol_inner(const state::ServerStateInner& inner, const std::string& key) {
    const auto cached = helpers::feature_frame::cached_document(inner, key);
    if (!cached || !cached->document || cached->document->passages.empty()) return nullptr;
    const std::string_view text = cached->text;
    const auto* document = cached->document;
    const LineIndex lines(text);
    // One extent per passage, in the same order; the loop below pairs the two lists by index.
    const auto extents = extent::passage_extents(text, *document);
    json::array_t symbols;
    symbols.reserve(document->passages.size());
    for (std::size_t i = 0; i < document->passages.size(); ++i) {
        const Passage& passage = document->passages[i];
        const Range range = lines.range(extents[i].start, extents[i].end);
        // Clamped so that the selection stays inside the range even where the name's position
        // falls outside the extent.
        const Range selection = clamp_into(helpers::position::passage_name_range(lines, passage), range);
        json symbol(json::value_t::object);
        symbol["name"] = passage.name;
        symbol["kind"] = passage_symbol_kind(passage);
        symbol["range"] = helpers::position::to_json(range);
        symbol["selectionRange"] = helpers::position::to_json(selection);
        if (!passage.tags.empty()) symbol["detail"] = fmt::format("Tags: {}", fmt::join(passage.tags, ", "));
        symbols.push_back(std::move(symbol));
    }
    return json(std::move(symbols));
}

json document_symbol(state::StateLock& inner, const json& params) {
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    auto guard = inner.read();
    return document_symbol_inner(*guard, *key);
}

json symbol(state::StateLock& inner, const json& params) {
    // Stays empty when the query is missing or not a string, and an empty query matches every
    // passage.
    std::string query;
    if (params.is_object()) {
        if (auto q = params.find("query"); q != params.end() && q->is_string()) {
            // Folded once here by the same function the names go through below, so both sides of
            // the comparison agree.
            query = lower(q->get_ref<const std::string&>());
        }
    }
    auto guard = inner.read();
    json::array_t found;
    for (const auto& document : guard->workspace.documents()) {
        auto text_it = guard->open_documents.find(document.uri);
        // Without the text no byte offset can be turned into a position, so the document is passed
        // over.
        if (text_it == guard->open_documents.end()) continue;
        // Built on the first match only: most documents of a search have none.
        std::optional<LineIndex> lines;
        for (const Passage& passage : document.passages) {
            // The empty query is tested first, which spares folding the names when everything
            // matches anyway.
            if (!query.empty() && lower(passage.name).find(query) == std::string::npos) continue;
            if (!lines) lines.emplace(text_it->second);
            json location(json::value_t::object);
            location["uri"] = document.uri;
            location["range"] = helpers::position::to_json(workspace_symbol_range(*lines, passage));
            json symbol(json::value_t::object);
            symbol["name"] = passage.name;
            symbol["kind"] = passage_symbol_kind(passage);
            symbol["location"] = std::move(location);
            found.push_back(std::move(symbol));
        }
    }
    return helpers::feature_frame::list_or_null(std::move(found));
}

}  // namespace tolm_server::handlers::semantic

namespace tolm_server::state {

json ServerState::document_symbol(const json& params) { return handlers::semantic::document_symbol(*inner, params); }

json ServerState::symbol(const json& params) { return handlers::semantic::symbol(*inner, params); }

}  // namespace tolm_server::state
