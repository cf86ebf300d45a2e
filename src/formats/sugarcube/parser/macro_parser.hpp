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

// Where the name of the macro tag whose "<<" stands at `open` ends, as
// SugarCube's macro pattern reads a name right after the "<<" (after the "/"
// of a close tag): "=" or "-", or a letter and the letters, digits, "_" and
// "-" after it. npos where no name follows there ("<< Back", "<<<",
// "<</ if>>"): SugarCube takes that "<<" as text.
std::size_t tag_name_end(std::string_view text, std::size_t open);

// Where the ">>" ends the tag whose arguments start at `from`, as SugarCube's
// macro pattern finds it: the index of the ">>" and the position after it,
// or the end of the text twice when no ">>" follows. A closed block comment,
// a line comment up to its line feed, a quoted or backquoted string and link
// or image markup on one line are read whole, so a ">>" inside ends nothing,
// where a ">>" still follows them; where none does, their first character is
// read alone. A "<<" inside does not nest, and a single ">" is text.
std::pair<std::size_t, std::size_t> find_tag_end(std::string_view text, std::size_t from);

// Where the last "<<" that opens a tag (a name follows it) stands among
// the arguments from `from` to `end`, the ">>" that `find_tag_end` found
// for them, read in the same units (a "<<" in a string, comment or link
// markup is none); npos where none does. SugarCube reads such a "<<" as
// part of the arguments; while a call is typed above a complete tag, it is
// that tag's.
std::size_t last_tag_open_in_arguments(std::string_view text, std::size_t from, std::size_t end);

// The argument tokens of a macro's argument text (kinds are ArgTokenKind),
// spans shifted by `base`.
std::vector<ast::StructuredMacroArg> tokenize_macro_args(std::string_view args, std::size_t base);

}  // namespace tolm_formats::sugarcube::parser::macro_parser
