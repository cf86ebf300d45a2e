#pragma once
// The parser's view of the built-in macro catalogue: exact-name lookup of a
// record with its argument specifications and raw-body flag, and the name
// sets derived from it.
#include <string_view>

#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/macros/records.hpp"

namespace tolm_formats::sugarcube::parser::catalogue_access {

using BuiltinMacro = macros::BuiltinMacro;
using MacroArgSpec = macros::MacroArgSpec;
inline const BuiltinMacro* find_builtin(std::string_view name) { return macros::lookup::find_macro(name); }
inline macros::classifiers::NameSet inline_js_macro_names() { return macros::classifiers::inline_js_macro_names(); }
inline macros::classifiers::NameSet variable_assignment_macros() {
    return macros::classifiers::variable_assignment_macros();
}

}  // namespace tolm_formats::sugarcube::parser::catalogue_access
