/*
 * Tests how the format plugins decide from a passage's name and tags whether it is special, and
 * which token modifier a single tag gets. A table of name and tag combinations goes through
 * classification first, comparing category, behavior and layer row by row. The next test pins the
 * size and order of the definition tables and the lookup that goes by name alone, and the last one
 * covers tags by themselves. The tests share no state, as each builds the plugins it needs.
 */
#include <gtest/gtest.h>

#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/snowman/snowman_plugin.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"
#include "formats/twine_core.hpp"

namespace tolm_formats::plugin {
namespace {

using tolm_core::passage::SpecialPassageBehaviorKind;
using tolm_core::passage::SpecialPassageLayer;
using Cat = PassageCategory;

// One row of the classification table. The plugin pointer does not own its target, so the plugins
// must be declared before the table and outlive it.
struct Case {
    const char* what;
    const FormatPlugin* plugin;
    std::string name;
    TagList tags;
    std::optional<std::string> def_name;  // absent: not special
    // Behavior and layer are compared only when def_name is set; rows for ordinary passages carry
    // Startup and TwineCore merely to fill the aggregate.
    SpecialPassageBehaviorKind behavior;
    Cat category;
    SpecialPassageLayer layer;
};

// The rows fix the precedence: core names, then core tags, then format tags, then format names.
// StoryInit under SugarCube shows the last three: tagged "script" it is CoreByTag, tagged "widget"
// FormatByTag, and without tags FormatByName.
TEST(SpecialClassification, FourPassesInOrder) {
    const twine_core::TwineCorePlugin core;
    const sugarcube::SugarCubePlugin sugarcube;
    const harlowe::HarlowePlugin harlowe;
    const chapbook::ChapbookPlugin chapbook;
    using B = SpecialPassageBehaviorKind;
    using L = SpecialPassageLayer;
    const std::vector<Case> cases = {
        {"metadata by name, tags ignored", &core, "StoryData", {"script"}, "StoryData", B::Metadata,
         Cat::CoreMetadata, L::TwineCore},
        {"Start by name", &core, "Start", {}, "Start", B::Custom, Cat::CoreByName, L::TwineCore},
        {"legacy script by name", &core, "script", {}, "script", B::ScriptInjection, Cat::LegacyByName,
         L::LegacyCore},
        {"core tag, renamed", &core, "Foo", {"script"}, "Foo", B::ScriptInjection, Cat::CoreByTag, L::TwineCore},
        {"tags are case-sensitive", &core, "Foo", {"Script"}, std::nullopt, B::Startup, Cat::Ordinary,
         L::TwineCore},
        {"STYLE is an author's tag", &core, "Look", {"x", "STYLE", "style"}, "Look", B::StyleInjection,
         Cat::CoreByTag, L::TwineCore},
        {"names are case-sensitive", &core, "storydata", {}, std::nullopt, B::Startup, Cat::Ordinary, L::TwineCore},
        {"core plugin has no format tables", &core, "PassageHeader", {"header"}, std::nullopt, B::Startup,
         Cat::Ordinary, L::TwineCore},
        {"core tag before format name", &sugarcube, "StoryInit", {"script"}, "StoryInit", B::ScriptInjection,
         Cat::CoreByTag, L::TwineCore},
        {"format name", &sugarcube, "StoryInit", {}, "StoryInit", B::Startup, Cat::FormatByName, L::Format},
        {"format tag", &sugarcube, "Widgets", {"widget"}, "Widgets", B::Custom, Cat::FormatByTag, L::Format},
        {"format tag before format name", &sugarcube, "StoryInit", {"widget"}, "StoryInit", B::Custom,
         Cat::FormatByTag, L::Format},
        {"WIDGET is an author's tag", &sugarcube, "StoryInit", {"WIDGET"}, "StoryInit", B::Startup,
         Cat::FormatByName, L::Format},
        {"core tag wins over earlier format tag", &harlowe, "Top", {"header", "script"}, "Top", B::ScriptInjection,
         Cat::CoreByTag, L::TwineCore},
        {"passage tag order decides", &harlowe, "Top", {"footer", "header"}, "Top", B::ChromeInterceptor,
         Cat::FormatByTag, L::Format},
        {"format name beaten by format tag", &chapbook, "PassageHeader", {"footer"}, "PassageHeader", B::Chrome,
         Cat::FormatByTag, L::Format},
        {"ordinary", &harlowe, "Room", {"dark"}, std::nullopt, B::Startup, Cat::Ordinary, L::TwineCore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [def, category] = c.plugin->classify_passage_category(c.name, c.tags);
        EXPECT_EQ(category, c.category);
        // Both entry points must agree, and this runs before the early continue so that ordinary
        // rows are covered too.
        EXPECT_EQ(c.plugin->classify_passage(c.name, c.tags), def);
        // An assertion rather than an expectation, because the lines below dereference both
        // optionals once def is known to be set.
        ASSERT_EQ(def.has_value(), c.def_name.has_value());
        if (!def) continue;
        // A definition matched by tag carries the passage's own name, not the tag's: "Foo" tagged
        // "script" gives "Foo".
        EXPECT_EQ(def->name, *c.def_name);
        EXPECT_EQ(def->behavior.kind, c.behavior);
        EXPECT_EQ(def->layer, c.layer);
    }
    // The footer tag under Harlowe: the copy keeps the footer's other fields.
    const auto footer = harlowe.classify_passage("Bottom", {"footer"});
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->run_order, 110);
    EXPECT_TRUE(footer->matched_by_tag);
}

// The combined table is four runs laid end to end, of 6, 2, 13 and 2 entries, so they begin at
// indexes 0, 6, 8 and 21. The indexed checks look at the first entry of each run and at the last
// entries of the final two.
TEST(SpecialClassification, TablesAndNameChecks) {
    const twine_core::TwineCorePlugin core;
    const sugarcube::SugarCubePlugin sugarcube;
    EXPECT_EQ(core.all_name_matched_passages().size(), 8u);
    EXPECT_EQ(core.all_special_passages().size(), 8u);
    const auto all = sugarcube.all_special_passages();
    ASSERT_EQ(all.size(), 6u + 2u + 13u + 2u);
    EXPECT_EQ(all[0].name, "StoryTitle");
    EXPECT_EQ(all[6].name, "stylesheet");
    EXPECT_EQ(all[8].name, "StoryInit");
    EXPECT_EQ(all[20].name, "StoryInterface");
    EXPECT_EQ(all[21].name, "init");
    EXPECT_EQ(all[22].name, "widget");
    // The name-matched list is two shorter than the 23 entries above: the core's 8 plus the
    // format's 13.
    EXPECT_EQ(sugarcube.all_name_matched_passages().size(), 21u);

    EXPECT_TRUE(core.is_special_passage("style"));
    EXPECT_TRUE(core.is_special_passage("StoryTitle"));
    EXPECT_FALSE(core.is_special_passage("PassageHeader"));
    EXPECT_FALSE(core.is_special_passage("storytitle"));
    EXPECT_TRUE(sugarcube.is_special_passage("PassageHeader"));
    EXPECT_FALSE(sugarcube.is_special_passage("widget"));  // tag-matched only
}

// Core tags give Static under a format plugin as well, the format's own tags give Async, and
// anything else gives no modifier. Matching is exact in case and length, so "STYLESHEET" and
// "scripts" give none. The same tag can differ by plugin: "header" is none for the core but Async
// for Harlowe.
TEST(SpecialClassification, TagModifiers) {
    const twine_core::TwineCorePlugin core;
    const harlowe::HarlowePlugin harlowe;
    const snowman::SnowmanPlugin snowman;
    const sugarcube::SugarCubePlugin sugarcube;
    const std::optional<SemanticTokenModifier> none;
    const auto Static = std::optional(SemanticTokenModifier::Static);
    const auto Async = std::optional(SemanticTokenModifier::Async);
    EXPECT_EQ(core.classify_tag("STYLESHEET"), none);
    EXPECT_EQ(core.classify_tag("stylesheet"), Static);
    EXPECT_EQ(core.classify_tag("script"), Static);
    EXPECT_EQ(core.classify_tag("style"), Static);
    EXPECT_EQ(core.classify_tag("header"), none);
    EXPECT_EQ(core.classify_tag("scripts"), none);
    EXPECT_EQ(harlowe.classify_tag("startup"), Async);
    EXPECT_EQ(harlowe.classify_tag("Header"), none);
    EXPECT_EQ(harlowe.classify_tag("header"), Async);
    EXPECT_EQ(harlowe.classify_tag("script"), Static);
    EXPECT_EQ(harlowe.classify_tag("widget"), none);
    EXPECT_EQ(snowman.classify_tag("footer"), Async);
    EXPECT_EQ(sugarcube.classify_tag("widget"), Async);
    EXPECT_EQ(sugarcube.classify_tag("init"), Async);
}

}  // namespace
}  // namespace tolm_formats::plugin
