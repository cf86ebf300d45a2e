#pragma once
// The ways of writing a built-in macro that completion offers, per macro.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tolm_formats::sugarcube::macros {

// One completion form; `snippet` is in the stored form of the snippet table
// (backslash-n for a line break, backslash-dollar for a literal dollar).
struct MacroCompletionForm {
    std::string_view label;
    std::string_view detail;
    std::string_view snippet;
    std::uint32_t index = 0;  // position within its macro's list
};

}  // namespace tolm_formats::sugarcube::macros

namespace tolm_formats::sugarcube::macros::completion_forms {

// The forms of a macro (45 catalogue macros and `css`); none for other names.
std::optional<std::span<const MacroCompletionForm>> macro_completion_forms(std::string_view name);

}  // namespace tolm_formats::sugarcube::macros::completion_forms
