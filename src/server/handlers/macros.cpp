/*
 * Sorts a built-in macro into one hover kind and turns that kind into the text shown for it. The
 * macro's name, body and category and the plugin's name sets go through a fixed run of tests where
 * the first match wins, so the order of the tests is part of the result. The kind then selects a
 * label and, for some kinds, a note. Nothing is kept between calls except one compiled pattern.
 */
#include "server/handlers/macros.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/text.hpp"
#include "formats/sugarcube/macros/records.hpp"

namespace tolm_server::handlers::macros {

namespace {

using tolm_formats::sugarcube::macros::MacroBodyKind;
using tolm_formats::sugarcube::macros::MacroCategory;

bool starts_with_letter(std::string_view name) {
    if (name.empty()) return false;
    const auto first = static_cast<unsigned char>(name.front());
    // A byte below 0x80 is a whole character, so it is settled here without the pattern: "="
    // (0x3D) lies in neither range and gives false.
    if (first < 0x80) return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    // Letters and letter numbers; the combining marks that Unicode also
    // counts as alphabetic never begin a macro name.
    static const re2::RE2 letter(R"(^[\p{L}\p{Nl}])");
    // Only the bytes of the first character reach the pattern, so the rest of the name cannot
    // affect the answer.
    auto decoded = tolm_core::text::decode_utf8(name, 0);
    return re2::RE2::PartialMatch(name.substr(0, decoded.length), letter);
}

}  // namespace

MacroHoverKind classify(std::string_view name, const tolm_formats::plugin::BuiltinMacro& macro,
                        const tolm_formats::plugin::FormatPlugin& plugin) {
    const std::string key(name);
    if (plugin.folding_modifier_names().contains(key)) return MacroHoverKind::Modifier;
    if (!starts_with_letter(name)) return MacroHoverKind::Keyword;
    // Tested before the category, so a control macro with a body is a Block; ControlFlow is left
    // for those without one.
    if (macro.body != MacroBodyKind::None) return MacroHoverKind::Block;
    if (macro.category == MacroCategory::Control || macro.category == MacroCategory::Navigation) {
        return MacroHoverKind::ControlFlow;
    }
    if (plugin.macro_definition_macros().contains(key)) return MacroHoverKind::Identifier;
    if (plugin.variable_assignment_macros().contains(key)) return MacroHoverKind::Identifier;
    return MacroHoverKind::Statement;
}

std::string_view hover_kind_label(MacroHoverKind kind) {
    switch (kind) {
        case MacroHoverKind::Keyword: return "Keyword macro";
        case MacroHoverKind::ControlFlow: return "Control-flow macro";
        case MacroHoverKind::Block: return "Block macro";
        case MacroHoverKind::Modifier: return "Modifier macro";
        case MacroHoverKind::Statement: return "Statement macro";
        case MacroHoverKind::Identifier: return "Identifier macro";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "Statement macro";
}

std::optional<std::string> hover_kind_note(MacroHoverKind kind, std::string_view name,
                                           const tolm_formats::plugin::FormatPlugin& plugin) {
    switch (kind) {
        case MacroHoverKind::ControlFlow: return std::string("Alters the execution flow of the story.");
        case MacroHoverKind::Block:
            return fmt::format("Opens a closeable body section. Close with `{}`.",
                               plugin.format_close_macro_label(name));
        case MacroHoverKind::Modifier: return std::string("Must appear inside a parent block macro.");
        case MacroHoverKind::Identifier: return std::string("Defines a new identifier accessible in the story.");
        case MacroHoverKind::Keyword:
        case MacroHoverKind::Statement: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tolm_server::handlers::macros
