#pragma once
// The parser's view of the built-in macro catalogue: exact-name lookup of a
// record with its argument specifications and raw-body flag, and the name
// sets derived from it.
#include <string_view>

#if __has_include("formats/sugarcube/macros/lookup.hpp")
#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/macros/records.hpp"

namespace tolm_formats::sugarcube::parser::catalogue_access {

inline constexpr bool kCatalogueAvailable = true;
using BuiltinMacro = macros::BuiltinMacro;
using MacroArgSpec = macros::MacroArgSpec;
inline const BuiltinMacro* find_builtin(std::string_view name) { return macros::lookup::find_macro(name); }
inline macros::classifiers::NameSet inline_js_macro_names() { return macros::classifiers::inline_js_macro_names(); }
inline macros::classifiers::NameSet variable_assignment_macros() {
    return macros::classifiers::variable_assignment_macros();
}

}  // namespace tolm_formats::sugarcube::parser::catalogue_access
#else
// Until the catalogue is part of the build no name is a built-in.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

namespace tolm_formats::sugarcube::parser::catalogue_access {

inline constexpr bool kCatalogueAvailable = false;
struct MacroArgSpec {
    std::uint64_t position = 0;
    std::uint8_t kind = 0;
    bool is_passage = false;
    bool is_selector = false;
    bool is_variable_name = false;
};
struct BuiltinMacro {
    std::optional<std::span<const MacroArgSpec>> args{};
    bool raw_body = false;
};
inline const BuiltinMacro* find_builtin(std::string_view) { return nullptr; }
inline std::unordered_set<std::string> inline_js_macro_names() { return {}; }
inline std::unordered_set<std::string> variable_assignment_macros() { return {}; }

}  // namespace tolm_formats::sugarcube::parser::catalogue_access
#endif
