#pragma once
// Link markup that a string of macro code holds: SugarCube's <<print>>,
// <<=>> and <<->> wikify what they print, so "<<print '[[Cellar]]'>>" shows
// a link to Cellar, and a string a <<set>> or <<run>> stores is printed so
// ("<<set $exit to '[[Cellar]]'>>").
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::string_links {

// Appends the link markup of every string literal of the code of the
// <<print>>, <<=>>, <<->>, <<set>> and <<run>> calls of `nodes` (and of the
// macro bodies below them), read from the string's value as SugarCube's
// link lexer reads markup. Spans are those of `body`, where the string
// writes the markup; markup written with escapes reads as its value.
void append_links(std::string_view body, const ast::NodeList& nodes, std::vector<ast::LinkInfo>& out);

}  // namespace tolm_formats::sugarcube::parser::string_links
