#pragma once
// The parse pipeline's only contact with the workspace registry: removal of
// a file's or passage's earlier contributions, population from one parsed
// passage, and the custom-macro facts that tokens and diagnostics need.
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/classifier.hpp"
#include "formats/sugarcube/lsp/token_builder.hpp"
#include "formats/sugarcube/registries/registry_populate.hpp"
#include "formats/sugarcube/registries/sugarcube_registry.hpp"

namespace tolm_formats::sugarcube::parse_pipeline {

struct RegistryCounts {
    std::uint64_t vars = 0;
    std::uint64_t macros = 0;
    std::uint64_t functions = 0;
    std::uint64_t templates = 0;
};

void remove_file_contributions(registries::SugarCubeRegistry& registry, std::string_view uri);
void remove_passage_contributions(registries::SugarCubeRegistry& registry, std::string_view name);
// Records what one passage defines and accesses, and answers the accesses
// it recorded; `j` is the body's offset in its passage.
registries::registry_populate::PassageVarOps populate_passage_contributions(registries::SugarCubeRegistry& registry, const ast::PassageAst& tree,
                                   const classifier::ClassifiedPassage& passage, std::string_view uri,
                                   std::uint64_t j);
// The same in two steps, for a parse made apart from the registry: the
// passage's variable accesses, gathered on any thread, are recorded later,
// before what the passage defines is registered.
using VarOps = registries::registry_populate::PassageVarOps;
VarOps passage_var_ops(const ast::PassageAst& tree, std::string_view body);
void record_passage_var_ops(registries::SugarCubeRegistry& registry, const VarOps& ops,
                            const classifier::ClassifiedPassage& passage, std::string_view uri);
void register_passage_definitions(registries::SugarCubeRegistry& registry, const ast::PassageAst& tree,
                                  const classifier::ClassifiedPassage& passage, std::string_view uri,
                                  std::uint64_t j);

// Names of the registered custom macros.
lsp::token_builder::NameSet custom_macro_names(const registries::SugarCubeRegistry& registry);
// Where a passage comes in the parse of its file: passages are processed by
// their processing order, then in file order.
struct ParseTurn {
    std::uint8_t order = 0;
    std::size_t index = 0;
    auto operator<=>(const ParseTurn&) const = default;
};
// The turn of the passage of a file that bears a name; none when the file
// holds no passage or several of that name.
using TurnOf = std::function<std::optional<ParseTurn>(std::string_view passage)>;

// Whether the parse of the file `uri` has registered a definition of the
// custom macro `name` by the passage whose turn is `at` (its own definitions
// included): one in another file, or one of this file's passages whose turn
// is not after it. None when a defining passage's turn is unknown.
std::optional<bool> custom_macro_registered_by(const registries::SugarCubeRegistry& registry, std::string_view uri,
                                               std::string_view name, ParseTurn at, const TurnOf& turn_of);
// The names of the custom macros that parse has registered by then; none
// when a defining passage's turn is unknown.
std::optional<lsp::token_builder::NameSet> custom_macro_names_by(const registries::SugarCubeRegistry& registry,
                                                                 std::string_view uri, ParseTurn at,
                                                                 const TurnOf& turn_of);

// The "sc-unclosed" findings of the file's recorded calls of macros that the
// workspace now defines as containers, grouped by passage in recorded order.
std::vector<plugin::PassageDiagnosticGroup> unclosed_custom_calls(const registries::SugarCubeRegistry& registry,
                                                                  std::string_view uri);
// Changes whenever a definition that other files depend on changes: the
// custom macros' names, container flags and, for widgets, where their bodies lead.
std::uint64_t cross_file_signature(const registries::SugarCubeRegistry& registry);
RegistryCounts registry_counts(const registries::SugarCubeRegistry& registry);

}  // namespace tolm_formats::sugarcube::parse_pipeline
