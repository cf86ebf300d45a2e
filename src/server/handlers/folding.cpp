/*
 * Builds the folding ranges of one cached document from two sources that are joined only at the
 * end. Passage regions come from the parsed document and are left out when there is none; macro
 * regions come from running the format plugin over the raw text, so they do not need a parse. Both
 * become FoldRegion values, passages first, and are then written as JSON. The text is a view into
 * the cached document, so the read guard stays held throughout.
 */
#include "server/handlers/folding.hpp"

#include <algorithm>

#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::structure {

namespace {

namespace extent = helpers::passage_extent;
using tolm_formats::plugin::MacroBlockEvent;

std::vector<FoldRegion> passage_regions(std::string_view text, const tolm_core::document::Document& document) {
    std::vector<FoldRegion> out;
    const helpers::position::LineIndex lines(text);
    const auto extents = extent::passage_extents(text, document);
    const bool open_last_line = !text.empty() && !helpers::position::ends_with_line_break(text);
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const std::uint32_t start_line = lines.position(extents[i].start).line;
        const std::uint32_t end_offset_line = lines.position(extents[i].end).line;
        // Skips a passage that starts and ends on one line. Past this test the end line is at
        // least 1, so the subtraction below cannot wrap around.
        if (start_line >= end_offset_line) continue;
        // A passage ends on the line before the next header; the last one of
        // a text without a final line feed ends on the text's last line.
        const bool runs_to_end = i + 1 == extents.size() && open_last_line;
        const std::uint32_t end_line = runs_to_end ? end_offset_line : end_offset_line - 1;
        out.push_back({start_line, end_line, document.passages[i].name});
    }
    return out;
}

json to_json(const FoldRegion& region) {
    json out(json::value_t::object);
    out["startLine"] = region.start_line;
    out["endLine"] = region.end_line;
    out["kind"] = "region";
    if (region.collapsed_text) out["collapsedText"] = *region.collapsed_text;
    return out;
}

}  // namespace

std::vector<FoldRegion> pair_macro_events(const std::vector<MacroBlockEvent>& events) {
    std::vector<FoldRegion> out;
    // Holds pointers into the caller's events, which stay valid because that vector is not changed
    // here.
    std::vector<const MacroBlockEvent*> open;
    for (const auto& event : events) {
        if (event.is_open) {
            open.push_back(&event);
            continue;
        }
        auto match =
            std::find_if(open.rbegin(), open.rend(), [&](const MacroBlockEvent* o) { return o->name == event.name; });
        if (match == open.rend()) continue;
        const std::uint32_t open_line = (*match)->line;
        // A reverse iterator's base lies one past its element, so stepping once first gives the
        // match itself and only that entry is removed. The line is read beforehand because the
        // erase invalidates match.
        open.erase(std::next(match).base());
        if (open_line + 1 < event.line) out.push_back({open_line, event.line, std::nullopt});
    }
    return out;
}

json folding_range(state::StateLock& inner, const json& params) {
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    auto guard = inner.read();
    const auto cached = helpers::feature_frame::cached_document(*guard, *key);
    if (!cached) return nullptr;
    const std::string_view text = cached->text;

    std::vector<FoldRegion> regions;
    if (cached->document) regions = passage_regions(text, *cached->document);
    if (const auto* plugin = guard->format_registry.get(guard->workspace.resolve_format())) {
        std::vector<MacroBlockEvent> events;
        const auto lines = extent::split_lines(text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Events are appended in line order with zero-based line numbers; the pairing depends
            // on an opening event coming before its close.
            auto found = plugin->scan_line_for_macro_events(lines[i], static_cast<std::uint32_t>(i));
            events.insert(events.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        auto macro_regions = pair_macro_events(events);
        regions.insert(regions.end(), macro_regions.begin(), macro_regions.end());
    }
    json::array_t out;
    out.reserve(regions.size());
    for (const auto& region : regions) out.push_back(to_json(region));
    return helpers::feature_frame::list_or_null(std::move(out));
}

}  // namespace tolm_server::handlers::structure

namespace tolm_server::state {

json ServerState::folding_range(const json& params) { return handlers::structure::folding_range(*inner, params); }

}  // namespace tolm_server::state
