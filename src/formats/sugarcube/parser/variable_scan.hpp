#pragma once
// Story ($name) and temporary (_name) variable references in free text.
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::variable_scan {

// Reads the reference whose sigil is at `pos`: the name runs over letters,
// digits, '_' and '-', then "." segments of the same characters form the path.
// Returns the reference (spans relative to `text`) and the position after it.
// Throws std::out_of_range when `pos` is not inside `text`.
std::pair<ast::VarRef, std::size_t> scan_variable(std::string_view text, std::size_t pos, bool is_temporary);

// Every reference of a free text, spans shifted by `base`. "$$" is an escaped
// dollar, '_' after a letter, digit or '_' belongs to a word, and "//" and
// "/*" comments are skipped (an unclosed "/*" is only its two bytes).
std::vector<ast::VarRef> scan_inline_vars(std::string_view text, std::size_t base);

}  // namespace tolm_formats::sugarcube::parser::variable_scan
