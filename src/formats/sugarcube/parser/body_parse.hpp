#pragma once
// The parse of one SugarCube passage body into its syntax tree.
#include <string_view>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser {

// Script, stylesheet and story-data bodies give an empty tree. Story, widget
// and interface bodies are scanned, nested and searched for links and
// variable operations. The passages their HTML elements name with
// data-passage follow the markup links: the interface body's references, and
// the links of the elements of story and widget bodies. Offsets count from
// the body's first byte.
ast::PassageAst parse_passage_body(std::string_view body, ast::PassageBodyKind kind);

}  // namespace tolm_formats::sugarcube::parser
