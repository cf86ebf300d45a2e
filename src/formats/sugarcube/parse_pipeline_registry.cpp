#include "formats/sugarcube/parse_pipeline_registry.hpp"

#include <string>

#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/registries/registry_populate.hpp"

namespace tolm_formats::sugarcube::parse_pipeline {

void remove_file_contributions(registries::SugarCubeRegistry& registry, std::string_view uri) {
    registry.remove_file(uri);
}

void remove_passage_contributions(registries::SugarCubeRegistry& registry, std::string_view name) {
    registry.remove_passage(name);
}

void populate_passage_contributions(registries::SugarCubeRegistry& registry, const ast::PassageAst& tree,
                                    const classifier::ClassifiedPassage& passage, std::string_view uri,
                                    std::uint64_t j) {
    registries::registry_populate::populate_registries_from_unified_ast(registry, tree, passage, uri, j);
}

lsp::token_builder::NameSet custom_macro_names(const registries::SugarCubeRegistry& registry) {
    lsp::token_builder::NameSet names;
    for (const auto& entry : registry.custom_macros.entries()) names.insert(entry.first);
    return names;
}

lsp::token_builder::CustomMacroContainers custom_macro_containers(const registries::SugarCubeRegistry& registry) {
    lsp::token_builder::CustomMacroContainers out;
    for (const auto& [name, macro] : registry.custom_macros.entries()) out.emplace(name, macro.is_container);
    return out;
}

RegistryCounts registry_counts(const registries::SugarCubeRegistry& registry) {
    return RegistryCounts{registry.variable_tree.path_index().size(), registry.custom_macros.entries().size(),
                          registry.functions.entries().size(), registry.templates.entries().size()};
}

}  // namespace tolm_formats::sugarcube::parse_pipeline
