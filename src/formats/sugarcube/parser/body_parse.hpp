#pragma once
// The parse of one SugarCube passage body into its syntax tree.
#include <string_view>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser {

// Script, stylesheet and story-data bodies give an empty tree. Story, widget
// and interface bodies are scanned, nested and searched for links and
// variable operations; interface bodies also for data-passage references,
// which follow the markup links. Offsets count from the body's first byte.
ast::PassageAst parse_passage_body(std::string_view body, ast::PassageBodyKind kind);

}  // namespace tolm_formats::sugarcube::parser
