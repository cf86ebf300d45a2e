#pragma once
// SugarCube's built-in global objects, global functions and the methods it
// adds to arrays, strings and numbers, with their hover texts.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <unordered_set>

#include "formats/sugarcube/macros/records.hpp"

namespace tolm_formats::sugarcube::macros::globals {

inline constexpr std::size_t kBuiltinGlobalCount = 23;

// The global object table, in order; only the first six objects list members.
extern const std::array<BuiltinGlobal, kBuiltinGlobalCount> BUILTIN_GLOBALS;

// The 23 names of the global object table, as a new set.
std::unordered_set<std::string> global_object_names();

// Markdown hover text of a global name (24 names, `$args` among them).
std::optional<std::string_view> global_hover_text(std::string_view name);

// The 20 global functions of the story engine.
bool is_builtin_function(std::string_view name);
std::optional<std::string_view> describe_builtin_function(std::string_view name);

// The 15 Array, String and Number methods with a description.
std::optional<std::string_view> describe_builtin_method(std::string_view name);

}  // namespace tolm_formats::sugarcube::macros::globals
