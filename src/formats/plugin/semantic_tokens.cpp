/*
 * Maps semantic token types and modifiers to the names and numbers of the editor's legend. Two
 * tables indexed by a type's enum value hold its name and its legend position, and
 * token_type_legend joins them, so that slot legend_index(t) of the list holds legend_name(t).
 * Modifiers need no position table: a modifier's value is both its list position and its bit
 * number.
 */
#include "formats/plugin/semantic_tokens.hpp"

#include <array>

namespace tolm_formats::plugin {

namespace {

// Indexed by enum value, not legend position. An entry left out at the end still compiles and
// reads as an empty name.
constexpr std::array<std::string_view, kSemanticTokenTypeCount> kTypeNames = {
    "passageHeader", "passageName", "link",      "passageRef",   "specialPassageHeader",
    "specialPassage", "tag",        "macro",     "function",     "variable",
    "keyword",       "boolean",     "number",    "string",       "comment",
    "operator",      "prose",       "inlineStyle", "textFormat", "namespace",
    "property",      "macroDelimiter", "heading", "horizontalRule", "listMarker",
    "blockquote",    "blockquoteBlock", "table", "codeBlock",    "inlineCode",
};

// Legend position of each type value; namespace and property come before
// prose, inlineStyle and textFormat.
constexpr std::array<std::uint32_t, kSemanticTokenTypeCount> kLegendIndex = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 18, 19, 20, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28, 29,
};

constexpr std::array<std::string_view, kSemanticTokenModifierCount> kModifierNames = {
    "definition",  "readonly",    "deprecated",  "controlFlow", "static",      "async",
    "modification", "blockDepth1", "blockDepth2", "blockDepth3", "blockDepth4", "blockDepth5",
    "blockDepth6", "bold",        "underline",   "strikethrough", "subscript", "superscript",
};

}  // namespace

std::uint32_t legend_index(SemanticTokenType type) { return kLegendIndex[static_cast<std::size_t>(type)]; }

// Superscript, value 17, gives 0x20000.
std::uint32_t bit(SemanticTokenModifier modifier) { return 1U << static_cast<std::uint32_t>(modifier); }

std::string_view legend_name(SemanticTokenType type) { return kTypeNames[static_cast<std::size_t>(type)]; }

std::string_view legend_name(SemanticTokenModifier modifier) {
    return kModifierNames[static_cast<std::size_t>(modifier)];
}

std::vector<std::string_view> token_type_legend() {
    std::vector<std::string_view> legend(kSemanticTokenTypeCount);
    for (std::size_t value = 0; value < kSemanticTokenTypeCount; ++value) {
        // "prose", value 16, lands in slot 18 and "namespace", value 19, in slot 16. No slot stays
        // empty because kLegendIndex holds each of 0 to 29 once.
        legend[kLegendIndex[value]] = kTypeNames[value];
    }
    return legend;
}

std::vector<std::string_view> token_modifier_legend() {
    return {kModifierNames.begin(), kModifierNames.end()};
}

}  // namespace tolm_formats::plugin
