// Chapbook body segmentation and the blocks made from it.
#include <gtest/gtest.h>

#include "formats/chapbook/chapbook_plugin.hpp"

namespace tolm_formats::chapbook {
namespace {

using tolm_core::ByteRange;
using tolm_core::passage::Block;
using tolm_core::passage::ErrorBlock;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;
using K = SegmentKind;

TEST(ChapbookSegments, Table) {
    struct Case {
        std::string body;
        std::vector<TemplateSegment> expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"plain", {{K::Text, 0, 5, 0, 0}}},
        {"a{{ b }}c", {{K::Text, 0, 1, 0, 0}, {K::Insert, 1, 8, 3, 6}, {K::Text, 8, 9, 0, 0}}},
        {"[javascript]x[/javascript]", {{K::Javascript, 0, 26, 12, 13}}},
        {"[modify]\na: 1\n[/modify]", {{K::Modify, 0, 23, 8, 14}}},
        // Nothing nests: "{{" and a second opener inside a block are code.
        {"[javascript]{{[javascript][/javascript]}}",
         {{K::Javascript, 0, 39, 12, 26}, {K::Text, 39, 41, 0, 0}}},
        // An unclosed opener runs to the end; later openers are not looked at.
        {"x [modify] {{ y }} [javascript]", {{K::Text, 0, 2, 0, 0}, {K::UnclosedModify, 2, 31, 0, 0}}},
        {"{{ open", {{K::UnclosedInsert, 0, 7, 0, 0}}},
        {"a[javascript]", {{K::Text, 0, 1, 0, 0}, {K::UnclosedJavascript, 1, 13, 0, 0}}},
        // Delimiters are exact and case-sensitive.
        {"[JavaScript]x[/JavaScript] [ modify ]", {{K::Text, 0, 37, 0, 0}}},
        {"{{}}{{}}", {{K::Insert, 0, 4, 2, 2}, {K::Insert, 4, 8, 6, 6}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChapbookPlugin::parse_template_segments(c.body), c.expected) << c.body;
    }
}

TEST(ChapbookSegments, ManyOpenersStayLinear) {
    // Thousands of inserts with no javascript or modify opener anywhere.
    std::string body;
    for (int i = 0; i < 20000; ++i) body += "{{x}} ";
    const auto segments = ChapbookPlugin::parse_template_segments(body);
    EXPECT_EQ(segments.size(), 40000u);
}

TEST(ChapbookBlocks, OnePerSegmentWithBase) {
    const std::string body = "Hi {{ name }}\n[javascript]go()[/javascript]  \n[modify]k: v[/modify] [modify]";
    const auto segments = ChapbookPlugin::parse_template_segments(body);
    // The line break and the lone space are only white space: no blocks.
    const std::vector<Block> expected = {
        TextBlock{"Hi ", {100, 103}},
        InsertBlock{" name ", {103, 113}},
        MacroBlock{"javascript", "go()", {114, 143}},
        MacroBlock{"modify", "k: v", {146, 167}},
        ErrorBlock{"[modify]", {168, 176}},
    };
    EXPECT_EQ(ChapbookPlugin::build_blocks(body, 100, segments), expected);
}

TEST(ChapbookBlocks, SegmentsThatDoNotFitAreSkipped) {
    const std::vector<TemplateSegment> foreign = {{K::Insert, 2, 50, 4, 48}, {K::Text, 0, 2, 0, 0}};
    const auto blocks = ChapbookPlugin::build_blocks("abcd", 0, foreign);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], Block(TextBlock{"ab", {0, 2}}));
}

}  // namespace
}  // namespace tolm_formats::chapbook
