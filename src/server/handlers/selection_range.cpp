/*
 * Answers a selection request by building, for each cursor position, a list of byte ranges from
 * innermost to outermost and nesting it into JSON. selection_chain offers candidates in that
 * order, link parts before passage parts, and Chain drops those that do not fit. The request
 * handler turns positions into byte offsets, supplies a fallback range when the list is empty, and
 * reads the cached document under the state's read lock.
 */
#include "server/handlers/selection_range.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::structure {

namespace {

using tolm_core::ByteRange;
using tolm_core::passage::Link;
using tolm_core::passage::Passage;
namespace extent = helpers::passage_extent;

// The ranges of one position, kept valid as they are added: each must hold
// the cursor and strictly hold the previous one; others are left out.
class Chain {
public:
    explicit Chain(std::size_t offset) : offset_(offset) {}
    void add(ByteRange r) {
        // Both ends count as holding the cursor, so a range that ends exactly at the offset is
        // kept.
        if (r.start > offset_ || offset_ > r.end) return;
        if (!ranges_.empty()) {
            const ByteRange& last = ranges_.back();
            // With {5, 9} last, {3, 8} is dropped because it ends too early and a second {5, 9}
            // because it adds nothing, while {3, 12} is kept.
            if (r.start > last.start || last.end > r.end || r == last) return;
        }
        ranges_.push_back(r);
    }
    std::vector<ByteRange> take() { return std::move(ranges_); }

private:
    std::size_t offset_;
    std::vector<ByteRange> ranges_;
};

// One character from `offset`, or nothing at a line end or the text's end.
ByteRange one_unit_at(std::string_view text, std::size_t offset) {
    if (offset >= text.size() || text[offset] == '\n' || text[offset] == '\r') return {offset, offset};
    // Rounding up keeps a multi-byte character whole: a two-byte character at offset 4 gives {4,
    // 6}.
    return {offset, tolm_core::text::ceil_char_boundary(text, offset + 1)};
}

// Walks from the outermost range inwards, so that each level can take the one built before it as
// its parent; the innermost is returned. An empty chain would give null.
json nest(const helpers::position::LineIndex& lines, const std::vector<ByteRange>& chain) {
    json out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        json level{{"range", helpers::position::to_json(lines.range(it->start, it->end))}};
        if (!out.is_null()) level["parent"] = std::move(out);
        out = std::move(level);
    }
    return out;
}

}  // namespace

std::vector<ByteRange> selection_chain(std::string_view text, const tolm_core::document::Document& document,
                                       std::size_t offset) {
    Chain chain(offset);
    bool link_done = false;
    for (const Passage& passage : document.passages) {
        for (const Link& link : passage.links) {
            const ByteRange whole = helpers::link_target::link_bytes(passage, link);
            if (!whole.contains(offset)) continue;
            // The target goes in before the whole link, since Chain accepts only growing ranges
            // and would refuse it afterwards.
            if (auto target = helpers::link_target::target_part(text, passage, link)) chain.add(*target);
            chain.add(whole);
            link_done = true;
            break;
        }
        // The inner break leaves only this passage's links; the flag ends the search at the first
        // link that holds the offset.
        if (link_done) break;
    }

    const auto extents = extent::passage_extents(text, document);
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const ByteRange whole = extents[i];
        // The last passage also holds the very end of the text.
        const bool last = i + 1 == extents.size();
        if (!(whole.contains(offset) || (last && offset == whole.end && whole.start <= offset))) continue;
        const std::size_t lf = text.find('\n', whole.start);
        // The search for the line break runs over the whole text, so it can land past this
        // passage; the cap keeps the body inside it. A passage without a line break gets an empty
        // body at its end.
        const std::size_t body_start = lf == std::string_view::npos ? whole.end : std::min(lf + 1, whole.end);
        // With the cursor in the header line, the body starts after the offset and Chain drops it:
        // for a passage {0, 8} with its body at 5, offset 2 leaves only {0, 8}.
        chain.add({body_start, whole.end});
        chain.add(whole);
        break;
    }
    return chain.take();
}

json selection_range(state::StateLock& inner, const json& params) {
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    auto guard = inner.read();
    const auto cached = helpers::feature_frame::cached_document(*guard, *key);
    if (!cached || !cached->document) return nullptr;
    auto positions = params.find("positions");
    if (positions == params.end() || !positions->is_array()) return nullptr;

    const std::string_view text = cached->text;
    const helpers::position::LineIndex lines(text);
    json::array_t out;
    for (const auto& requested : *positions) {
        // An unreadable position falls back to a default one instead of being skipped, so the
        // answer keeps one entry per requested position, in the same order.
        const auto at =
            helpers::feature_params::position_value(requested).value_or(helpers::feature_params::ProtocolPosition{});
        const std::size_t offset = helpers::position::position_to_byte_offset(text, at.line, at.character);
        auto chain = selection_chain(text, *cached->document, offset);
        // Outside every passage the chain is empty; one character, or an empty range at a line
        // end, stands in so that the entry is not null.
        if (chain.empty()) chain.push_back(one_unit_at(text, offset));
        out.push_back(nest(lines, chain));
    }
    return json(std::move(out));
}

}  // namespace tolm_server::handlers::structure

namespace tolm_server::state {

json ServerState::selection_range(const json& params) { return handlers::structure::selection_range(*inner, params); }

}  // namespace tolm_server::state
