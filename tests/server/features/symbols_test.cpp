// Document outline, workspace symbol search and passage code lenses.
#include "server/handlers/symbols.hpp"

#include <gtest/gtest.h>

#include <set>

#include "server/features/story_state.hpp"
#include "server/handlers/code_lens.hpp"

namespace tolm_server::handlers::semantic {
namespace {

using tolm_test::lsp_range;
using tolm_test::StoryState;

const std::string kUri = "file:///story/a.tw";
const std::string kOther = "file:///story/b.tw";

struct OutlineCase {
    const char* label;
    std::string format;
    std::string newline;
};

class Outline : public ::testing::TestWithParam<OutlineCase> {};

// StoryData, a tagged passage and a last passage without a final line feed;
// ranges must not depend on the line ending or the format's parser.
TEST_P(Outline, FlatPassagesWithKindsTagsAndRanges) {
    const auto& c = GetParam();
    const std::string& nl = c.newline;
    StoryState story(c.format);
    story.add(kUri, ":: StoryData" + nl + "{\"ifid\": \"X\"}" + nl + ":: Intro [b a]" + nl + "Hello" + nl + nl +
                        ":: End" + nl + "Bye");
    const json symbols = document_symbol(story.lock, StoryState::document(kUri));
    ASSERT_TRUE(symbols.is_array()) << c.label;
    ASSERT_EQ(symbols.size(), 3u);

    EXPECT_EQ(symbols[0]["name"], "StoryData");
    EXPECT_EQ(symbols[0]["kind"], 14);
    EXPECT_EQ(symbols[0]["range"], lsp_range(0, 0, 2, 0));
    EXPECT_EQ(symbols[0]["selectionRange"], lsp_range(0, 3, 0, 12));

    EXPECT_EQ(symbols[1]["name"], "Intro");
    EXPECT_EQ(symbols[1]["kind"], 2);
    // Tags keep their written order and are not sorted.
    EXPECT_EQ(symbols[1]["detail"], "Tags: b, a");
    EXPECT_EQ(symbols[1]["range"], lsp_range(2, 0, 5, 0));
    EXPECT_EQ(symbols[1]["selectionRange"], lsp_range(2, 3, 2, 8));

    // Without tags the detail key is absent, not present with blank text.
    EXPECT_FALSE(symbols[2].contains("detail"));
    EXPECT_FALSE(symbols[2].contains("children"));
    // No header follows, so the range ends where the text does, after the three characters of
    // "Bye".
    EXPECT_EQ(symbols[2]["range"], lsp_range(5, 0, 6, 3));
    EXPECT_EQ(symbols[2]["selectionRange"], lsp_range(5, 3, 5, 6));
}

INSTANTIATE_TEST_SUITE_P(LineEndings, Outline,
                         ::testing::Values(OutlineCase{"core", "", "\n"}, OutlineCase{"core crlf", "", "\r\n"},
                                           OutlineCase{"sugarcube", "sugarcube", "\n"},
                                           OutlineCase{"sugarcube crlf", "sugarcube", "\r\n"},
                                           OutlineCase{"harlowe crlf", "harlowe", "\r\n"}));

TEST(Symbols, UncachedOrUnknownDocumentsGiveNothing) {
    StoryState story;
    story.add(kUri, ":: Start\n[[Next]]\n:: Next\nEnd.\n");
    story.add(kOther, ":: Hidden\n[[Start]]\n");
    // Once its text is dropped, b.tw must answer like a file that was never added.
    story.drop_text(kOther);

    EXPECT_TRUE(document_symbol(story.lock, StoryState::document(kOther)).is_null());
    EXPECT_TRUE(code_lens(story.lock, StoryState::document(kOther)).is_null());
    EXPECT_TRUE(document_symbol(story.lock, StoryState::document("file:///story/none.tw")).is_null());
    EXPECT_TRUE(code_lens(story.lock, StoryState::document("file:///story/none.tw")).is_null());

    const json all = symbol(story.lock, json{{"query", ""}});
    ASSERT_TRUE(all.is_array());
    std::set<std::string> names;
    for (const auto& s : all) names.insert(s["name"]);
    // "Hidden" is missing because the search, too, passes over documents without text.
    EXPECT_EQ(names, (std::set<std::string>{"Start", "Next"}));
}

TEST(Symbols, WorkspaceSearchIgnoresCase) {
    StoryState story("sugarcube");
    story.add(kUri, ":: Intro\nHi\n:: Printer Room\nInk\n:: École\nLa\n");
    story.add(kOther, ":: Outro\nBye\n");

    struct Case {
        const char* query;
        std::set<std::string> names;
    };
    // "INT" finds Printer Room through its middle, so a match may start anywhere; "ÉCOLE" shows
    // that case is ignored beyond ASCII; a query longer than the name, such as "Intro and more",
    // finds nothing.
    for (const auto& c :
         {Case{"INT", {"Intro", "Printer Room"}}, Case{"tro", {"Intro", "Outro"}}, Case{"ÉCOLE", {"École"}},
          Case{"Intro and more", {}}, Case{"", {"Intro", "Printer Room", "École", "Outro"}}}) {
        const json found = symbol(story.lock, json{{"query", c.query}});
        std::set<std::string> names;
        // A search without hits may answer null or an empty array; any other type fails.
        if (found.is_array()) {
            for (const auto& s : found) names.insert(s["name"]);
        } else {
            EXPECT_TRUE(found.is_null()) << c.query;
        }
        EXPECT_EQ(names, c.names) << c.query;
    }

    const json outro = symbol(story.lock, json{{"query", "outro"}});
    ASSERT_EQ(outro.size(), 1u);
    EXPECT_EQ(outro[0]["kind"], 2);
    // The location points at the name in the header, columns 3 to 8, not at the whole passage.
    EXPECT_EQ(outro[0]["location"], json({{"uri", kOther}, {"range", lsp_range(0, 3, 0, 8)}}));
}

// Four passages give three lenses. Hub and Room have outgoing links, so their lenses count those,
// although Hub also links to Room; Hall has none and shows how many passages link to it; Alone has
// neither and gets no lens.
TEST(CodeLens, OutgoingEdgesFirstThenDistinctReferrers) {
    StoryState story;
    story.add(kUri,
              ":: Hub\r\n[[one->Room]] [[two->Room]] [[Hall]]\r\n"
              ":: Room\r\n[[Hall]]\r\n"
              ":: Hall\r\nA dead end.\r\n"
              ":: Alone\r\nNothing.\r\n");
    story.add(kOther, ":: Side\n[[Hall]] [[Hall]]\n");
    const json lenses = code_lens(story.lock, StoryState::document(kUri));
    ASSERT_TRUE(lenses.is_array());
    ASSERT_EQ(lenses.size(), 3u);
    // Two links to one target with different texts are two edges.
    EXPECT_EQ(lenses[0]["command"]["title"], "3 links →");
    // The lens spans the header text, six columns for ":: Hub", without the carriage return.
    EXPECT_EQ(lenses[0]["range"], lsp_range(0, 0, 0, 6));
    EXPECT_EQ(lenses[0]["command"]["command"], "");
    EXPECT_FALSE(lenses[0]["command"].contains("arguments"));
    EXPECT_EQ(lenses[1]["command"]["title"], "1 links →");
    // Hub, Room and Side link to Hall; Side's two links count once.
    EXPECT_EQ(lenses[2]["command"]["title"], "3 refs");
    EXPECT_EQ(lenses[2]["range"], lsp_range(4, 0, 4, 7));

    StoryState lonely;
    // With no lens to show, the answer is null, not an empty array.
    lonely.add(kUri, ":: Alone\nNothing.\n");
    EXPECT_TRUE(code_lens(lonely.lock, StoryState::document(kUri)).is_null());
}

}  // namespace
}  // namespace tolm_server::handlers::semantic
