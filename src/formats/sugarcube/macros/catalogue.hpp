#pragma once
// The table of SugarCube's 73 built-in macros, in catalogue order. The order
// is that of every list built by walking the table.
#include <array>
#include <cstddef>

#include "formats/sugarcube/macros/records.hpp"

namespace tolm_formats::sugarcube::macros {

inline constexpr std::size_t kBuiltinMacroCount = 73;

extern const std::array<BuiltinMacro, kBuiltinMacroCount> BUILTIN_MACROS;

}  // namespace tolm_formats::sugarcube::macros
