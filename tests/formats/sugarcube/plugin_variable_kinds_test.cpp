// The plugin's passage-scoped variable kind and child queries over the
// variable tree that its own parse fills.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {
namespace {

using types::PropertyKind;
using Children = std::vector<std::pair<std::string, PropertyKind>>;

// Each fixture test parses a small two-passage story and then asks the plugin which kind a
// variable path has and which children it holds. Both answers come from state that parse_mut
// leaves in the plugin, so parsing has to come first, and removing the file under the same URI
// empties the answers again. The array test parses a story of its own, where the evidence for an
// array varies from variable to variable.
constexpr std::string_view kUri = "file:///p/story.tw";

// GoogleTest builds a new fixture for each test, so the test that removes the file cannot disturb
// the others.
class PluginVariableKinds : public ::testing::Test {
protected:
    void SetUp() override {
        plugin.parse_mut(kUri,
                         ":: Start\n<<set $player to {name: \"Ann\", stats: {hp: 1}}>><<set $bag to []>>"
                         "<<print $bag.length>><<set _pos to {x: 1, y: 2}>>\n\n"
                         ":: Other\n<<set _pos to 3>>\n");
    }
    SugarCubePlugin plugin;
};

TEST_F(PluginVariableKinds, KindsFollowTheChildren) {
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("$player", std::nullopt), PropertyKind::Object);
    // Story variables are shared by all passages: only Start writes $player, yet asking from Other
    // finds its name.
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("$player.name", "Other"), PropertyKind::Scalar);
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("$bag", "Start"), PropertyKind::Array);
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("$nobody", "Start"), std::nullopt);
    // Temporary variables belong to their passage.
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("_pos", "Start"), PropertyKind::Object);
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("_pos", "Other"), PropertyKind::Scalar);
    // Without a passage nothing says which _pos is meant, so the answer is nullopt although both
    // passages have one.
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("_pos", std::nullopt), std::nullopt);
}

// Whatever tells an array makes one in every view: an element read or
// written by its index, a literal's elements, push or pop.
TEST(PluginArrayKinds, AnIndexALiteralOrAnArrayMethodTellsAnArray) {
    SugarCubePlugin plugin;
    plugin.parse_mut(kUri,
                     ":: Start\n<<print $read[0]>><<set $written[2] to 1>><<set $lit to [\"a\", \"b\"]>>"
                     "<<run $pushed.push(1)>><<run $popped.pop()>><<set $items[0].qty to 2>>"
                     "<<set $plain to {a: 1}>><<print $plain.a>>\n");
    for (const char* name : {"$read", "$written", "$lit", "$pushed", "$popped", "$items"}) {
        EXPECT_EQ(plugin.variable_kind_at_path_for_passage(name, "Start"), PropertyKind::Array) << name;
    }
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("$plain", "Start"), PropertyKind::Object);
    // The index is the path segment 0. In $items[0].qty it makes $items an array, while the qty
    // below it makes the element itself an object.
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("$items.0", "Start"), PropertyKind::Object);
}

TEST_F(PluginVariableKinds, ChildrenInOrderWithTheirKinds) {
    EXPECT_EQ(plugin.variable_children_with_kind_for_passage("$player", "Start"),
              (Children{{"name", PropertyKind::Scalar}, {"stats", PropertyKind::Object}}));
    EXPECT_EQ(plugin.variable_children_with_kind_for_passage("_pos", "Start"),
              (Children{{"x", PropertyKind::Scalar}, {"y", PropertyKind::Scalar}}));
    // Other sets _pos to a number, so the x and y written in Start must not show up here.
    EXPECT_TRUE(plugin.variable_children_with_kind_for_passage("_pos", "Other").empty());
    EXPECT_TRUE(plugin.variable_children_with_kind_for_passage("unknown", "Start").empty());

    // This file was the only source of $player, so both queries must lose it.
    plugin.remove_file_from_registries(kUri);
    EXPECT_TRUE(plugin.variable_children_with_kind_for_passage("$player", "Start").empty());
    EXPECT_EQ(plugin.variable_kind_at_path_for_passage("$player", "Start"), std::nullopt);
}

}  // namespace
}  // namespace tolm_formats::sugarcube
