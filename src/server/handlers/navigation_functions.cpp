// The places of a function of the story's code, for the target under the
// cursor, references, highlights and rename.
#include "server/handlers/navigation.hpp"

namespace tolm_server::handlers::navigation {

std::optional<helpers::function_uses::Definition> function_definition(const state::ServerStateInner& state,
                                                                      std::string_view name) {
    const auto record = definition_record(state, {NavTarget::Kind::Function, std::string(name)});
    if (!record) return std::nullopt;
    const auto site = locate_definition_site(state, *record, SameFileRule::Strict);
    if (!site || site->text.substr(site->bytes.start, site->bytes.length()) != name) return std::nullopt;
    // The URI as the state holds it, which outlives the site.
    const auto held = state.open_documents.find(site->url.as_str());
    if (held == state.open_documents.end()) return std::nullopt;
    return helpers::function_uses::Definition{held->first, site->bytes.start};
}

std::vector<helpers::function_uses::FunctionUse> function_sites(const state::ServerStateInner& state,
                                                                std::string_view name,
                                                                const tolm_core::document::Document* only) {
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    const auto definition = function_definition(state, name);
    if (!plugin || !definition) return {};
    return helpers::function_uses::find(state, *plugin, name, *definition, only);
}

}  // namespace tolm_server::handlers::navigation
