/*
 * Answers an inlay hint request by placing one label at the start of each requested passage header
 * whose entry set of variables is not empty. The work has two phases: under the read lock the
 * passages in range are collected as copied names and lines, and a pending dataflow is taken;
 * after the lock is released the dataflow is fetched and turned into labels. Nothing from the
 * cached document may be used in the second phase, which is why only the copies cross over.
 */
#include "server/handlers/inlay_hints.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/handlers/helpers/story_dataflow.hpp"

namespace tolm_server::handlers::semantic {

namespace {

constexpr std::size_t kShownNames = 5;
constexpr int kInlayHintKindType = 1;

// The header lines a hint may stand on: params.range's lines, a hint at
// character 0 of a line counting as inside when the range starts at or
// before it and ends at or after it. Without a readable range, every line.
struct LineSpan {
    // The defaults span every line, so a default-built value is how requested_lines says "no
    // usable range".
    std::uint32_t first = 0;
    std::uint32_t last = std::numeric_limits<std::uint32_t>::max();
    bool empty() const { return first > last; }
};

LineSpan requested_lines(const json& params) {
    if (!params.is_object()) return {};
    const auto range = params.find("range");
    if (range == params.end() || !range->is_object() || !range->contains("start") || !range->contains("end")) {
        return {};
    }
    const auto start = helpers::feature_params::position_value((*range)["start"]);
    const auto end = helpers::feature_params::position_value((*range)["end"]);
    if (!start || !end) return {};
    LineSpan span;
    span.last = end->line;
    if (start->character == 0) {
        span.first = start->line;
    } else if (start->line == std::numeric_limits<std::uint32_t>::max()) {
        // Adding 1 to the largest line number would wrap to 0 and select the file from its top;
        // first 1 with last 0 marks the span as empty instead.
        span.first = 1;
        span.last = 0;
    } else {
        span.first = start->line + 1;
    }
    return span;
}

// A passage whose header line lies in the requested lines.
struct Shown {
    // A copy, because it is read after the state lock is gone.
    std::string name;
    std::uint32_t line = 0;
};

}  // namespace

// The remainder is the set's full size less the names actually returned: seven variables give five
// names and "+2".
std::string init_label(const tolm_core::analysis::VariableFlow& flow,
                       tolm_core::analysis::VariableFlow::Set initialised) {
    const std::size_t count = tolm_core::analysis::VarSetStore::size(initialised);
    if (count == 0) return {};
    const auto names = flow.names(initialised, kShownNames);
    std::string label = fmt::format("// init: {}", fmt::join(names, ", "));
    if (count > names.size()) label += fmt::format(", … +{}", count - names.size());
    return label;
}

json inlay_hint(state::StateLock& inner, const json& params, bool shutting_down) {
    if (shutting_down) return nullptr;
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    const LineSpan lines = requested_lines(params);
    std::vector<Shown> shown;
    std::optional<helpers::story_dataflow::Pending> pending;
    {
        auto guard = inner.read();
        const auto cached = helpers::feature_frame::cached_document(*guard, *key);
        if (!cached || !cached->document) return nullptr;
        if (lines.empty()) return nullptr;
        const std::string_view text = cached->text;
        // Declared beside the pointer so that an index built here lives as long as `index` points
        // to it. It is filled only when no kept index exists.
        std::optional<helpers::position::LineIndex> made;
        const helpers::position::LineIndex* index = helpers::feature_frame::kept_line_index(*guard, *key);
        if (!index) index = &made.emplace(text);
        for (const auto& passage : cached->document->passages) {
            const auto line = index->position(helpers::passage_extent::passage_start(text, passage)).line;
            if (line >= lines.first && line <= lines.last) shown.push_back({passage.name, line});
        }
        if (shown.empty()) return nullptr;
        // Taken while the guard is held, and only once a passage is known to be in range; the
        // get() call comes after the guard's scope has closed.
        pending.emplace(guard);
    }
    const auto flow = pending->get();
    json::array_t hints;
    for (const auto& passage : shown) {
        const auto* state = flow->find(passage.name);
        // A passage the dataflow does not know, or one entered with no variable set, gets no hint,
        // so init_label is not asked for an empty label here.
        if (!state || !state->entry) continue;
        json hint(json::value_t::object);
        hint["position"] = helpers::position::to_json(helpers::position::Position{passage.line, 0});
        hint["label"] = init_label(*flow, state->entry);
        hint["kind"] = kInlayHintKindType;
        hint["paddingLeft"] = true;
        hint["paddingRight"] = true;
        hints.push_back(std::move(hint));
    }
    return helpers::feature_frame::list_or_null(std::move(hints));
}

}  // namespace tolm_server::handlers::semantic

namespace tolm_server::state {

json ServerState::inlay_hint(const json& params) {
    return handlers::semantic::inlay_hint(*inner, params, shutting_down.load());
}

}  // namespace tolm_server::state
