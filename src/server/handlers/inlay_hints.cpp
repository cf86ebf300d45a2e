#include "server/handlers/inlay_hints.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <span>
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

}  // namespace

std::string init_label(const tolm_core::analysis::VarNameSet& initialised) {
    if (initialised.empty()) return {};
    std::vector<std::string_view> names(initialised.begin(), initialised.end());
    std::sort(names.begin(), names.end());
    const std::size_t shown = std::min(names.size(), kShownNames);
    std::string label = fmt::format("// init: {}", fmt::join(std::span(names).first(shown), ", "));
    if (names.size() > shown) label += fmt::format(", … +{}", names.size() - shown);
    return label;
}

json inlay_hint(state::StateLock& inner, const json& params, bool shutting_down) {
    if (shutting_down) return nullptr;
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    auto guard = inner.read();
    const auto cached = helpers::feature_frame::cached_document(*guard, *key);
    if (!cached) return nullptr;
    const auto dataflow = helpers::story_dataflow::cached(guard);
    if (!cached->document) return nullptr;
    const std::string_view text = cached->text;
    const helpers::position::LineIndex lines(text);
    json::array_t hints;
    for (const auto& passage : cached->document->passages) {
        auto state = dataflow->flow.find(passage.name);
        if (state == dataflow->flow.end() || state->second.initialized_at_entry.empty()) continue;
        const auto at = lines.position(helpers::passage_extent::passage_start(text, passage));
        json hint(json::value_t::object);
        hint["position"] = helpers::position::to_json(helpers::position::Position{at.line, 0});
        hint["label"] = init_label(state->second.initialized_at_entry);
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
