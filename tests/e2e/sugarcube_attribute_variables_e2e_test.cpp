// The variable views over the real binary ("tolm/variableFlow", hover,
// document highlight, inlay hints, semantic tokens, completion) read the
// attributes of HTML elements as SugarCube runs them: it reads a start tag
// whole and never wikifies its attribute values, evaluates only attribute
// directives ("@name", "sc-eval:name"), and runs data-setter on a click of
// an element that links to a passage.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using namespace tolm_test;

namespace {

const std::string kStory = story_data("2.37.3", "SugarCube", "D674C58C-DEFA-4F70-B7A2-27742230C0AB") +
    ":: Start\n"
    "<span title=\"Gold: $plain\">g</span> <img alt=\"$alt\" src=\"x.png\">\n"
    "<span data-setter=\"$spanSet to 1\">s</span> <a data-setter=\"$bareSet to 1\">a</a>\n"
    "<video data-passage=\"Clip\" data-setter=\"$videoSet to 1\"></video>\n"
    "<a data-passage=\"Hall\" @data-setter=\"$refused to 1\">r</a>\n"
    "<span @title=\"'Gold: ' + $gold\">t</span> <b sc-eval:title=\"$lamp = true\">l</b>\n"
    "<a data-passage=\"Hall\" data-setter=\"$door to 'open'\">Open</a>\n\n"
    ":: Hall\n"
    "$door $gold\n\n"
    ":: Clip [Twine.video]\n"
    "clip.mp4\n";

// The `$name`s SugarCube neither reads nor writes: each is only text of an
// attribute value.
const std::vector<std::string> kUnread = {"$plain", "$alt", "$spanSet", "$bareSet", "$videoSet", "$refused"};

constexpr int kVariable = 9;  // "variable" in the legend
constexpr int kProse = 18;
constexpr int kDefinition = 1;  // the "definition" modifier bit

}  // namespace

TEST(SugarCubeAttributeVariablesE2E, AttributeValuesSugarCubeNeverRunsHoldNoVariable) {
    OneFileStory story(kStory);
    for (const auto& name : kUnread) {
        EXPECT_FALSE(story.flow().variable(name)) << name;
        EXPECT_EQ(story.hover(name), "**" + name + "** `story`\n\nNever written\nRead in 0 location(s)") << name;
    }
    // The value is prose, like the rest of the tag.
    for (const char* needle : {"$plain", "$spanSet"}) {
        EXPECT_EQ(story.token_types(needle), std::vector<int>{kProse}) << needle;
    }
    // Completion offers only the variables the story uses, and none in a
    // value that holds no code.
    const std::set<std::string> offered = story.completions("$door $gold");
    EXPECT_TRUE(offered.count("$gold"));
    for (const auto& name : kUnread) EXPECT_FALSE(offered.count(name)) << name;
    EXPECT_FALSE(story.completions("$plain").count("$gold"));
    EXPECT_TRUE(story.completions("$gold").count("$gold"));
}

TEST(SugarCubeAttributeVariablesE2E, DirectivesAreReadAndSettersOfLinksWrite) {
    OneFileStory story(kStory);
    // A directive's value is code: it reads, and an assignment writes.
    const auto gold = story.flow().variable("$gold");
    ASSERT_TRUE(gold);
    EXPECT_TRUE((*gold)["written_in"].empty());
    EXPECT_EQ((*gold)["read_in"].size(), 2u);
    EXPECT_EQ(story.hover("$gold"), "**$gold** `story`\n\nNever written\nRead in 2 location(s)");
    const auto lamp = story.flow().variable("$lamp");
    ASSERT_TRUE(lamp);
    EXPECT_EQ((*lamp)["written_in"].size(), 1u);

    // The setter of an element that links runs on a click: a write.
    const auto door = story.flow().variable("$door");
    ASSERT_TRUE(door);
    ASSERT_EQ((*door)["written_in"].size(), 1u);
    EXPECT_EQ((*door)["written_in"][0]["passage_name"], "Start");
    EXPECT_EQ(story.hover("$door", ":: Hall"), "**$door** `story`\n\nWritten in: Start\nRead in 1 location(s)");
    const auto highlights = story.highlights("$door");
    std::set<std::pair<int, int>> kinds;  // line, kind
    for (const auto& h : highlights) kinds.insert({h.line, h.kind});
    const int setter_line = story.position("$door")["line"].get<int>();
    const int hall_line = story.position("$door", 1, ":: Hall")["line"].get<int>();
    EXPECT_EQ(kinds, (std::set<std::pair<int, int>>{{setter_line, 3}, {hall_line, 2}}))
        << testing::PrintToString(texts_and_kinds(highlights));

    // Both writes have set their variables on the way to Hall.
    const json hints = story.hints(40);
    std::string hall;
    for (const auto& h : hints) {
        if (h["position"]["line"] == story.position(":: Hall", 0)["line"]) hall = h["label"];
    }
    EXPECT_EQ(hall, "// init: $door, $lamp") << hints.dump();

    // Their tokens are those of code.
    EXPECT_EQ(story.token_types("$gold"), std::vector<int>{kVariable});
    const auto door_tokens = story.tokens_at("$door");
    ASSERT_EQ(door_tokens.size(), 1u);
    EXPECT_EQ(door_tokens[0].type, kVariable);
    EXPECT_EQ(door_tokens[0].modifiers & kDefinition, kDefinition);
}
