/*
 * Feeds what parsed passages contribute into the SugarCube registry and reads it back in the forms
 * the parse pipeline needs. Variable accesses are gathered from the tree without touching the
 * registry, then recorded, and the passage's definitions are registered after them. The reading
 * side tells which custom macros exist, now or by a given turn of one file's parse, and derives
 * diagnostics, a signature and counts. No state is kept here, so an answer reflects the registry
 * as it stands at the call.
 */
#include "formats/sugarcube/parse_pipeline_registry.hpp"

#include <functional>
#include <string>

#include "formats/sugarcube/macros/lookup.hpp"

namespace tolm_formats::sugarcube::parse_pipeline {

void remove_file_contributions(registries::SugarCubeRegistry& registry, std::string_view uri) {
    registry.remove_file(uri);
}

void remove_passage_contributions(registries::SugarCubeRegistry& registry, std::string_view name) {
    registry.remove_passage(name);
}

// Returns the gathered accesses as well, so a caller can use them without walking the tree again.
VarOps populate_passage_contributions(registries::SugarCubeRegistry& registry, const ast::PassageAst& tree,
                                      const classifier::ClassifiedPassage& passage, std::string_view uri,
                                      std::uint64_t j) {
    VarOps ops = passage_var_ops(tree, passage.body);
    record_passage_var_ops(registry, ops, passage, uri);
    register_passage_definitions(registry, tree, passage, uri, j);
    return ops;
}

VarOps passage_var_ops(const ast::PassageAst& tree, std::string_view body) {
    return registries::registry_populate::passage_var_ops(tree, body);
}

void record_passage_var_ops(registries::SugarCubeRegistry& registry, const VarOps& ops,
                            const classifier::ClassifiedPassage& passage, std::string_view uri) {
    registries::registry_populate::record_var_ops(registry, ops, passage, uri);
}

void register_passage_definitions(registries::SugarCubeRegistry& registry, const ast::PassageAst& tree,
                                  const classifier::ClassifiedPassage& passage, std::string_view uri,
                                  std::uint64_t j) {
    registries::registry_populate::register_passage_definitions(registry, tree, passage, uri, j);
}

lsp::token_builder::NameSet custom_macro_names(const registries::SugarCubeRegistry& registry) {
    lsp::token_builder::NameSet names;
    for (const auto& entry : registry.custom_macros.entries()) names.insert(entry.first);
    return names;
}

// True needs one definition that surely counts, false needs all of them ruled out, and none means
// a passage without a known turn could tip the answer.
std::optional<bool> custom_macro_registered_by(const registries::SugarCubeRegistry& registry, std::string_view uri,
                                               std::string_view name, ParseTurn at, const TurnOf& turn_of) {
    const auto& all = registry.custom_macros.all_definitions();
    auto definitions = all.find(std::string(name));
    if (definitions == all.end()) return false;
    bool unknown = false;
    for (const auto& definition : definitions->second) {
        // A definition in another file counts whatever its turn, and `turn_of` is asked only about
        // passages of this file.
        if (definition.file_uri != uri) return true;
        const auto turn = turn_of(definition.passage);
        if (!turn) {
            // Only remembered, not returned, because a later definition in the list may still
            // settle the answer as true.
            unknown = true;
        } else if (*turn <= at) {
            return true;
        }
    }
    if (unknown) return std::nullopt;
    return false;
}

std::optional<lsp::token_builder::NameSet> custom_macro_names_by(const registries::SugarCubeRegistry& registry,
                                                                 std::string_view uri, ParseTurn at,
                                                                 const TurnOf& turn_of) {
    lsp::token_builder::NameSet names;
    for (const auto& entry : registry.custom_macros.entries()) {
        const auto registered = custom_macro_registered_by(registry, uri, entry.first, at, turn_of);
        // One undecided name voids the whole set, so the caller never takes an incomplete set for
        // a full one.
        if (!registered) return std::nullopt;
        if (*registered) names.insert(entry.first);
    }
    return names;
}

std::vector<plugin::PassageDiagnosticGroup> unclosed_custom_calls(const registries::SugarCubeRegistry& registry,
                                                                  std::string_view uri) {
    std::vector<plugin::PassageDiagnosticGroup> out;
    auto it = registry.unclosed_calls.find(std::string(uri));
    if (it == registry.unclosed_calls.end()) return out;
    for (const auto& call : it->second) {
        const auto* macro = registry.custom_macros.find(call.name);
        // The macro is looked up now, not when the call was recorded, so a call is reported only
        // while its name belongs to a container.
        if (!macro || !macro->is_container) continue;
        // Only neighbouring calls share a group: reported calls in passages A, A, B, A give three
        // groups. A skipped call does not split one.
        if (out.empty() || out.back().passage_name != call.passage || out.back().base_offset != call.base) {
            out.push_back(plugin::PassageDiagnosticGroup{call.passage, {}, call.base});
        }
        out.back().diagnostics.push_back(lsp::token_builder::unclosed_diagnostic(call.name, call.start, call.end));
    }
    return out;
}

std::uint64_t cross_file_signature(const registries::SugarCubeRegistry& registry) {
    // Order-free: a sum of one hash per definition.
    std::uint64_t sum = 0;
    const std::hash<std::string> h;
    for (const auto& [name, macro] : registry.custom_macros.entries()) {
        // A container `foo` whose body links to `Bar` gives "foo\ncontainer\nlink Bar". Links and
        // calls keep their order within a macro, so reordering them changes the key.
        std::string key = name;
        key += macro.is_container ? "\ncontainer" : "\nleaf";
        for (const auto& link : macro.body_links) key += (link.include ? "\ninclude " : "\nlink ") + link.target;
        for (const auto& call : macro.body_calls) key += "\ncall " + call;
        // The sum wraps modulo 2^64, and the added 1 makes an entry count even when its hash is 0.
        // `std::hash` is only stable within one run, so signatures should not be stored.
        sum += h(key) * 0x9E3779B97F4A7C15ull + 1;
    }
    return sum;
}

RegistryCounts registry_counts(const registries::SugarCubeRegistry& registry) {
    // The sizes are matched to the fields by position, so their order must follow the struct's.
    return RegistryCounts{registry.variable_tree.path_index().size(), registry.custom_macros.entries().size(),
                          registry.functions.entries().size(), registry.templates.entries().size()};
}

}  // namespace tolm_formats::sugarcube::parse_pipeline
