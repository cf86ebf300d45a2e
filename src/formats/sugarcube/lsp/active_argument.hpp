#pragma once
// The argument of a macro call that a cursor stands in, as SugarCube splits
// the call's arguments.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolm_formats::sugarcube::lsp {

// `args` is the call's text after the macro's name (up to its ">>", or all
// of what is typed), `cursor` an offset into it. The arguments are the ones
// SugarCube's argument lexer reads, parted by blanks (a comma between them
// is an argument of its own); a string, backquoted expression or link markup
// is one argument whatever it holds. A cursor in the blanks before an
// argument is in that one, after the last in the next. A macro whose
// arguments SugarCube takes as one expression (`<<set>>`, `<<if>>`,
// `<<print>>` ...) has that one argument.
std::uint32_t active_argument(std::string_view name, std::string_view args, std::size_t cursor);

}  // namespace tolm_formats::sugarcube::lsp
