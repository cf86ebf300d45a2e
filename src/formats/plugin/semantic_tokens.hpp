#pragma once
// The one semantic-token vocabulary: token types and modifiers with their
// positions in the legend announced to the editor.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolm_formats::plugin {

enum class SemanticTokenType : std::uint8_t {
    PassageHeader = 0,
    PassageName = 1,
    Link = 2,
    PassageRef = 3,
    SpecialPassageHeader = 4,
    SpecialPassage = 5,
    Tag = 6,
    Macro = 7,
    Function = 8,
    Variable = 9,
    Keyword = 10,
    Boolean = 11,
    Number = 12,
    String = 13,
    Comment = 14,
    Operator = 15,
    Prose = 16,
    InlineStyle = 17,
    TextFormat = 18,
    Namespace = 19,
    Property = 20,
    MacroDelimiter = 21,
    Heading = 22,
    HorizontalRule = 23,
    ListMarker = 24,
    Blockquote = 25,
    BlockquoteBlock = 26,
    Table = 27,
    CodeBlock = 28,
    InlineCode = 29,
};
inline constexpr std::size_t kSemanticTokenTypeCount = 30;

// The value is the bit number.
enum class SemanticTokenModifier : std::uint8_t {
    Definition = 0,
    Readonly = 1,
    Deprecated = 2,
    ControlFlow = 3,
    Static = 4,
    Async = 5,
    Modification = 6,
    BlockDepth1 = 7,
    BlockDepth2 = 8,
    BlockDepth3 = 9,
    BlockDepth4 = 10,
    BlockDepth5 = 11,
    BlockDepth6 = 12,
    Bold = 13,
    Underline = 14,
    Strikethrough = 15,
    Subscript = 16,
    Superscript = 17,
};
inline constexpr std::size_t kSemanticTokenModifierCount = 18;
// The stored byte of an absent modifier, one past the last value.
inline constexpr std::uint8_t kNoModifierByte = 18;

// Position of the type in the legend (differs from the value for 16 to 20).
std::uint32_t legend_index(SemanticTokenType type);
// 1 shifted left by the modifier's value.
std::uint32_t bit(SemanticTokenModifier modifier);

// The legend name ("passageHeader", "static").
std::string_view legend_name(SemanticTokenType type);
std::string_view legend_name(SemanticTokenModifier modifier);

// The token type names in legend order (thirty).
std::vector<std::string_view> token_type_legend();
// The modifier names in declared order (eighteen).
std::vector<std::string_view> token_modifier_legend();

}  // namespace tolm_formats::plugin
