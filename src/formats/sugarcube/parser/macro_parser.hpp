#pragma once
// Reads one SugarCube macro tag: a print shorthand ("<<=" / "<<-"), a close
// tag ("<</name>>") or a macro call with what its name calls for (set
// assignment, for-loop variables, captured variable, widget name, classified
// arguments of built-in macros, the raw body of script).
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::macro_parser {

// `position` is just after "<<" on entry and is left just after the tag (after
// its ">>", after the close tag of a raw body, or at the end of the text).
// `base_offset` is the body offset of `text`'s first byte; `tag_start` is the
// index of the "<<". Never fails on the text itself; throws std::out_of_range
// when the positions do not lie inside `text`.
ast::AstNode parse_macro(std::string_view text, std::size_t& position, std::size_t base_offset,
                         std::size_t tag_start);

// Where the ">>" ends the tag whose arguments start at `from`: the index of
// the ">>" (or the end of the text) and the position after it. Strings,
// template literals, link markup on one line and closed comments are read
// whole, so a ">>" inside them ends nothing. As in SugarCube, a "<<" inside
// does not nest: the first ">>" outside them ends the tag.
std::pair<std::size_t, std::size_t> find_tag_end(std::string_view text, std::size_t from);

// The argument tokens of a macro's argument text (kinds are ArgTokenKind),
// spans shifted by `base`.
std::vector<ast::StructuredMacroArg> tokenize_macro_args(std::string_view args, std::size_t base);

}  // namespace tolm_formats::sugarcube::parser::macro_parser
