// SugarCube's input macros over the real binary, as their handlers run
// them: a call the handler refuses leaves its variable never written; a
// receiver is trimmed before it is set; autocheck and autoselect read the
// variable they set the input from; a quoted default value is only text.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData = story_data("2.37.3", "SugarCube", "5B0E3D52-58A4-4C1B-9D7E-0C1B4F3E2A77");

// The kind of each highlight (2 read, 3 write) by its line and column.
std::map<std::pair<int, int>, int> kinds_by_start(const std::vector<Highlight>& marks) {
    std::map<std::pair<int, int>, int> out;
    for (const auto& m : marks) out[{m.line, m.character}] = m.kind;
    return out;
}

const std::string kStory = kStoryData +
    ":: Start\n"
    "<<textbox \"$few\">> <<checkbox \"$half\" false>> <<radiobutton \"$lone\">> <<numberbox \"$count\" \"ten\">>\n"
    "<<cycle \"$typo\" autoselct>><<option \"a\">><</cycle>> <<listbox \"$empty\">>\n<</listbox>>\n"
    "<<textbox \"$a + $b\" \"\">> <<textbox \"$x is here\" \"\">>\n"
    "<<textbox \" $trim\" \"\">> <<textbox \"$name\" \"Hello $greeting\">>\n"
    "<<checkbox \"$agree\" false true autocheck>> <<checkbox \"$plain\" false true>>\n"
    "<<cycle \"$mood\" autoselect>><<option \"calm\">><<option \"wild\">><</cycle>>\n"
    "[[Next]]\n\n"
    ":: Next\n"
    "$few $half $lone $count $typo $empty $a $b $x $trim $name $greeting\n";

TEST(SugarCubeInputMacrosE2E, RefusedCallsWriteNothing) {
    OneFileStory story(kStory);
    auto flow = story.flow().variables;
    for (const char* refused : {"$few", "$half", "$lone", "$count", "$typo", "$empty", "$a", "$b", "$x"}) {
        ASSERT_EQ(flow.count(refused), 1u) << refused;
        EXPECT_TRUE(flow[refused]["written_in"].empty()) << refused;
        EXPECT_EQ(story.hover(std::string(refused) + " ", ":: Next"),
                  "**" + std::string(refused) + "** `story`\n\nNever written\nRead in 1 location(s)")
            << refused;
    }
}

TEST(SugarCubeInputMacrosE2E, TakenCallsWriteTheirTrimmedReceiver) {
    OneFileStory story(kStory);
    auto flow = story.flow().variables;
    for (const char* written : {"$trim", "$name", "$agree", "$plain", "$mood"}) {
        ASSERT_EQ(flow.count(written), 1u) << written;
        ASSERT_EQ(flow[written]["written_in"].size(), 1u) << written;
        EXPECT_EQ(flow[written]["written_in"][0]["passage_name"], "Start") << written;
    }
    EXPECT_EQ(story.hover("$trim", ":: Next"), "**$trim** `story`\n\nWritten in: Start\nRead in 1 location(s)");
    // The write lies on the name inside the quotes, past the trimmed space.
    const json at = story.position("$trim", 0);
    const auto trim = kinds_by_start(story.highlights("$trim"));
    ASSERT_EQ(trim.count({at["line"].get<int>(), at["character"].get<int>()}), 1u);
    EXPECT_EQ(trim.at({at["line"].get<int>(), at["character"].get<int>()}), 3);
    // A quoted default value is text: "$greeting" is read only in Next.
    EXPECT_EQ(flow["$greeting"]["read_in"].size(), 1u);
    EXPECT_TRUE(flow["$greeting"]["written_in"].empty());

    // The passages after Start are entered with what Start's inputs set.
    EXPECT_EQ(story.hint("Next"), "// init: $agree, $mood, $name, $plain, $trim");
}

TEST(SugarCubeInputMacrosE2E, AutocheckAndAutoselectReadTheirVariable) {
    OneFileStory story(kStory);
    auto flow = story.flow().variables;
    // Read nowhere else: the keyword's read keeps them in use.
    EXPECT_FALSE(flow["$agree"]["is_unused"].get<bool>());
    EXPECT_FALSE(flow["$mood"]["is_unused"].get<bool>());
    EXPECT_EQ(flow["$agree"]["read_in"].size(), 1u);
    // Without the keyword a checkbox only writes.
    EXPECT_TRUE(flow["$plain"]["is_unused"].get<bool>());
    // The receiver is highlighted where it is written.
    const auto agree = kinds_by_start(story.highlights("$agree"));
    ASSERT_EQ(agree.size(), 1u);
    EXPECT_EQ(agree.begin()->second, 3);
}

TEST(SugarCubeInputMacrosE2E, OnlyAWrittenReceiverIsADefinition) {
    OneFileStory story(kStoryData + ":: Start\n<<textbox \"$kept\" \"\">> <<textbox \"$lost\">>\n");
    constexpr std::uint64_t kDefinition = 1;  // "definition" leads the modifier legend
    const auto modifiers_at = [&](const std::string& name) -> std::optional<std::uint64_t> {
        const json at = story.position(name, 0);
        for (const auto& t : story.tokens()) {
            if (t.line == at["line"] && t.column == at["character"] && t.length == static_cast<int>(name.size())) {
                return t.modifiers;
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(modifiers_at("$kept"), kDefinition);
    EXPECT_EQ(modifiers_at("$lost"), 0u);
}

}  // namespace
