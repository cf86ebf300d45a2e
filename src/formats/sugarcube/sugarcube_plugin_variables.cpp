// SugarCubePlugin's variable reports: the workspace's variable tree, the
// variable references and temporary variables of one passage, with spans and
// lines turned into file positions from the current source texts, and the
// state-variable registry and shape map, which need no positions.
#include <iterator>

#include "formats/sugarcube/registries/var_extract.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {

namespace extract = registries::var_extract;

namespace {

template <typename Value>
std::unordered_map<std::string, Value> unordered(std::map<std::string, Value> sorted) {
    std::unordered_map<std::string, Value> out;
    out.reserve(sorted.size());
    for (auto& [name, value] : sorted) out.emplace(name, std::move(value));
    return out;
}

}  // namespace

std::unordered_map<std::string, types::PropertyMapEntry> SugarCubePlugin::build_shape_aware_property_map(
    const plugin::Workspace&) const {
    return unordered(extract::build_shape_aware_property_map_impl(registry_.variable_tree));
}

// No source text is read: the locations keep body-relative spans.
std::unordered_map<std::string, types::StateVariable> SugarCubePlugin::build_state_variable_registry(
    const plugin::Workspace&) const {
    return unordered(extract::build_state_variable_registry_impl(registry_.variable_tree, {}));
}

plugin::NameSet SugarCubePlugin::special_passage_seed_variables(const plugin::Workspace&) const {
    auto names = extract::seeded_variable_names(registry_.variable_tree);
    return plugin::NameSet(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

std::vector<types::VariableTreeNode> SugarCubePlugin::build_variable_tree(const plugin::SourceTextProvider& sources,
                                                                          const plugin::Workspace&) const {
    return registry_.variable_tree.build_tree(registry_.compute_passage_positions(sources));
}

std::vector<types::PassageVarRef> SugarCubePlugin::extract_passage_variable_refs(
    const plugin::SourceTextProvider& sources, const plugin::Workspace&, std::string_view passage_name) const {
    return extract::extract_passage_variable_refs_impl(
        registry_.variable_tree, passage_name, registry_.compute_passage_positions_for(sources, passage_name));
}

std::vector<types::PassageTempVarSummary> SugarCubePlugin::extract_passage_temp_variables(
    const plugin::SourceTextProvider& sources, const plugin::Workspace&, std::string_view passage_name) const {
    return extract::extract_passage_temp_variables_impl(
        registry_.variable_tree, passage_name, registry_.compute_passage_positions_for(sources, passage_name));
}

}  // namespace tolm_formats::sugarcube
