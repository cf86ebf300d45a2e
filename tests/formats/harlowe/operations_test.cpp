// The plugin operations Harlowe answers itself, and a few it leaves to the
// interface's defaults.
#include <gtest/gtest.h>

#include "formats/harlowe/harlowe_plugin.hpp"

namespace tolm_formats::harlowe {
namespace {

using plugin::MacroAtPosition;

TEST(HarloweOperations, IdentityLabelsAndSnippets) {
    const HarlowePlugin plugin;
    EXPECT_EQ(plugin.format(), tolm_core::passage::StoryFormat::Harlowe);
    EXPECT_EQ(plugin.display_name(), "Harlowe 3");
    EXPECT_EQ(plugin.format_macro_label("print"), "(print:)");
    EXPECT_EQ(plugin.format_macro_signature_label("print", "$x"), "(print: $x)");
    EXPECT_EQ(plugin.format_macro_signature_label("print", ""), "(print:)");
    // With the flag set, the snippet gains a second tab stop on its own line and a closing
    // `(/if:)`; without it, only the call and its argument stop remain.
    EXPECT_EQ(plugin.build_macro_snippet("if", true), "(if: $1)\n$2\n(/if:)");
    EXPECT_EQ(plugin.build_macro_snippet("if", false), "(if: $1)");
    EXPECT_EQ(plugin.variable_assignment_snippet("$gold", "0"), "(set: $gold to 0)");
    // The name goes in as given: no "$" is added, so the caller must pass the sigil itself.
    EXPECT_EQ(plugin.variable_assignment_snippet("gold", "0"), "(set: gold to 0)");
    EXPECT_TRUE(plugin.supports_partial_variable_tracking());
    EXPECT_FALSE(plugin.supports_full_variable_tracking());
    EXPECT_FALSE(plugin.supports_close_tags());
    EXPECT_EQ(plugin.format_close_macro_label("if"), "");
    EXPECT_TRUE(plugin.variable_sigils().empty());
}

TEST(HarloweOperations, SpecialPassageTables) {
    const HarlowePlugin plugin;
    const auto named = plugin.special_passages();
    // A wrong count must stop the test here, since the lines below index the table and would read
    // past its end.
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].name, "PassageHeader");
    EXPECT_EQ(named[0].run_order, 91);
    EXPECT_EQ(named[1].name, "PassageFooter");
    const auto tagged = plugin.tag_matched_special_passages();
    ASSERT_EQ(tagged.size(), 3u);
    EXPECT_EQ(tagged[0].name, "startup");
    EXPECT_FALSE(tagged[0].participates_in_graph);
    for (const char* tag : {"startup", "header", "footer"}) {
        EXPECT_EQ(plugin.classify_tag(tag), plugin::SemanticTokenModifier::Async) << tag;
    }
    EXPECT_EQ(plugin.classify_tag("plain"), std::nullopt);
}

TEST(HarloweOperations, MacroAtPosition) {
    const HarlowePlugin plugin;
    // The numbers are the macro's start and end, then its name's start and end, ends exclusive:
    // ")" is byte 7, so the range ends at 8.
    EXPECT_EQ(plugin.find_macro_at_position("(if: $x)[Hi]", 5), (MacroAtPosition{"if", 0, 8, 1, 3, false}));
    EXPECT_EQ(plugin.find_macro_at_position("(if: $x)[Hi]", 9), std::nullopt);
    // The first ")" ends the lookup, and the earlier match wins.
    const std::string nested = "(set: $x to (a: 1))";
    // Byte 14 lies inside `(a: 1)`, yet `set` is reported. Its range ends at 18, just past the
    // inner ")" at 17, one byte short of the whole string.
    EXPECT_EQ(plugin.find_macro_at_position(nested, 14), (MacroAtPosition{"set", 0, 18, 1, 4, false}));
    const std::string open = "(set: $x to";
    // With no ")" the range runs to the end of the text and the last field turns true.
    EXPECT_EQ(plugin.find_macro_at_position(open, open.size()),
              (MacroAtPosition{"set", 0, open.size(), 1, 4, true}));
    // A position equal to the exclusive end, 7 here, still finds the macro.
    EXPECT_EQ(plugin.find_macro_at_position("ab (p:)", 7), (MacroAtPosition{"p", 3, 7, 4, 5, false}));
    EXPECT_EQ(plugin.find_macro_at_position("no macro", 2), std::nullopt);
}

TEST(HarloweOperations, RegistryKeepsHarlowe) {
    HarlowePlugin plugin;
    // Neither the file nor the passage was ever added, so both removals must cope with unknown
    // keys.
    plugin.remove_file_from_registries("file:///a.tw");
    plugin.remove_passage_from_registries("A");
    EXPECT_TRUE(plugin.builtin_macros().empty());
    EXPECT_EQ(plugin.find_macro("if"), nullptr);
}

}  // namespace
}  // namespace tolm_formats::harlowe
