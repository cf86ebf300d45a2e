#pragma once
#include <string_view>

namespace tolm_formats::sugarcube::parser::predicates {

// Whether `name` is exactly (case-sensitive) one of SugarCube's assignment
// macros ("set", "capture").
bool is_assignment_macro(std::string_view name);

}  // namespace tolm_formats::sugarcube::parser::predicates
