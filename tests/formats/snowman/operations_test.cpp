// SnowmanPlugin's identity, special passages, labels and the tag under a cursor.
#include <gtest/gtest.h>

#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {
namespace {

using plugin::MacroAtPosition;
using tolm_core::passage::SpecialPassageBehaviorKind;

TEST(SnowmanOperations, IdentityAndLabels) {
    const SnowmanPlugin plugin;
    EXPECT_EQ(plugin.format(), tolm_core::passage::StoryFormat::Snowman);
    EXPECT_EQ(plugin.display_name(), "Snowman 2");
    EXPECT_EQ(plugin.format_macro_label("x"), "<%= x %>");
    EXPECT_EQ(plugin.format_macro_signature_label("f", "a, b"), "<%= f(a, b) %>");
    // An empty parameter list drops the parentheses as well, leaving the plain expression form.
    EXPECT_EQ(plugin.format_macro_signature_label("f", ""), "<%= f %>");
    // With the flag set, the name is taken as code that opens a brace: the second tag supplies the
    // matching "}", and the $2 tab stop sits between the two.
    EXPECT_EQ(plugin.build_macro_snippet("if (x) {", true), "<% if (x) { %>\n$2\n<% } %>");
    EXPECT_EQ(plugin.build_macro_snippet("x", false), "<%= x %>");
    // The "$$" prefix is dropped, so "$$gold" and "gold" both end up as a property of s.
    EXPECT_EQ(plugin.variable_assignment_snippet("$$gold", "0"), "<% s.gold = 0 %>");
    EXPECT_EQ(plugin.variable_assignment_snippet("gold", "1"), "<% s.gold = 1 %>");
    EXPECT_TRUE(plugin.supports_full_variable_tracking());
    EXPECT_FALSE(plugin.supports_close_tags());
    EXPECT_EQ(plugin.format_close_macro_label("x"), "");
    // Snowman has no close tags here, so even a tag that opens a brace yields no macro events, and
    // "[/" starts no close tag.
    EXPECT_TRUE(plugin.scan_line_for_macro_events("<% if (a) { %>", 0).empty());
    EXPECT_EQ(plugin.detect_close_tag_context("[/"), std::nullopt);
}

TEST(SnowmanOperations, SpecialPassages) {
    const SnowmanPlugin plugin;
    ASSERT_EQ(plugin.special_passages().size(), 4u);
    ASSERT_EQ(plugin.tag_matched_special_passages().size(), 2u);
    // No tags are given, so the name alone has to match.
    const auto script = plugin.classify_passage("Script", {});
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->behavior.kind, SpecialPassageBehaviorKind::Custom);
    EXPECT_TRUE(script->contributes_variables);
    // Name and tag both match a special passage here, and the tag wins: 110 is the footer tag's
    // order, 90 the one the name gives below.
    const auto footer = plugin.classify_passage("PassageHeader", {"footer"});
    ASSERT_TRUE(footer.has_value());
    EXPECT_EQ(footer->run_order, 110);
    // "FOOTER" is the author's own tag: the name decides.
    const auto by_name = plugin.classify_passage("PassageHeader", {"FOOTER"});
    ASSERT_TRUE(by_name.has_value());
    EXPECT_EQ(by_name->run_order, 90);
}

TEST(SnowmanOperations, FindMacroAtPosition) {
    const SnowmanPlugin plugin;
    struct Case {
        std::string text;
        std::size_t offset;
        std::optional<MacroAtPosition> expected;
    };
    // The expected values are the name, the tag's start and end, the name's start and end, and
    // whether the tag is unclosed. In "x <%= total" the tag starts at 2 and, with no "%>", runs to
    // the end of the text at 11; the name covers 6 to 11. All are byte offsets, so the two-byte
    // no-break space puts "go" at 4.
    const std::vector<Case> cases = {
        {"<%= total %>", 5, MacroAtPosition{"total", 0, 12, 4, 9, false}},
        // Both ends inclusive.
        {"<%= total %>", 12, MacroAtPosition{"total", 0, 12, 4, 9, false}},
        {"<%= total %>", 0, MacroAtPosition{"total", 0, 12, 4, 9, false}},
        // Only the first expression tag is looked at; code tags skip "<%=".
        {"<%= a %> <%= b %>", 12, std::nullopt},
        {"x <%= total", 8, MacroAtPosition{"total", 2, 11, 6, 11, true}},
        {"<%=   %>", 4, MacroAtPosition{"", 0, 8, 6, 6, false}},
        {"<% if (s.ok) { %>", 5, MacroAtPosition{"if", 0, 17, 3, 5, false}},
        // Only white space: "script", running six bytes past the name start.
        {"<%  %>", 3, MacroAtPosition{"script", 0, 6, 4, 10, false}},
        {"<%- x %>", 4, MacroAtPosition{"-", 0, 8, 2, 3, false}},
        {"<% a %> <% b", 10, MacroAtPosition{"b", 8, 12, 11, 12, true}},
        {"<% a %> x <% b %>", 8, std::nullopt},
        {"ab <% x %>", 1, std::nullopt},
        // "<%>" is not closed by its own "%".
        {"<%> more", 4, MacroAtPosition{">", 0, 8, 2, 3, true}},
        // A no-break space is white space.
        {"<%\u00A0go %>", 4, MacroAtPosition{"go", 0, 9, 4, 6, false}},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin.find_macro_at_position(c.text, c.offset), c.expected) << c.text << " @" << c.offset;
    }
}

// Looking for "%>" afresh from each of the 100000 openers would step over about 10 billion bytes
// in all. No time is asserted, so a quadratic search shows up as a very slow run rather than a
// failed check.
TEST(SnowmanOperations, ManyTagsBeforeTheCursorStayLinear) {
    const SnowmanPlugin plugin;
    // Every tag closes at the one "%>" far ahead, before the cursor.
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "<%";
    // The text after "%>" keeps the cursor off the tag's end, which would count as inside because
    // both ends are inclusive.
    text += "%> tail";
    EXPECT_EQ(plugin.find_macro_at_position(text, text.size()), std::nullopt);
}

}  // namespace
}  // namespace tolm_formats::snowman
