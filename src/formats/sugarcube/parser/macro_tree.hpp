#pragma once
// Nests the flat node list of a passage body: container and clause macros take
// the nodes up to their close tag as their body, unmatched close tags become
// parse errors, and text inside non-printing macros loses its prose flag.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::tree_builder {

// One open macro while the tree is built.
struct StackEntry {
    std::uint8_t closed = 0;
    ast::ByteSpan close_span;
    std::optional<ast::ByteSpan> close_name_span;
    std::uint8_t extends_to_close = 0;
    std::uint64_t full_end = 0;
    ast::AstNode::Macro node;
    ast::NodeList children;
    std::optional<ast::NodeList> closed_body;

    // The finished macro node of an entry.
    static ast::AstNode into_node_with_catalog(StackEntry entry);
};

// Whether a closing tag closes calls of the macro `folded_name`: every
// macro's but a child tag's that holds a clause (<<case>>, <<default>>),
// which ends at the next child tag or at its parent's closing tag;
// SugarCube reads «<</case>>» as a call of a macro that does not exist.
bool closed_by_tag(std::string_view folded_name);

// For «<<endname>>» without arguments, the folded name it may close: SugarCube
// accepts it in place of «<</name>>» wherever a macro of that name is open.
std::optional<std::string> end_tag_target(const ast::AstNode::Macro& macro);

// Consumes a flat list and returns the top-level nodes of the tree. Macros
// are nested at most ast::kMaxNestingDepth deep; deeper openers stay leaves.
ast::NodeList build_tree(ast::NodeList nodes);

// Clears the prose flag of text in the bodies of done, silent, silently and
// script (names compared lower-cased in ASCII), at any depth below them.
void propagate_prose_context(ast::NodeList& nodes);
// Clears the prose flag of every Text in `nodes` and in the macro bodies below.
void mark_non_prose(ast::NodeList& nodes);

}  // namespace tolm_formats::sugarcube::parser::tree_builder
