#include "server/handlers/rename.hpp"

#include "core/passage_name.hpp"
#include "formats/plugin/link_readback.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/navigation.hpp"

namespace tolm_server::handlers::editing {

namespace feature_params = helpers::feature_params;

json prepare_rename(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at) return nullptr;
    auto guard = inner.read();
    return navigation::rename_range_at_cursor(*guard, *key, at->line, at->character);
}

jsonrpc::Reply rename(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at || !params.contains("newName") || !params["newName"].is_string()) return json(nullptr);
    const auto& new_name = params["newName"].get_ref<const std::string&>();
    auto guard = inner.read();
    const auto& state = *guard;
    auto target = navigation::resolve_target_at_cursor(state, *key, at->line, at->character);
    if (!target || !navigation::definition_confirmed(*target, state)) return json(nullptr);
    if (target->kind == navigation::NavTarget::Kind::Passage) {
        auto why = tolm_core::passage_name::why_unwritable(new_name);
        if (const auto* plugin = state.format_registry.get(state.workspace.resolve_format()); !why && plugin) {
            why = tolm_formats::plugin::why_link_unreadable(*plugin, new_name, tolm_formats::plugin::kRenamedLinks);
        }
        if (why) {
            return jsonrpc::ResponseError::invalid_params("Cannot rename passage '" + target->name + "' to '" +
                                                          new_name + "': " + *why);
        }
    }
    auto edits = navigation::collect_rename_edits(*target, new_name, state, guard.generation());
    if (edits.empty()) return json(nullptr);
    json changes = json::object();
    for (auto& [uri, list] : edits) {
        json out = json::array();
        for (auto& edit : list) {
            out.push_back(json{{"range", helpers::position::to_json(edit.range)}, {"newText", std::move(edit.new_text)}});
        }
        changes[uri] = std::move(out);
    }
    return json{{"changes", std::move(changes)}};
}

}  // namespace tolm_server::handlers::editing

namespace tolm_server::state {

json ServerState::prepare_rename(const json& params) { return handlers::editing::prepare_rename(*inner, params); }
jsonrpc::Reply ServerState::rename(const json& params) { return handlers::editing::rename(*inner, params); }

}  // namespace tolm_server::state
