/*
 * Checks how a passage's tags and optional definition decide whether it is a script, a stylesheet,
 * metadata or ordinary, how a raw body becomes one text block, and how header tags become tokens.
 * The definitions in the classification table are looked up by name in the core, legacy and
 * SugarCube lists, so the table depends on those names. For tag tokens the positions come from the
 * parsed header and the modifiers from the plugin, which is why two plugins are used.
 */
#include "formats/core_specials.hpp"

#include <gtest/gtest.h>

#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/sugarcube/special_passages.hpp"
#include "formats/twine_core.hpp"

namespace tolm_formats::core_specials {
namespace {

using tolm_core::passage::SpecialPassageDef;

// ADD_FAILURE is used because the ASSERT macros need a function that returns void. The test is
// marked as failed but goes on with an empty definition.
SpecialPassageDef find(const std::vector<SpecialPassageDef>& defs, std::string_view name) {
    for (const auto& d : defs) {
        if (d.name == name) return d;
    }
    ADD_FAILURE() << "no definition " << name;
    return {};
}

TEST(CoreSpecials, ClassifyCoreSpecial) {
    const auto core = tolm_core::passage::twine_core_special_passages();
    const auto legacy = tolm_core::passage::legacy_core_special_passages();
    const auto story_init = find(sugarcube::special_passages::name_matched_special_passages(), "StoryInit");
    using K = CoreSpecialKind;
    struct Case {
        std::vector<std::string> tags;
        std::optional<SpecialPassageDef> def;
        K kind;
    };
    // A script tag wins over a style tag whatever their order, and a special tag wins over the
    // definition. The tag "scripts" is not special by itself: it gives Script only together with
    // the legacy definition.
    const std::vector<Case> cases = {
        // Special tags are exact: "STYLE" and "Script" are an author's own.
        {{"STYLE", "Script"}, std::nullopt, K::Ordinary},
        {{"x", "Script", "style"}, std::nullopt, K::Stylesheet},
        {{"x", "script", "style"}, std::nullopt, K::Script},
        {{"stylesheet"}, story_init, K::Stylesheet},
        {{"scripts"}, find(legacy, "script"), K::Script},
        {{"scripts"}, std::nullopt, K::Ordinary},
        {{}, find(core, "StoryData"), K::Metadata},
        {{}, find(core, "Start"), K::Ordinary},
        {{}, story_init, K::Ordinary},
        {{}, std::nullopt, K::Ordinary},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_core_special(c.tags, c.def), c.kind);
}

TEST(CoreSpecials, RawBodyBlocks) {
    const auto blocks = raw_body_blocks("0123456789", 20);
    ASSERT_EQ(blocks.size(), 1u);
    const auto& text = std::get<tolm_core::passage::TextBlock>(blocks[0]);
    EXPECT_EQ(text.text, "0123456789");
    EXPECT_EQ(text.span, (tolm_core::ByteRange{20, 30}));
    // An empty body still gives one block, of length zero, so callers can rely on the first
    // element.
    const auto empty = raw_body_blocks("", 7);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(std::get<tolm_core::passage::TextBlock>(empty[0]).span.length(), 0u);
}

TEST(CoreSpecials, TagTokens) {
    const twine_core::TwineCorePlugin core;
    const harlowe::HarlowePlugin harlowe;
    const auto h = header::parse_twee_header("::A [b cd]", 40);
    const auto tokens = build_tag_tokens(*h, 40, core);
    ASSERT_EQ(tokens.size(), 2u);
    // Starts count from the header, not the file: the header is parsed at 40, yet "b" is at 5.
    EXPECT_EQ(tokens[0], (plugin::FormatToken{5, 1, plugin::SemanticTokenType::Tag, std::nullopt}));
    EXPECT_EQ(tokens[1], (plugin::FormatToken{7, 2, plugin::SemanticTokenType::Tag, std::nullopt}));

    // Modifiers come from the plugin; the name's own white space is measured.
    const auto h2 = header::parse_twee_header(":: Top  [script header] {}", 0);
    const auto t2 = build_tag_tokens(*h2, 0, harlowe);
    ASSERT_EQ(t2.size(), 2u);
    // Two spaces follow the name, so the bracket is at 8 and the first tag at 9.
    EXPECT_EQ(t2[0].start, 9u);
    EXPECT_EQ(t2[0].modifier, plugin::SemanticTokenModifier::Static);
    EXPECT_EQ(t2[1].start, 16u);
    EXPECT_EQ(t2[1].modifier, plugin::SemanticTokenModifier::Async);

    EXPECT_TRUE(build_tag_tokens(*header::parse_twee_header("::A", 0), 0, core).empty());
}

}  // namespace
}  // namespace tolm_formats::core_specials
