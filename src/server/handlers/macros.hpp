#pragma once
// The six kinds a built-in macro is sorted into for its documentation, with
// each kind's label and explanatory note.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/plugin/format_plugin.hpp"

namespace tolm_server::handlers::macros {

enum class MacroHoverKind : std::uint8_t {
    Keyword = 0,
    ControlFlow = 1,
    Block = 2,
    Modifier = 3,
    Statement = 4,
    Identifier = 5,
};

// First rule that applies: a folding modifier; a name that does not start
// with a letter; a macro with a body; the control or navigation category; a
// macro-definition or variable-assignment macro; else a statement.
MacroHoverKind classify(std::string_view name, const tolm_formats::plugin::BuiltinMacro& macro,
                        const tolm_formats::plugin::FormatPlugin& plugin);

std::string_view hover_kind_label(MacroHoverKind kind);

// The note shown under the label; a block macro's note names its closing tag.
std::optional<std::string> hover_kind_note(MacroHoverKind kind, std::string_view name,
                                           const tolm_formats::plugin::FormatPlugin& plugin);

}  // namespace tolm_server::handlers::macros
