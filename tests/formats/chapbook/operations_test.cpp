// ChapbookPlugin's identity, special passages, labels and cursor queries.
#include <gtest/gtest.h>

#include "formats/chapbook/chapbook_plugin.hpp"

namespace tolm_formats::chapbook {
namespace {

using plugin::MacroAtPosition;
using plugin::MacroBlockEvent;
using tolm_core::passage::SpecialPassageBehaviorKind;

// The label and snippet strings checked here are compared whole, so spacing and line breaks count.
// An empty signature leaves no space behind the name: "2s" gives "[after 2s]", "" gives "[after]".
TEST(ChapbookOperations, IdentityAndLabels) {
    const ChapbookPlugin plugin;
    EXPECT_EQ(plugin.format(), tolm_core::passage::StoryFormat::Chapbook);
    EXPECT_EQ(plugin.display_name(), "Chapbook");
    EXPECT_EQ(plugin.format_macro_label("append"), "[append]");
    EXPECT_EQ(plugin.format_close_macro_label("append"), "[/append]");
    EXPECT_EQ(plugin.format_macro_signature_label("after", "2s"), "[after 2s]");
    EXPECT_EQ(plugin.format_macro_signature_label("after", ""), "[after]");
    // With the flag set, the snippet gets a second tab stop on a line of its own and a closing
    // tag; without it the snippet ends after the first stop.
    EXPECT_EQ(plugin.build_macro_snippet("align", true), "[align] $1\n$2\n[/align]");
    EXPECT_EQ(plugin.build_macro_snippet("align", false), "[align] $1");
    EXPECT_TRUE(plugin.supports_close_tags());
}

TEST(ChapbookOperations, SpecialPassages) {
    const ChapbookPlugin plugin;
    // Both sizes are pinned, so adding or removing a Chapbook special passage or tag means
    // changing these numbers too.
    ASSERT_EQ(plugin.special_passages().size(), 3u);
    ASSERT_EQ(plugin.tag_matched_special_passages().size(), 2u);
    // Tags compare exactly ("Header" is an author's own tag); a format tag
    // wins over a format name.
    EXPECT_FALSE(plugin.classify_passage("Top", {"Header"}).has_value());
    const auto header = plugin.classify_passage("Top", {"header"});
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->run_order, 90);
    EXPECT_EQ(header->behavior.kind, SpecialPassageBehaviorKind::Chrome);
    // The name PassageHeader is special by itself, but the footer tag decides: the run order is
    // 110, not the 90 of a header.
    const auto footer = plugin.classify_passage("PassageHeader", {"footer"});
    ASSERT_TRUE(footer.has_value());
    EXPECT_EQ(footer->run_order, 110);
    const auto look = plugin.classify_passage("look", {});
    ASSERT_TRUE(look.has_value());
    EXPECT_EQ(look->behavior.kind, SpecialPassageBehaviorKind::Custom);
    // Names compare exactly as tags do, so "look" is found and "Look" is an ordinary passage.
    EXPECT_FALSE(plugin.classify_passage("Look", {}).has_value());
}

TEST(ChapbookOperations, FindMacroAtPosition) {
    const ChapbookPlugin plugin;
    struct Case {
        std::string text;
        std::size_t offset;
        std::optional<MacroAtPosition> expected;
    };
    // The expected values are the name, the span with its brackets, the span behind the opening
    // bracket, and whether the closer is absent. All offsets count bytes, so "é" takes two. An
    // offset beyond the text acts like its end: 60 in "{total" gives the same as 6. For a brace
    // the cursor must stand behind it, as "{x" at 0 finds nothing, whereas a modifier tag also
    // counts at its "[".
    const std::vector<Case> cases = {
        // Both ends of a modifier tag count.
        {"x [javascript] y", 5, MacroAtPosition{"javascript", 2, 14, 3, 13, false}},
        {"x [javascript] y", 2, MacroAtPosition{"javascript", 2, 14, 3, 13, false}},
        {"x [javascript] y", 14, MacroAtPosition{"javascript", 2, 14, 3, 13, false}},
        {"[[Start]]", 4, MacroAtPosition{"Start", 1, 8, 2, 7, false}},
        // A closing tag is no modifier; with no brace, nothing.
        {"[/javascript]", 4, std::nullopt},
        // Inserts: the inner "{", the name after the white space.
        {"a {{ gold }} b", 6, MacroAtPosition{"gold", 3, 11, 4, 8, false}},
        {"{total", 6, MacroAtPosition{"total", 0, 6, 1, 6, true}},
        {"{total", 60, MacroAtPosition{"total", 0, 6, 1, 6, true}},
        {"{a} more", 6, std::nullopt},
        {"{a} {b} more", 8, std::nullopt},
        {"{a}", 3, MacroAtPosition{"a", 0, 3, 1, 2, false}},
        {"{  }", 2, MacroAtPosition{"  ", 0, 4, 1, 3, false}},
        {"{\u00A0é x}", 4, MacroAtPosition{"é", 0, 8, 1, 3, false}},
        {"no braces", 3, std::nullopt},
        {"{x", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin.find_macro_at_position(c.text, c.offset), c.expected) << c.text << " @" << c.offset;
    }
}

TEST(ChapbookOperations, MacroEventsOfALine) {
    const ChapbookPlugin plugin;
    // The number passed in comes back unchanged as the line of both events; true marks an opener
    // and false a closer.
    EXPECT_EQ(plugin.scan_line_for_macro_events("[insert] text [/insert]", 4),
              (std::vector<MacroBlockEvent>{{"insert", 4, true}, {"insert", 4, false}}));
    // Openers are listed before closers, not in text order: the closing modify tag stands first in
    // the line but comes last.
    EXPECT_EQ(plugin.scan_line_for_macro_events("[/modify] [modify] [javascript]", 1),
              (std::vector<MacroBlockEvent>{{"javascript", 1, true}, {"modify", 1, false}}));
    EXPECT_TRUE(plugin.scan_line_for_macro_events("[after 2s] [Insert]", 0).empty());
    EXPECT_EQ(plugin.scan_line_for_macro_events("[[append]]", 7),
              (std::vector<MacroBlockEvent>{{"append", 7, true}}));
}

TEST(ChapbookOperations, CloseTagContext) {
    const ChapbookPlugin plugin;
    // The result is the part of the name typed so far. Empty text means a closing tag may start
    // here, while nullopt means the cursor is in no such tag, so callers must tell the two apart.
    EXPECT_EQ(plugin.detect_close_tag_context("Some text [/ja"), "ja");
    EXPECT_EQ(plugin.detect_close_tag_context("[/"), "");
    EXPECT_EQ(plugin.detect_close_tag_context("[/ja x"), std::nullopt);
    EXPECT_EQ(plugin.detect_close_tag_context("text ["), "");
    EXPECT_EQ(plugin.detect_close_tag_context("[/caf\u00e9_2"), "caf\u00e9_2");
    // A byte that is not valid UTF-8 ends the context, while the two-byte letter in the case
    // before is part of a name.
    EXPECT_EQ(plugin.detect_close_tag_context("[/a\xff"), std::nullopt);
    EXPECT_EQ(plugin.detect_close_tag_context("plain"), std::nullopt);
}

}  // namespace
}  // namespace tolm_formats::chapbook
