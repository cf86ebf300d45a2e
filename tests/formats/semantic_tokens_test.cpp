/*
 * Pins the order of the two semantic token legends and the numbers that follow from it: a type's
 * index in its legend and a modifier's bit in a mask. The first test walks the type values to tie
 * each one to its legend entry, then checks chosen indexes as literals. The second samples
 * modifiers the same way.
 */
#include "formats/plugin/semantic_tokens.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tolm_formats::plugin {
namespace {

TEST(SemanticTokenLegend, LegendIndexAgreesWithTheLegend) {
    const auto legend = token_type_legend();
    ASSERT_EQ(legend.size(), 30u);
    EXPECT_EQ(legend[16], "namespace");
    EXPECT_EQ(legend[17], "property");
    EXPECT_EQ(legend[18], "prose");
    EXPECT_EQ(legend.front(), "passageHeader");
    EXPECT_EQ(legend.back(), "inlineCode");
    // Catches two types sharing an index: 30 distinct positions in a legend of 30 leave no entry
    // without a type.
    std::set<std::uint32_t> positions;
    for (std::uint8_t v = 0; v < kSemanticTokenTypeCount; ++v) {
        const auto type = static_cast<SemanticTokenType>(v);
        EXPECT_EQ(legend[legend_index(type)], legend_name(type));
        positions.insert(legend_index(type));
    }
    EXPECT_EQ(positions.size(), 30u);

    // Literal indexes, because the loop above still passes when legend and index function are
    // reordered together.
    const std::pair<SemanticTokenType, std::uint32_t> cases[] = {
        {SemanticTokenType::Prose, 18},     {SemanticTokenType::InlineStyle, 19},
        {SemanticTokenType::TextFormat, 20}, {SemanticTokenType::Namespace, 16},
        {SemanticTokenType::Property, 17},  {SemanticTokenType::InlineCode, 29},
        {SemanticTokenType::Operator, 15},  {SemanticTokenType::MacroDelimiter, 21},
    };
    for (const auto& [type, index] : cases) EXPECT_EQ(legend_index(type), index) << legend_name(type);
}

TEST(SemanticTokenLegend, ModifiersAndBits) {
    const auto legend = token_modifier_legend();
    ASSERT_EQ(legend.size(), 18u);
    EXPECT_EQ(legend[4], "static");
    EXPECT_EQ(legend[5], "async");
    EXPECT_EQ(legend[17], "superscript");
    EXPECT_EQ(bit(SemanticTokenModifier::Definition), 1u);
    // Static is legend entry 4, so its bit is 1 << 4 = 16; Superscript, entry 17, gives 1 << 17 =
    // 131072.
    EXPECT_EQ(bit(SemanticTokenModifier::Static), 16u);
    EXPECT_EQ(bit(SemanticTokenModifier::Superscript), 131072u);
    EXPECT_EQ(legend_name(SemanticTokenModifier::ControlFlow), "controlFlow");
    EXPECT_EQ(kNoModifierByte, kSemanticTokenModifierCount);
}

}  // namespace
}  // namespace tolm_formats::plugin
