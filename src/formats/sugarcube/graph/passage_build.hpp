#pragma once
// Turns a classified SugarCube passage and its syntax tree into the
// workspace model's passage: blocks, links, variable operations, macro
// invocations, passage-name arguments and text assignments, all in passage
// offsets.
#include <cstdint>
#include <string_view>
#include <vector>

#include <span>

#include "core/passage.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/classifier.hpp"
#include "formats/sugarcube/registries/registry_populate.hpp"

namespace tolm_formats::sugarcube::graph::passage_build {

// `j` is the body's offset within the passage, `h` the passage base (file
// offset of the header line). `var_ops` are the passage's variable accesses
// as the registry reads them (`collect_passage_var_ops`); without them they
// are gathered here.
tolm_core::passage::Passage build_passage(const classifier::ClassifiedPassage& classified,
                                          const ast::PassageAst& tree, std::uint64_t j, std::uint64_t h,
                                          std::span<const registries::registry_populate::VarOpPair> var_ops);
tolm_core::passage::Passage build_passage(const classifier::ClassifiedPassage& classified,
                                          const ast::PassageAst& tree, std::uint64_t j, std::uint64_t h);

// One block per top-level node that has one; nested nodes give none.
std::vector<tolm_core::passage::Block> build_body_blocks(const ast::NodeList& nodes, std::uint64_t j);

void collect_macro_arg_refs(const ast::NodeList& nodes, std::vector<tolm_core::passage::MacroArgRef>& out,
                            std::uint64_t j);
void collect_macro_invocations(const ast::NodeList& nodes, std::vector<tolm_core::passage::MacroInvocation>& out,
                               std::uint64_t j);
// The string literals set macros, at any depth, give variables, each placed
// in passage offsets (`body` is the passage body the nodes were read from).
void collect_text_assignments(const ast::NodeList& nodes, std::string_view body,
                              std::vector<tolm_core::passage::TextAssignment>& out, std::uint64_t j);

}  // namespace tolm_formats::sugarcube::graph::passage_build
