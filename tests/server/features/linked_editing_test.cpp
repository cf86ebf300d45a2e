// A passage name edited together with the links to it in the same file.
#include "server/handlers/linked_editing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/features/story_state.hpp"

namespace tolm_server::handlers::editing {
namespace {

using tolm_test::lsp_range;
using tolm_test::StoryState;

const std::string kUri = "file:///story/a.tw";
// Holds links or a passage of the same name as a.tw, to show that an answer stays within the
// requested file.
const std::string kOther = "file:///story/b.tw";

TEST(LinkedEditing, HeaderNameAndSameFileLinkTargets) {
    struct Case {
        const char* format;
        std::string body;
        std::vector<json> links;
    };
    // Each range covers the bare target: no display text, padding or quotes. In the Harlowe link
    // the two words before the arrow are display text, so only the Hall at column 13 counts, and
    // Hallway is a different name.
    const Case cases[] = {
        {"",
         "[[Hall]] [[Go->Hall]] [[Go|Hall]] [[Hallway]]",
         {lsp_range(1, 2, 1, 6), lsp_range(1, 15, 1, 19), lsp_range(1, 27, 1, 31)}},
        {"sugarcube",
         "[[Hall<-Go]] [[ Hall ]] <<goto \"Hall\">>",
         {lsp_range(1, 2, 1, 6), lsp_range(1, 16, 1, 20), lsp_range(1, 32, 1, 36)}},
        {"harlowe", "[[Hall Hall->Hall]]", {lsp_range(1, 13, 1, 17)}},
    };
    for (const auto& c : cases) {
        StoryState story(c.format);
        story.add(kUri, ":: Hall [room]\r\n" + c.body + "\r\n:: Other\r\n[[Hall]]\r\n");
        // This link names the same passage but must not appear, as the returned ranges carry no
        // file of their own.
        story.add(kOther, ":: Elsewhere\n[[Hall]]\n");
        const json answer = linked_editing_range(story.lock, StoryState::at(kUri, 0, 4));
        ASSERT_TRUE(answer.is_object()) << c.format;
        std::vector<json> expected{lsp_range(0, 3, 0, 7)};
        expected.insert(expected.end(), c.links.begin(), c.links.end());
        expected.push_back(lsp_range(3, 2, 3, 6));
        // The header first; the links in any order.
        std::vector<json> ranges = answer["ranges"];
        ASSERT_FALSE(ranges.empty());
        // Sorting starts at the second element so that a header range out of first place still
        // fails the comparison.
        std::sort(ranges.begin() + 1, ranges.end(), [](const json& a, const json& b) {
            return std::pair(a["start"]["line"], a["start"]["character"]) <
                   std::pair(b["start"]["line"], b["start"]["character"]);
        });
        EXPECT_EQ(ranges, expected) << c.format;
        EXPECT_FALSE(answer.contains("wordPattern"));
        // Column 3 is inside the first link of each body: linked editing starts from the header,
        // not from a link.
        EXPECT_TRUE(linked_editing_range(story.lock, StoryState::at(kUri, 1, 3)).is_null()) << c.format;
    }
}

TEST(LinkedEditing, TextWithoutModelUsesTheHeaderLine) {
    StoryState story;
    story.add(kUri, ":: Start\n");
    // Writing the text straight into the open documents bypasses parsing, so no passage model
    // exists for it. The temporary write guard is released at the end of this statement, before
    // the handler is called.
    story.lock.write()->open_documents[kOther] = "Intro\n::  Far Away [x]\nText\n";
    // The cursor is on a space before the name, yet the header answers. The name starts at column
    // 4, after two colons and two spaces, and ends before the tag.
    EXPECT_EQ(linked_editing_range(story.lock, StoryState::at(kOther, 1, 2)),
              json({{"ranges", json::array({lsp_range(1, 4, 1, 12)})}}));
    EXPECT_TRUE(linked_editing_range(story.lock, StoryState::at(kOther, 2, 0)).is_null());
    EXPECT_TRUE(linked_editing_range(story.lock, StoryState::at("file:///story/none.tw", 0, 0)).is_null());
}

// A passage of the same name found first in another file must not lend its
// offsets to this file's header.
TEST(LinkedEditing, DuplicateNameInAnEarlierFile) {
    StoryState story;
    story.add(kUri, ":: Some other passage\nText.\n:: Hall\nThe first Hall.\n");
    story.add(kOther, ":: Hall\nThe second Hall. [[Hall]]\n");
    EXPECT_EQ(linked_editing_range(story.lock, StoryState::at(kOther, 0, 4)),
              json({{"ranges", json::array({lsp_range(0, 3, 0, 7), lsp_range(1, 19, 1, 23)})}}));
}

TEST(LinkedEditing, ScriptFilesHaveNoHeaderToEdit) {
    StoryState story("sugarcube");
    // The file is script text without any passage header, so a cursor on its first line has no
    // name to edit.
    story.add("file:///story/setup.js", "window.x = 1;\n");
    EXPECT_TRUE(linked_editing_range(story.lock, StoryState::at("file:///story/setup.js", 0, 3)).is_null());
}

}  // namespace
}  // namespace tolm_server::handlers::editing
