#include "server/handlers/helpers/region_update.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "core/text.hpp"
#include "server/handlers/helpers/model_update.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::helpers::region {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::helpers::region";

using tolm_core::passage::Passage;

std::size_t header_start(const Passage& p) { return p.base_offset + p.span.start; }

std::size_t count_named(std::span<const Passage> passages, std::string_view name) {
    return static_cast<std::size_t>(
        std::count_if(passages.begin(), passages.end(), [&](const Passage& p) { return p.name == name; }));
}

}  // namespace

TouchedPassages touched_passages(const tolm_core::document::Document& document, std::size_t edit_start,
                                 std::size_t edit_old_end, std::size_t old_size, std::ptrdiff_t shift) {
    const auto& passages = document.passages;
    TouchedPassages out;
    // A header line stays one while the edit leaves its line start and its
    // "::" alone: the edit starts two bytes past it or later.
    auto after_start = std::partition_point(passages.begin(), passages.end(), [&](const Passage& p) {
        return header_start(p) + 2 <= edit_start;
    });
    if (after_start != passages.begin()) {
        out.first = static_cast<std::size_t>(after_start - passages.begin()) - 1;
        out.start = header_start(passages[out.first]);
    }
    // A header line after the edit's end keeps the line feed before it.
    auto after_end = std::partition_point(after_start, passages.end(),
                                          [&](const Passage& p) { return header_start(p) <= edit_old_end; });
    out.count = static_cast<std::size_t>(after_end - passages.begin()) - out.first;
    out.old_end = after_end == passages.end() ? old_size : header_start(*after_end);
    out.new_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(out.old_end) + shift);
    return out;
}

bool reparse_touched_passages(state::ServerStateInner& inner, std::uint64_t generation, const tolm_core::uri::Url& uri,
                              std::int32_t version, std::size_t edit_start, std::size_t edit_old_end,
                              std::size_t edit_new_end, std::ptrdiff_t line_shift) {
    auto& ws = inner.workspace;
    const std::string& key = uri.as_str();
    if (!ws.indexed || parsing::is_script_file(uri)) return false;
    const auto format = ws.resolve_format();
    if (inner.var_strings.parsed_format != format) return false;
    const auto* document = ws.get_document(key);
    auto held = inner.open_documents.find(key);
    auto* plugin = inner.format_registry.get_mut(format);
    if (!document || document->format != format || held == inner.open_documents.end() || !plugin) return false;
    // A file left parsed under another reading of the story, one it did not
    // depend on when the reading changed, is parsed whole: its document then
    // records the reading its passages are read under.
    if (document->reading != plugin->story_reading()) return false;
    const std::string& text = held->second;
    const auto shift = static_cast<std::ptrdiff_t>(edit_new_end) - static_cast<std::ptrdiff_t>(edit_old_end);
    const std::size_t old_size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(text.size()) - shift);
    if (edit_start > edit_old_end || edit_old_end > old_size || edit_new_end > text.size()) return false;
    // A byte order mark counts only at the very start of the text: an edit
    // there may move it off the start or bring it back, which changes how the
    // first line reads, header or not, so the whole file is parsed again.
    if (edit_start < tolm_core::text::kByteOrderMark.size()) return false;

    const TouchedPassages touched = touched_passages(*document, edit_start, edit_old_end, old_size, shift);
    const std::span<const Passage> before(document->passages.data() + touched.first, touched.count);
    // Metadata passages change the story's metadata, and a name the file
    // holds outside the region shares the plugin's records with it.
    for (const auto& p : before) {
        if (p.is_metadata_passage() || ws.passage_count_named_in(key, p.name) != count_named(before, p.name)) {
            return false;
        }
    }

    std::optional<tolm_formats::plugin::ParseResult> parsed;
    try {
        parsed = plugin->parse_region_mut(
            key, text, {touched.start, touched.new_end, shift, before, document->passages, touched.first});
    } catch (...) {
        log::debug(kTarget, "parse of the touched passages of {} failed; parsing the whole file", key);
        return false;
    }
    if (!parsed) return false;
    // A header line the edit left alone can still stop being one (its name
    // gone): the text before the first header the part holds then belongs
    // to the passage before it, which only the whole file's parse gives.
    if (touched.first > 0 && (parsed->passages.empty() || header_start(parsed->passages.front()) != touched.start)) {
        return false;
    }
    for (const auto& p : parsed->passages) {
        if (p.is_metadata_passage() || ws.passage_count_named_in(key, p.name) != count_named(before, p.name)) {
            return false;
        }
    }
    log::debug(kTarget, "{}: parsed passages {}..{} again ({} now, bytes {}..{})", key, touched.first,
               touched.first + touched.count, parsed->passages.size(), touched.start, touched.new_end);
    tolm_formats::plugin::order_groups_by_offset(*parsed);
    model::RegionParse region;
    region.uri = key;
    region.version = version;
    region.first = touched.first;
    region.count = touched.count;
    region.start = touched.start;
    region.old_end = touched.old_end;
    region.shift = shift;
    // The region's lines: it starts and, unless it reaches the end of the
    // text, ends at a line start.
    if (const auto* lines = model::kept_lines(inner, key)) {
        region.first_line = lines->position(touched.start).line;
        if (touched.new_end < text.size()) {
            region.after_line = static_cast<std::uint32_t>(
                static_cast<std::ptrdiff_t>(lines->position(touched.new_end).line) - line_shift);
        }
        region.line_shift = line_shift;
    }
    region.result = std::move(*parsed);
    model::store_region(inner, generation, std::move(region));
    return true;
}

}  // namespace tolm_server::handlers::helpers::region
