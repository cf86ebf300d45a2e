#include "formats/sugarcube/parse_pipeline_registry.hpp"

#include <string>

#include "formats/sugarcube/macros/lookup.hpp"

namespace tolm_formats::sugarcube::parse_pipeline {

void remove_file_contributions(registries::SugarCubeRegistry& registry, std::string_view uri) {
    registry.remove_file(uri);
}

void remove_passage_contributions(registries::SugarCubeRegistry& registry, std::string_view name) {
    registry.remove_passage(name);
}

void populate_passage_contributions(registries::SugarCubeRegistry&, const ast::PassageAst&,
                                    const classifier::ClassifiedPassage&, std::string_view, std::uint64_t) {
    // The registry records nothing yet.
}

lsp::token_builder::NameSet custom_macro_names(const registries::SugarCubeRegistry&) { return {}; }

lsp::token_builder::NameSet known_macro_names(const registries::SugarCubeRegistry& registry) {
    auto names = custom_macro_names(registry);
    for (const auto& entry : macros::lookup::MACRO_INDEX.map()) names.insert(std::string(entry.first));
    return names;
}

lsp::token_builder::CustomMacroContainers custom_macro_containers(const registries::SugarCubeRegistry&) {
    return {};
}

RegistryCounts registry_counts(const registries::SugarCubeRegistry&) { return {}; }

}  // namespace tolm_formats::sugarcube::parse_pipeline
