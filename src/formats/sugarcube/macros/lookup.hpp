#pragma once
// Looking up built-in macros by exact name.
//
// MACRO_INDEX and DEPRECATED_MACROS are built once, on first use, under the
// one-time guard of a function-local static; afterwards every access is a
// read without a lock, and no lookup allocates.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "formats/sugarcube/macros/catalogue.hpp"
#include "formats/sugarcube/macros/records.hpp"

namespace tolm_formats::sugarcube::macros::lookup {

// Exact, case-sensitive name to record; holds all 73 records.
class MacroIndex {
public:
    using Map = std::unordered_map<std::string_view, const BuiltinMacro*>;
    const BuiltinMacro* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    std::size_t size() const { return map().size(); }
    const Map& map() const;
};

// Exact name of a deprecated macro to its deprecation text: the record's
// `deprecation_message`, else its description. Holds 9 entries.
class DeprecatedMacros {
public:
    using Map = std::unordered_map<std::string_view, std::string_view>;
    std::optional<std::string_view> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }
    std::size_t size() const { return map().size(); }
    const Map& map() const;
};

inline constexpr MacroIndex MACRO_INDEX{};
inline constexpr DeprecatedMacros DEPRECATED_MACROS{};

// The record named exactly `name` (no case folding, no trimming), or null.
const BuiltinMacro* find_macro(std::string_view name);

// Which argument of a call with `arg_count` arguments names the passage:
// 1 for the label-then-passage macros called with two or more arguments, 0
// for the other passage-argument macros, -1 for every other name.
std::int32_t get_passage_arg_index(std::string_view name, std::uint64_t arg_count);

}  // namespace tolm_formats::sugarcube::macros::lookup
