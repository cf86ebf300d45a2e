// Expanding selections: link target, link, passage body, passage.
#include "server/handlers/selection_range.hpp"

#include <gtest/gtest.h>

#include "server/features/story_state.hpp"

namespace tolm_server::handlers::structure {
namespace {

using tolm_test::lsp_range;
using tolm_test::StoryState;

const std::string kUri = "file:///story/a.tw";

// The ranges of one answer, innermost first, after checking that each
// parent strictly holds its child and the first holds the position.
std::vector<json> flatten(const json& selection, const json& position) {
    // Equal positions pass, so a parent may share an edge with its child.
    auto before_or_at = [](const json& a, const json& b) {
        return a["line"] < b["line"] || (a["line"] == b["line"] && a["character"] <= b["character"]);
    };
    std::vector<json> out;
    const json* level = &selection;
    // Both ends count as inside: a cursor at 4:8 is held by a range that ends at 4:8.
    EXPECT_TRUE(before_or_at((*level)["range"]["start"], position) && before_or_at(position, (*level)["range"]["end"]))
        << selection.dump();
    while (level) {
        const json& range = (*level)["range"];
        if (!out.empty()) {
            // Refers into `out`, so it must be read before the `push_back` below, which may move
            // the elements.
            const json& child = out.back();
            EXPECT_TRUE(before_or_at(range["start"], child["start"]) && before_or_at(child["end"], range["end"]) &&
                        range != child)
                << selection.dump();
        }
        out.push_back(range);
        // The innermost range is the outermost object and each `parent` leads outwards; the walk
        // ends at the level without that key.
        level = level->contains("parent") ? &(*level)["parent"] : nullptr;
    }
    return out;
}

json request(StoryState& story, const std::vector<std::pair<int, int>>& positions) {
    json params = StoryState::document(kUri);
    // Set even when no position follows, so that an empty request sends `[]` and not a missing
    // key.
    params["positions"] = json::array();
    for (auto [line, character] : positions) params["positions"].push_back({{"line", line}, {"character", character}});
    return selection_range(story.lock, params);
}

class Selection : public ::testing::TestWithParam<const char*> {};

TEST_P(Selection, ChainsFromLinkTargetToPassage) {
    // Lines: 0 header, 1 links, 2 text, 3 second header, 4 last line without
    // a line feed.
    const std::string text = std::string(":: Start\r\n") + "[[Go->Hall]] [[Go|Hall]] [[Hall]]\r\n" + "Plain text.\r\n" +
                             ":: Hall\r\n" + "The end.";
    StoryState story(GetParam());
    story.add(kUri, text);
    // Ranges end where the next part begins: the body runs from the line after the header to 3:0,
    // the start of the second header, and so takes in its last line break.
    const auto body = lsp_range(1, 0, 3, 0);
    const auto start = lsp_range(0, 0, 3, 0);
    struct Case {
        const char* label;
        int line, character;
        std::vector<json> expected;
    };
    // In `[[Go|Hall]]`, which starts at column 13, the target is 18 to 22 and the link 13 to 24.
    // Display text has no level of its own, the header line has the passage alone, and with no
    // line feed at the end the last ranges stop at 4:8.
    const Case cases[] = {
        {"arrow link target", 1, 7, {lsp_range(1, 6, 1, 10), lsp_range(1, 0, 1, 12), body, start}},
        {"arrow link display text", 1, 3, {lsp_range(1, 0, 1, 12), body, start}},
        {"bar link target", 1, 20, {lsp_range(1, 18, 1, 22), lsp_range(1, 13, 1, 24), body, start}},
        {"plain link", 1, 27, {lsp_range(1, 27, 1, 31), lsp_range(1, 25, 1, 33), body, start}},
        {"body text", 2, 3, {body, start}},
        {"header line", 0, 4, {start}},
        {"end of a last line without line feed", 4, 8, {lsp_range(4, 0, 4, 8), lsp_range(3, 0, 4, 8)}},
    };
    for (const auto& c : cases) {
        const json answer = request(story, {{c.line, c.character}});
        ASSERT_TRUE(answer.is_array() && answer.size() == 1) << c.label;
        EXPECT_EQ(flatten(answer[0], {{"line", c.line}, {"character", c.character}}), c.expected) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Selection, ::testing::Values("", "sugarcube", "harlowe"));

// Can share the name `Selection` with the parameterised suite, whose tests are registered as
// `Formats/Selection`.
TEST(Selection, TargetFirstAndSetterLinks) {
    StoryState story("sugarcube");
    story.add(kUri, ":: Start\n[[Hall<-Go]] [[Go|Hall][$x to 1]]\n:: Hall\nEnd.\n");
    const json answer = request(story, {{1, 3}, {1, 19}});
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(flatten(answer[0], {{"line", 1}, {"character", 3}})[0], lsp_range(1, 2, 1, 6));
    const auto setter = flatten(answer[1], {{"line", 1}, {"character", 19}});
    ASSERT_GE(setter.size(), 2u);
    EXPECT_EQ(setter[0], lsp_range(1, 18, 1, 22));
    // The second link starts at 13 and is 20 characters long, setter included, hence the end at
    // 33.
    EXPECT_EQ(setter[1], lsp_range(1, 13, 1, 33));
}

TEST(Selection, OutsidePassagesAndRequestShapes) {
    StoryState story;
    story.add(kUri, "Notes before any header.\n\n:: Start\nText\n");
    // One unit at the cursor; nothing past the end of a line.
    const json answer = request(story, {{0, 2}, {1, 0}, {3, 1}});
    ASSERT_EQ(answer.size(), 3u);
    // Comparing the whole object also shows that there is no `parent`, as no passage holds this
    // line.
    EXPECT_EQ(answer[0], json({{"range", lsp_range(0, 2, 0, 3)}}));
    EXPECT_EQ(answer[1], json({{"range", lsp_range(1, 0, 1, 0)}}));
    // The text ends with a line feed, so body and passage both end at 4:0, the empty line after
    // it.
    EXPECT_EQ(flatten(answer[2], {{"line", 3}, {"character", 1}}),
              (std::vector<json>{lsp_range(3, 0, 4, 0), lsp_range(2, 0, 4, 0)}));

    // No positions give an empty array, while a document the state does not know gives null.
    EXPECT_EQ(request(story, {}), json::array());
    StoryState empty;
    EXPECT_TRUE(request(empty, {{0, 0}}).is_null());
}

}  // namespace
}  // namespace tolm_server::handlers::structure
