#pragma once
// Fills the registry from one parsed, annotated passage: its variable
// accesses (with synthesized pairs for set, capture and for targets), its
// widgets, Macro.add macros, setup functions and templates.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/classifier.hpp"
#include "formats/sugarcube/registries/sugarcube_registry.hpp"

namespace tolm_formats::sugarcube::registries::registry_populate {

using variable_tree::VarAccessKind;

// One access to record, with the kind that replaces the op's own code.
struct VarOpPair {
    ast::AnalyzedVarOp op;
    std::optional<VarAccessKind> override_kind;
};

void populate_registries_from_unified_ast(SugarCubeRegistry& registry, const ast::PassageAst& ast,
                                          const classifier::ClassifiedPassage& passage, std::string_view file_uri,
                                          std::uint64_t base);

// A passage's variable accesses, in the order they are recorded, with the
// line index of its body that recording them reads.
struct PassageVarOps {
    std::vector<VarOpPair> ops;
    variable_tree::LineIndex lines;
};

// The two halves of `populate_registries_from_unified_ast`, for a parse on
// another thread that hands its passages to the registry later: the
// variable accesses of a passage and their recording; then the definitions.
PassageVarOps passage_var_ops(const ast::PassageAst& ast, std::string_view body);
void record_var_ops(SugarCubeRegistry& registry, const PassageVarOps& ops,
                    const classifier::ClassifiedPassage& passage, std::string_view file_uri);
void register_passage_definitions(SugarCubeRegistry& registry, const ast::PassageAst& ast,
                                  const classifier::ClassifiedPassage& passage, std::string_view file_uri,
                                  std::uint64_t base);

// The accesses of the nodes, at any depth, in source order.
void collect_var_ops_from_nodes(const ast::NodeList& nodes, std::vector<VarOpPair>& list);
// Every variable access of a passage: its script's, its nodes', then those
// of the setters its links run and of its elements' attribute code. The one reading of a passage's variables
// that the registry and the story model share.
std::vector<VarOpPair> collect_passage_var_ops(const ast::PassageAst& ast);
// Whether the access writes its variable.
bool is_write(const VarOpPair& pair);

void register_definitions_from_nodes(const ast::NodeList& nodes, std::string_view passage_name,
                                     std::string_view file_uri, std::uint64_t base,
                                     CustomMacroRegistry& custom_macros, FunctionRegistry& functions,
                                     TemplateRegistry& templates);

// Raises `max` to the highest N of any "_args[N]" or "$args[N]" in `text`.
void scan_for_args_index(std::string_view text, std::optional<std::uint64_t>& max);

// The access kind of a <<set>> operator.
VarAccessKind kind_for_operator(ast::AssignmentOperator op);

}  // namespace tolm_formats::sugarcube::registries::registry_populate

namespace tolm_formats::sugarcube::registries::extract_widget_arg_count {

// Raises `max` over the texts of a widget body node (text, print expression,
// macro arguments and bodies).
void scan_node(const ast::AstNode& node, std::optional<std::uint64_t>& max);

}  // namespace tolm_formats::sugarcube::registries::extract_widget_arg_count
