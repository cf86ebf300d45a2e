#pragma once
// Links that a string of macro code holds as markup: SugarCube's <<print>>,
// <<=>> and <<->> wikify what they print, so "<<print '[[Cellar]]'>>" shows
// a link to Cellar and "<<print '<<include \"Cellar\">>'>>" includes it, and
// a string a <<set>> or <<run>> stores is printed so
// ("<<set $exit to '[[Cellar]]'>>", "<<set _go to '<<goto \"Cellar\">>'>>").
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::string_links {

// Appends the links, and the macro calls, of every string literal of the code of the <<print>>,
// <<=>>, <<->>, <<set>> and <<run>> calls of `nodes` (and of the macro
// bodies below them): the string's value read as a passage body, its link
// markup, its macros that name passages and the strings of its own
// macros' code in turn. Spans are those of `body`,
// where the string writes the markup; markup written with escapes reads as
// its value. A call is kept only where the string writes its name as is:
// a name written with escapes cannot be told where it stands.
void append_links(std::string_view body, const ast::NodeList& nodes, std::vector<ast::LinkInfo>& out,
                  std::vector<ast::StringCall>& calls);

}  // namespace tolm_formats::sugarcube::parser::string_links
