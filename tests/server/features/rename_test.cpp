// Prepare rename and rename: which symbols can take a new name, the range
// offered, and edits that touch names and link targets only, never overlap,
// and leave no broken link behind.
#include "server/handlers/rename.hpp"

#include <gtest/gtest.h>

#include "core/graph/link_targets.hpp"

#include "navigation_fixture.hpp"
#include "support/apply_edits.hpp"

using tolm_test::replaced_all;

namespace tolm_server::handlers::editing {
namespace {

using tolm_core::passage::StoryFormat;
using tolm_test::Cursor;
using tolm_test::NavigationStory;

using tolm_test::kForestFile;
using tolm_test::kScriptFile;
using tolm_test::kStartFile;
const std::string& kA = tolm_test::kStoryA;
const std::string& kB = tolm_test::kStoryB;
const std::string& kC = tolm_test::kStoryC;

json rename_params(const Cursor& c, const std::string& new_name) {
    json p = NavigationStory::params(c);
    p["newName"] = new_name;
    return p;
}

class SugarCubeRename : public ::testing::Test {
protected:
    NavigationStory story{StoryFormat::SugarCube, tolm_test::sugarcube_story()};

    std::map<std::string, std::string> renamed(const Cursor& c, const std::string& new_name) {
        const json edit = tolm_test::declined_annotations(rename(story.lock, rename_params(c, new_name), true).result());
        EXPECT_TRUE(edit.is_object() && edit.contains("changes")) << edit.dump();
        if (!edit.is_object()) return {};
        EXPECT_FALSE(edit.contains("documentChanges"));
        return story.apply(edit);
    }
    std::string prepared(const Cursor& c) {
        const json answer = prepare_rename(story.lock, NavigationStory::params(c)).result();
        if (answer.is_null()) return "null";
        return story.covered(c.uri, answer["range"]) + " / " + answer["placeholder"].get<std::string>();
    }
};

TEST_F(SugarCubeRename, PassageRenameKeepsDisplayTextsAndLeavesNoBrokenLink) {
    const auto texts = renamed(story.at(kA, "Go north->", 10), "Wild Woods");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.at(kA), replaced_all(kStartFile, "Forest", "Wild Woods"));
    EXPECT_EQ(texts.at(kB),
              ":: Wild Woods\n"
              "Trees. [[Back|Start]] <<link \"Forest\" \"Wild Woods\">><</link>> [[Wild Woods<-Forest]] "
              "[[Forest|Wild Woods][$x to 1]] $gold\n"
              "\n"
              ":: Widgets [widget]\n"
              "<<widget \"greet\">>Hello _args[0]<</widget>>\n"
              "<<widget \"box\" container>>[_contents]<</widget>>\n");

