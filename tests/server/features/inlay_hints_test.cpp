// Variables known to be set on entering each passage, shown at its header.
#include "server/handlers/inlay_hints.hpp"

#include <gtest/gtest.h>

#include "server/features/story_state.hpp"

namespace tolm_server::handlers::semantic {
namespace {

using tolm_test::StoryState;

const std::string kUri = "file:///story/a.tw";

TEST(InlayHints, LabelShowsFiveSmallestNamesAndCountsTheRest) {
    struct Case {
        tolm_core::analysis::VarNameSet names;
        const char* label;
    };
    const Case cases[] = {
        {{}, ""},
        {{"c", "a", "b"}, "// init: a, b, c"},
        {{"e", "d", "c", "b", "a"}, "// init: a, b, c, d, e"},
        {{"f", "e", "d", "c", "b", "a"}, "// init: a, b, c, d, e, … +1"},
        {{"g", "f", "e", "d", "c", "b", "a"}, "// init: a, b, c, d, e, … +2"},
        // Byte order: capitals first.
        {{"b", "B", "a"}, "// init: B, a, b"},
    };
    for (const auto& c : cases) EXPECT_EQ(init_label(c.names), c.label);
}

TEST(InlayHints, HintsFollowTheDataflowAndTheModel) {
    StoryState story("sugarcube");
    story.add(kUri,
              ":: StoryInit\n<<set $gold to 1>><<set $name to \"Ann\">>\n"
              ":: Start\n<<set $seen to true>>[[Hall]]\n"
              ":: Hall\r\nA hall.\r\n"
              ":: Lost\nNobody comes here.");
    const json hints = inlay_hint(story.lock, StoryState::document(kUri), false);
    ASSERT_TRUE(hints.is_array());
    ASSERT_EQ(hints.size(), 3u);
    EXPECT_EQ(hints[0]["position"], json({{"line", 2}, {"character", 0}}));
    EXPECT_EQ(hints[0]["label"], "// init: $gold, $name");
    EXPECT_EQ(hints[0]["kind"], 1);
    EXPECT_EQ(hints[0]["paddingLeft"], true);
    EXPECT_EQ(hints[0]["paddingRight"], true);
    EXPECT_FALSE(hints[0].contains("tooltip"));
    EXPECT_EQ(hints[1]["position"], json({{"line", 4}, {"character", 0}}));
    EXPECT_EQ(hints[1]["label"], "// init: $gold, $name, $seen");
    // A passage no link leads to is entered, if ever, after StoryInit ran.
    EXPECT_EQ(hints[2]["position"], json({{"line", 6}, {"character", 0}}));
    EXPECT_EQ(hints[2]["label"], "// init: $gold, $name");

    // The next model change is seen at once, not a cached earlier answer.
    story.add(kUri,
              ":: StoryInit\n<<set $gold to 1>>\n"
              ":: Start\n[[Hall]]\n"
              ":: Hall\nA hall.\n");
    const json changed = inlay_hint(story.lock, StoryState::document(kUri), false);
    ASSERT_TRUE(changed.is_array());
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1]["label"], "// init: $gold");

    EXPECT_TRUE(inlay_hint(story.lock, StoryState::document(kUri), true).is_null());
}

TEST(InlayHints, NothingToShowIsNull) {
    StoryState story("sugarcube");
    story.add(kUri, ":: Start\n[[Hall]]\n:: Hall\nNo variables.\n");
    EXPECT_TRUE(inlay_hint(story.lock, StoryState::document(kUri), false).is_null());
    EXPECT_TRUE(inlay_hint(story.lock, StoryState::document("file:///story/none.tw"), false).is_null());
}

}  // namespace
}  // namespace tolm_server::handlers::semantic
