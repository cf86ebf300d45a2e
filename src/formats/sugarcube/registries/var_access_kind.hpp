#pragma once
// How one occurrence of a variable touches it.
#include <cstdint>
#include <optional>

namespace tolm_formats::sugarcube::registries::variable_tree {

enum class VarAccessKind : std::uint8_t {
    Read = 0,
    Write = 1,
    CompoundAssign = 2,  // +=, -=, *=, /=, %=
    Update = 3,          // ++, --
    Capture = 4,         // named by <<capture>>
    Unset = 5,           // named by <<unset>>
};

// Every kind but Read counts as a write.
constexpr bool is_write_kind(VarAccessKind kind) { return kind != VarAccessKind::Read; }

// The kind for a numeric code 0..5; none for any other code.
constexpr std::optional<VarAccessKind> var_access_kind_from_code(std::uint8_t code) {
    if (code > 5) return std::nullopt;
    return static_cast<VarAccessKind>(code);
}

}  // namespace tolm_formats::sugarcube::registries::variable_tree