    // Parsed again, every link that reached Forest reaches the renamed passage.
    NavigationStory after(StoryFormat::SugarCube, {{kC, kScriptFile}, {kB, texts.at(kB)}, {kA, texts.at(kA)}});
    auto guard = after.lock.read();
    for (const auto& document : guard->workspace.documents()) {
        for (const auto& passage : document.passages) {
            for (const auto& link : passage.links) {
                if (link.target == "Nowhere") continue;
                EXPECT_TRUE(guard->workspace.has_passage(link.target)) << link.target;
            }
        }
    }
}

TEST_F(SugarCubeRename, MacrosFunctionsAndTemplates) {
    // A widget: its definition and every call.
    auto texts = renamed(story.at(kA, "greet"), "hello");
    EXPECT_EQ(texts.at(kA), replaced_all(kStartFile, "greet", "hello"));
    EXPECT_EQ(texts.at(kB), replaced_all(kForestFile, "greet", "hello"));

    // A container widget: its closing tags follow.
    texts = renamed(story.at(kA, "<<box", 3), "crate");
    EXPECT_EQ(texts.at(kA), replaced_all(kStartFile, "box", "crate"));
    EXPECT_EQ(texts.at(kB), replaced_all(kForestFile, "\"box\"", "\"crate\""));

    // A function defined in a script passage: its definition once, every call.
    texts = renamed(story.at(kA, "rollDice", 4), "roll");
    EXPECT_EQ(texts.at(kA), replaced_all(kStartFile, "rollDice", "roll"));
    EXPECT_EQ(texts.at(kC), replaced_all(kScriptFile, "rollDice", "roll"));

    // A template: the names after the question marks and in its definition.
    texts = renamed(story.at(kA, "?hero", 2), "heroine");
    EXPECT_EQ(texts.at(kA), replaced_all(kStartFile, "?hero", "?heroine"));
    EXPECT_EQ(texts.at(kC), replaced_all(kScriptFile, "\"hero\"", "\"heroine\""));
}

TEST_F(SugarCubeRename, PrepareOffersTheNameUnderTheCursor) {
    // A passage with a recorded name span offers its header name, wherever
    // in the document the cursor is, when it comes first in the file.
    EXPECT_EQ(prepared(story.at(kB, "[[Forest<-", 3)), "Forest / Forest");
    EXPECT_EQ(prepared(story.at(kA, "[intro]")), "Start / Start");
    // Before the header of its target, a link offers itself.
    NavigationStory late(StoryFormat::SugarCube, {{kA, ":: A\n[[B]]\n\n:: B\nText.\n"}});
    const json link = prepare_rename(late.lock, NavigationStory::params(late.at(kA, "[[B", 2))).result();
    EXPECT_EQ(late.covered(kA, link["range"]), "[[B]]");

    EXPECT_EQ(prepared(story.at(kA, "greet", 2)), "greet / greet");
    // The name in a widget's definition offers itself, as a call does.
    EXPECT_EQ(prepared(story.at(kB, "\"greet\"", 2)), "greet / greet");
    EXPECT_EQ(prepared(story.at(kA, "rollDice", 4)), "rollDice / rollDice");
    EXPECT_EQ(prepared(story.at(kA, "?hero", 3)), "hero / hero");
    // Nothing to rename: a missing passage, prose, a built-in macro.
    EXPECT_EQ(prepared(story.at(kA, "Nowhere")), "null");
    EXPECT_EQ(prepared(story.at(kA, "Meet")), "null");
    EXPECT_EQ(prepared(story.at(kA, "goto", 1)), "null");
    EXPECT_TRUE(rename(story.lock, rename_params(story.at(kA, "Nowhere"), "Somewhere")).result().is_null());
}

TEST_F(SugarCubeRename, AFunctionWhoseDefinitionNoLongerReadsItsNameIsNotRenamed) {
    // The script's text changed under the registry (as between an edit and
    // its re-parse): the recorded offset no longer spells the name.
    story.lock.write()->open_documents[kC] = replaced_all(kScriptFile, "function rollDice", "function rollDie ");
    EXPECT_EQ(prepared(story.at(kA, "rollDice", 4)), "null");
    EXPECT_TRUE(rename(story.lock, rename_params(story.at(kA, "rollDice", 4), "roll")).result().is_null());
}

// The same story in every format: names with spaces, an apostrophe, a
// non-ASCII letter and an emoji, whose UTF-16 columns differ from bytes.
TEST(RenameInEveryFormat, UnusualNamesAndLinkForms) {
    const std::string old_name = "The Cook's Caf\xC3\xA9 \xF0\x9F\x8D\xB3";
    const std::string new_name = "Kitchen \xE2\x9D\xA4 \xC3\x91 \xF0\x9F\x98\x80";
    const std::string uri = "file:///story/story.twee";
    struct Case {
        StoryFormat format;
        std::string extra;  // a format's own link form
    };
    const std::vector<Case> cases = {
        {StoryFormat::SugarCube, " <<link \"" + old_name + "\" \"" + old_name + "\">><</link>>"},
        {StoryFormat::Harlowe, " (link: \"" + old_name + "\")[[" + old_name + "]]"},
        {StoryFormat::Chapbook, ""},
        {StoryFormat::Snowman, ""},
        {StoryFormat::Core, ""},
    };
    for (const auto& c : cases) {
        const std::string before = ":: Start\n\xF0\x9F\x8C\x9F [[Go to " + old_name + "->" + old_name + "]] [[" +
                                   old_name + "|" + old_name + "]] [[ " + old_name + " ]]" + c.extra + "\n\n:: " +
                                   old_name + " [room]\nWarm.\n";
        NavigationStory story(c.format, {{uri, before}});
        const json edit =
            tolm_test::declined_annotations(rename(story.lock, rename_params(story.at(uri, "->", 3), new_name), true).result());
        ASSERT_TRUE(edit.is_object()) << tolm_core::passage::to_string(c.format);
        // The first and display-text occurrences stay; every target and the header change.
        std::string expected = replaced_all(before, old_name, new_name);
        expected = replaced_all(expected, "Go to " + new_name, "Go to " + old_name);
        expected = replaced_all(expected, "[[" + new_name + "|", "[[" + old_name + "|");
        expected = replaced_all(expected, "(link: \"" + new_name, "(link: \"" + old_name);
        expected = replaced_all(expected, "<<link \"" + new_name, "<<link \"" + old_name);
        // Harlowe, Chapbook and Snowman take "[[ name ]]" as written: a
        // link to " name ", not to the passage renamed.
        if (tolm_core::graph::takes_targets_as_written(c.format)) {
            expected = replaced_all(expected, "[[ " + new_name + " ]]", "[[ " + old_name + " ]]");
        }
        EXPECT_EQ(story.apply(edit).at(uri), expected) << tolm_core::passage::to_string(c.format);

        // The header without a recorded name span offers the name found in its line.
        const json header =
            prepare_rename(story.lock, NavigationStory::params(story.at(uri, old_name + " [room]", 3))).result();
        EXPECT_EQ(story.covered(uri, header["range"]), old_name) << tolm_core::passage::to_string(c.format);
    }
}

}  // namespace
}  // namespace tolm_server::handlers::editing
