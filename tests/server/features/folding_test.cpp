// Folding regions of passages and of block macro pairs.
#include "server/handlers/folding.hpp"

#include <gtest/gtest.h>

#include "server/features/story_state.hpp"

namespace tolm_server::handlers::structure {
namespace {

using tolm_formats::plugin::MacroBlockEvent;
using tolm_test::StoryState;

// Checks fold regions at two levels: the pairing of hand-made macro events, and the JSON that
// whole stories give through the request handler. Lines count from zero and a region's end line is
// the last line it folds. Passage regions carry the passage name and come first; macro regions
// follow without one.
const std::string kUri = "file:///story/a.tw";

// Builds the expected JSON. Without a name the collapsedText key is left out rather than set to
// null, because the comparison tells the two apart.
json region(int start, int end, const char* name = nullptr) {
    json r{{"startLine", start}, {"endLine", end}, {"kind", "region"}};
    if (name) r["collapsedText"] = name;
    return r;
}

TEST(Folding, PassageRegionsEndBeforeTheNextHeader) {
    struct Case {
        const char* label;
        std::string text;
        json expected;
    };
    // The blank line before `:: B` still belongs to A, hence 0 to 2. A final line feed opens no
    // further line: in the CRLF case B ends at 3, not 4.
    const Case cases[] = {
        {"last line without line feed", ":: A\na\n\n:: B\nb\n:: C\nc1\nc2",
         json::array({region(0, 2, "A"), region(3, 4, "B"), region(5, 7, "C")})},
        {"crlf with final line feed", ":: A\r\na\r\n:: B\r\nb\r\n",
         json::array({region(0, 1, "A"), region(2, 3, "B")})},
        {"header-only passages", ":: A\n:: B\n:: C", json::array({region(0, 0, "A"), region(1, 1, "B")})},
        {"a single header", ":: A", nullptr},
    };
    for (const auto& c : cases) {
        StoryState story;
        story.add(kUri, c.text);
        EXPECT_EQ(folding_range(story.lock, StoryState::document(kUri)), c.expected) << c.label;
    }
}

TEST(Folding, MacroEventsPairWithTheInnermostOpenOfTheSameName) {
    auto open = [](const char* name, std::uint32_t line) { return MacroBlockEvent{name, line, true}; };
    auto close = [](const char* name, std::uint32_t line) { return MacroBlockEvent{name, line, false}; };
    struct Case {
        const char* label;
        std::vector<MacroBlockEvent> events;
        std::vector<FoldRegion> expected;
    };
    // Regions come in the order of their closes: with opens at 0 and 2, the close at 4 takes the
    // open at 2 and is listed first, then the close at 9 takes the open at 0.
    const Case cases[] = {
        {"adjacent lines fold nothing", {open("if", 2), close("if", 3)}, {}},
        {"one line between", {open("if", 2), close("if", 4)}, {{2, 4, std::nullopt}}},
        {"an unclosed inner open of another name",
         {open("if", 2), open("link", 3), close("if", 5)},
         {{2, 5, std::nullopt}}},
        {"same name nests innermost first",
         {open("if", 0), open("if", 2), close("if", 4), close("if", 9)},
         {{2, 4, std::nullopt}, {0, 9, std::nullopt}}},
        {"a close without an open", {close("for", 1), open("for", 3), close("for", 8)}, {{3, 8, std::nullopt}}},
    };
    for (const auto& c : cases) EXPECT_EQ(pair_macro_events(c.events), c.expected) << c.label;
}

TEST(Folding, SugarCubeBlockMacrosFoldAfterThePassages) {
    StoryState story("sugarcube");
    story.add(kUri, ":: Start\r\n<<if $a>>\r\nyes\r\n<<else>>\r\nno\r\n<</if>>\r\n");
    const json regions = folding_range(story.lock, StoryState::document(kUri));
    EXPECT_EQ(regions, json::array({region(0, 5, "Start"), region(1, 5)}));

    StoryState harlowe("harlowe");
    harlowe.add(kUri, ":: Start\n(if: $a)[\nyes\n\n]\n");
    EXPECT_EQ(folding_range(harlowe.lock, StoryState::document(kUri)), json::array({region(0, 4, "Start")}));

    EXPECT_TRUE(folding_range(story.lock, StoryState::document("file:///story/none.tw")).is_null());
}

}  // namespace
}  // namespace tolm_server::handlers::structure
