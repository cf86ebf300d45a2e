#pragma once
// Records about macros that the plugin interface hands out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolm_formats::plugin {

// An opening or closing block-macro tag found on one line.
struct MacroBlockEvent {
    std::string name;
    std::uint32_t line = 0;
    bool is_open = false;
    bool operator==(const MacroBlockEvent&) const = default;
};

enum class CustomMacroKind : std::uint8_t { Macro = 0, Widget = 1 };

// What is known of a user-defined macro.
struct CustomMacroDetail {
    std::string name;
    std::string passage;
    std::string file_uri;
    std::optional<std::string> args;
    std::optional<std::uint32_t> arg_count;
    CustomMacroKind kind = CustomMacroKind::Macro;
    bool is_container = false;
    bool operator==(const CustomMacroDetail&) const = default;
};

// Where a custom macro is defined.
struct CustomMacroSite {
    std::string passage;
    std::string file_uri;
    std::size_t offset = 0;
    bool operator==(const CustomMacroSite&) const = default;
};

// The macro (or template tag) under a position; byte offsets in the searched text.
struct MacroAtPosition {
    std::string name;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t name_start = 0;
    std::size_t name_end = 0;
    bool unclosed = false;
    bool operator==(const MacroAtPosition&) const = default;
};

}  // namespace tolm_formats::plugin
