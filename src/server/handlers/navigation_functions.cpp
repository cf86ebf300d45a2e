// The places of a function of the story's code, for the target under the
// cursor, references, highlights and rename.
#include "server/handlers/navigation.hpp"

namespace tolm_server::handlers::navigation {

std::vector<helpers::function_uses::FunctionUse> function_sites(const state::ServerStateInner& state,
                                                                std::string_view name,
                                                                const tolm_core::document::Document* only) {
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    if (!plugin) return {};
    const NavTarget target{NavTarget::Kind::Function, std::string(name)};
    const auto record = definition_record(state, target);
    if (!record) return {};
    const auto site = locate_definition_site(state, *record, SameFileRule::Strict);
    if (!site || site->text.substr(site->bytes.start, site->bytes.length()) != name) return {};
    return helpers::function_uses::find(state, *plugin, name, {site->url.as_str(), site->bytes.start}, only);
}

}  // namespace tolm_server::handlers::navigation
