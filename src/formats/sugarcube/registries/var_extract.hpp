#pragma once
// Finished variable records for the editor: the state-variable registry, the
// references and temporary variables of one passage, the shape map.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sugarcube/registries/variable_tree.hpp"
#include "formats/types/variables.hpp"

namespace tolm_formats::sugarcube::registries::var_extract {

using variable_tree::NodeId;
using variable_tree::PassagePositionMap;
using variable_tree::VariableTree;

std::map<std::string, types::StateVariable> build_state_variable_registry_impl(const VariableTree& tree,
                                                                               const PassagePositionMap& positions);
// The names of the registry's variables that are set before play
// (`initialized_at_start`), found without gathering their locations.
std::vector<std::string> seeded_variable_names(const VariableTree& tree);
// Appends the locations of the node's accesses, then of its subtree in pre-order.
void collect_locations_from_arena_node(const VariableTree& tree, NodeId h, const PassagePositionMap& positions,
                                       std::vector<types::VarLocation>& writes,
                                       std::vector<types::VarLocation>& reads);

std::vector<types::PassageVarRef> extract_passage_variable_refs_impl(const VariableTree& tree,
                                                                     std::string_view passage,
                                                                     const PassagePositionMap& positions);
// Appends the passage's references on the node (named `text`) and its subtree.
void collect_refs_from_arena_node(const VariableTree& tree, NodeId h, std::string_view text,
                                  std::string_view passage, const PassagePositionMap& positions,
                                  std::vector<types::PassageVarRef>& list);

std::vector<types::PassageTempVarSummary> extract_passage_temp_variables_impl(const VariableTree& tree,
                                                                              std::string_view passage,
                                                                              const PassagePositionMap& positions);

std::map<std::string, types::PropertyMapEntry> build_shape_aware_property_map_impl(const VariableTree& tree);

}  // namespace tolm_formats::sugarcube::registries::var_extract
