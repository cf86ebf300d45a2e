/*
 * Checks the registry built by with_defaults(): which plugins it holds, in what order, and how
 * they are found by StoryFormat. Lookups hand out pointers to the very objects stored in plugins,
 * and null for a format that has none. The second test then drives each plugin through get_mut,
 * comparing its special-passage tables with expected sizes and first entries before parsing a
 * small file to see the tables take effect.
 */
#include "formats/plugin/format_registry.hpp"

#include <gtest/gtest.h>

namespace tolm_formats::plugin {
namespace {

TEST(FormatRegistry, FivePluginsInOrder) {
    FormatRegistry registry = FormatRegistry::with_defaults();
    const std::pair<StoryFormat, const char*> expected[] = {
        {StoryFormat::Core, "Twine Core"},   {StoryFormat::SugarCube, "SugarCube 2"},
        {StoryFormat::Harlowe, "Harlowe 3"}, {StoryFormat::Chapbook, "Chapbook"},
        {StoryFormat::Snowman, "Snowman 2"},
    };
    // Stops the test on a wrong count, since the loop below indexes plugins up to 4.
    ASSERT_EQ(registry.plugins.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const auto [format, name] = expected[i];
        const FormatPlugin* plugin = std::as_const(registry).get(format);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin, registry.plugins[i].get());
        EXPECT_EQ(plugin->format(), format);
        EXPECT_EQ(plugin->display_name(), name);
        EXPECT_EQ(registry.get_mut(format), registry.plugins[i].get());
    }
    // The value 9 belongs to no registered plugin, so both lookups must answer null rather than
    // use it as an index.
    EXPECT_EQ(std::as_const(registry).get(static_cast<StoryFormat>(9)), nullptr);
    EXPECT_EQ(registry.get_mut(static_cast<StoryFormat>(9)), nullptr);
}

TEST(FormatRegistry, FormatTablesReachClassification) {
    FormatRegistry registry = FormatRegistry::with_defaults();
    // The columns are format, entries matched by name, entries matched by tag, and the first entry
    // of each table. Core has empty tables, hence its null pointers.
    const std::tuple<StoryFormat, std::size_t, std::size_t, const char*, const char*> tables[] = {
        {StoryFormat::Core, 0, 0, nullptr, nullptr},
        {StoryFormat::SugarCube, 13, 2, "StoryInit", "init"},
        {StoryFormat::Harlowe, 2, 3, "PassageHeader", "startup"},
        {StoryFormat::Chapbook, 3, 2, "look", "header"},
        {StoryFormat::Snowman, 4, 2, "Script", "header"},
    };
    for (const auto& [format, names, tags, first_name, first_tag] : tables) {
        FormatPluginMut* plugin = registry.get_mut(format);
        const auto by_name = plugin->special_passages();
        const auto by_tag = plugin->tag_matched_special_passages();
        // These assertions also guard the front() calls below: a first entry is expected only
        // where the count is above zero.
        ASSERT_EQ(by_name.size(), names);
        ASSERT_EQ(by_tag.size(), tags);
        for (const auto& def : by_name) {
            EXPECT_FALSE(def.matched_by_tag);
            EXPECT_EQ(def.layer, tolm_core::passage::SpecialPassageLayer::Format);
        }
        for (const auto& def : by_tag) {
            EXPECT_TRUE(def.matched_by_tag);
            EXPECT_EQ(def.layer, tolm_core::passage::SpecialPassageLayer::Format);
        }
        if (first_name) EXPECT_EQ(by_name.front().name, first_name);
        if (first_tag) EXPECT_EQ(by_tag.front().name, first_tag);

        // Every plugin parses a file and classifies with its own tables.
        const ParseResult r = plugin->parse_mut("file:///a.tw", ":: PassageHeader\nTop [[Start]]\n");
        ASSERT_EQ(r.passages.size(), 1u);
        // The same passage must be special under the four formats with filled tables and ordinary
        // under Core.
        EXPECT_EQ(r.passages[0].is_special, format != StoryFormat::Core);
        // Nothing is checked after the removals; they only have to run for a file and a passage
        // the plugin has just parsed.
        plugin->remove_file_from_registries("file:///a.tw");
        plugin->remove_passage_from_registries("PassageHeader");
    }
    const auto sc = registry.get(StoryFormat::SugarCube)->special_passages();
    EXPECT_EQ(sc.back().name, "StoryInterface");
    EXPECT_TRUE(sc.front().scaffold);
    EXPECT_FALSE(registry.get(StoryFormat::SugarCube)->tag_matched_special_passages()[1].run_order);
}

}  // namespace
}  // namespace tolm_formats::plugin
