// Variables known to be set on entering each passage, shown at its header.
#include "server/handlers/inlay_hints.hpp"

#include <gtest/gtest.h>

#include "server/features/story_state.hpp"

namespace tolm_server::handlers::semantic {
namespace {

using tolm_test::lsp_range;
using tolm_test::StoryState;

const std::string kUri = "file:///story/a.tw";

TEST(InlayHints, LabelShowsFiveSmallestNamesAndCountsTheRest) {
    using tolm_core::analysis::VariableFlow;
    // The flow's names come in byte order (capitals first).
    VariableFlow flow({"B", "a", "b", "c", "d", "e", "f", "g"});
    struct Case {
        std::vector<std::uint32_t> ids;
        const char* label;
    };
    const Case cases[] = {
        {{}, ""},
        {{1, 2, 3}, "// init: a, b, c"},
        {{1, 2, 3, 4, 5}, "// init: a, b, c, d, e"},
        {{1, 2, 3, 4, 5, 6}, "// init: a, b, c, d, e, … +1"},
        {{1, 2, 3, 4, 5, 6, 7}, "// init: a, b, c, d, e, … +2"},
        {{0, 1, 2}, "// init: B, a, b"},
    };
    for (const auto& c : cases) EXPECT_EQ(init_label(flow, flow.sets.with(nullptr, c.ids)), c.label);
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

// Only the passages whose header line lies in the requested range get a
// hint: a range that starts inside a header line leaves that header out, one
// that ends anywhere on a header line takes it in. Without a range (or with
// one that does not read), the whole file.
TEST(InlayHints, OnlyHeadersInsideTheRequestedRange) {
    StoryState story("sugarcube");
    story.add(kUri,
              ":: StoryInit\n<<set $gold to 1>>\n"  // lines 0-1
              ":: Start\n[[Hall]]\n"                // lines 2-3
              ":: Hall\n[[Yard]]\n"                 // lines 4-5
              ":: Yard\nThe end.\n");              // lines 6-7
    auto lines_of = [&](const json& range) {
        json params = StoryState::document(kUri);
        if (!range.is_null()) params["range"] = range;
        std::vector<int> lines;
        const json hints = inlay_hint(story.lock, params, false);
        if (hints.is_array()) {
            for (const auto& h : hints) lines.push_back(h["position"]["line"]);
        }
        return lines;
    };
    struct Case {
        json range;
        std::vector<int> lines;
    };
    const Case cases[] = {
        {nullptr, {2, 4, 6}},
        {lsp_range(0, 0, 100, 0), {2, 4, 6}},
        {lsp_range(3, 0, 5, 3), {4}},
        {lsp_range(2, 0, 4, 0), {2, 4}},
        {lsp_range(2, 1, 4, 0), {4}},
        {lsp_range(4, 0, 4, 0), {4}},
        {lsp_range(7, 0, 9, 0), {}},
        {json{{"start", {{"line", -1}}}}, {2, 4, 6}},
        {"not a range", {2, 4, 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.range), c.lines) << c.range;
}

TEST(InlayHints, NothingToShowIsNull) {
    StoryState story("sugarcube");
    story.add(kUri, ":: Start\n[[Hall]]\n:: Hall\nNo variables.\n");
    EXPECT_TRUE(inlay_hint(story.lock, StoryState::document(kUri), false).is_null());
    EXPECT_TRUE(inlay_hint(story.lock, StoryState::document("file:///story/none.tw"), false).is_null());
}

}  // namespace
}  // namespace tolm_server::handlers::semantic
