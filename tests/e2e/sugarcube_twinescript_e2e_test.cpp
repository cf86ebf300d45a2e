// <<script>> runs its body as TwineScript when its first argument names that
// language (bare or quoted, in any case), from SugarCube 2.37 on: there
// `$gold = 5` writes the story variable and `$seen` reads it, in every view
// an editor shows (variable flow, hover, highlight, inlay hints, semantic
// tokens, completion). With no argument or "javascript" the body is plain
// JavaScript, with any other argument it does not run, and SugarCube 2.36
// runs every body as plain JavaScript. An edit of the version the story
// names gives the answers a fresh server gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using namespace tolm_test;

namespace {

const std::string kPassages =
    ":: StoryInit\n"
    "<<script \"twinescript\">>$gold = 5; _t = $seen;<</script>>\n"
    "<<script>>var $el = 1; State.variables.bag = [];<</script>>\n"
    "<<script 'lua'>>$never = 1;<</script>>\n\n"
    ":: Start\n"
    "$gold $bag\n"
    "<<script TwineScript>>\n$gold += 1;\n<</script>>\n"
    "<<script>>\n$gold = $seen;\n<</script>>\n";

// The story's files are open in the editor, the openings handled.
constexpr auto kOpened = OneFileStory::Opened::settled;

constexpr int kVariable = 9;
constexpr int kDefinition = 1;

bool has_token(const std::vector<Token>& tokens, const std::string& text, int type, int modifiers) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) {
        return t.text == text && t.type == type && t.modifiers == modifiers;
    });
}

// The inlay hint labels of the whole file.
std::vector<std::string> hint_labels(OneFileStory& story) {
    std::vector<std::string> out;
    for (const auto& h : story.hints()) {
        if (h["label"].is_string()) out.push_back(h["label"].get<std::string>());
    }
    return out;
}

// The lines of the document highlights of the variable at `needle`, in order.
std::vector<int> highlight_lines(OneFileStory& story, const std::string& needle) {
    std::vector<int> out;
    for (const auto& mark : story.highlights(needle)) out.push_back(mark.line);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(SugarCubeTwineScriptE2E, ATwineScriptBodyWritesAndReadsStoryVariablesFrom237On) {
    OneFileStory story(story_data("2.37.3") + kPassages, kOpened);
    const auto flow = story.flow();
    using Passages = std::set<std::string>;
    ASSERT_TRUE(flow.variables.count("$gold"));
    EXPECT_EQ(flow.passages_writing("$gold"), (Passages{"StoryInit", "Start"}));
    EXPECT_EQ(flow.passages_reading("$seen"), (Passages{"StoryInit"}));
    // The state API counts in plain JavaScript; `$el` there is JavaScript's,
    // and a body in an unknown language does not run.
    EXPECT_EQ(flow.passages_writing("$bag"), (Passages{"StoryInit"}));
    for (const char* absent : {"$el", "$never"}) EXPECT_EQ(flow.variables.count(absent), 0u) << absent;

    const std::string hover = story.hover("$gold $bag");
    EXPECT_NE(hover.find("Written in: StoryInit, Start"), std::string::npos) << hover;
    // Highlight: the writes of both TwineScript bodies and the prose read;
    // the plain body's `$gold` (line 14) is no story variable.
    EXPECT_EQ(highlight_lines(story, "$gold $bag"), (std::vector<int>{4, 9, 11}));
    const auto hints = hint_labels(story);
    EXPECT_NE(std::find(hints.begin(), hints.end(), "// init: $bag, $gold"), hints.end()) << json(hints).dump();
}

TEST(SugarCubeTwineScriptE2E, Before237EveryScriptBodyIsPlainJavaScript) {
    OneFileStory story(story_data("2.36.1") + kPassages, kOpened);
    const auto flow = story.flow();
    using Passages = std::set<std::string>;
    // Only the prose reads $gold; nothing writes it and nothing reads $seen.
    ASSERT_TRUE(flow.variables.count("$gold"));
    EXPECT_EQ(flow.passages_writing("$gold"), Passages{});
    EXPECT_EQ(flow.passages_reading("$gold"), (Passages{"Start"}));
    EXPECT_EQ(flow.variables.count("$seen"), 0u);
    // The body in an unknown language runs as JavaScript too.
    EXPECT_EQ(flow.variables.count("$never"), 0u);
    EXPECT_EQ(flow.passages_writing("$bag"), (Passages{"StoryInit"}));
    EXPECT_EQ(highlight_lines(story, "$gold $bag"), (std::vector<int>{9}));
    const auto hints = hint_labels(story);
    EXPECT_NE(std::find(hints.begin(), hints.end(), "// init: $bag"), hints.end()) << json(hints).dump();
}

TEST(SugarCubeTwineScriptE2E, TokensAndCompletionFollowTheLanguageOfTheBody) {
    for (const std::string version : {"2.37.3", "2.36.1"}) {
        OneFileStory story(story_data(version) + ":: StoryInit\n<<set $other to 1>>\n\n"
                                                 ":: Start\n<<script 'twinescript'>>$gold = $seen<</script>>\n"
                                                 "<<script>>$gold = $seen<</script>>\n",
                           kOpened);
        const bool twine = version == "2.37.3";
        const auto tokens = story.tokens();
        // In TwineScript `$gold` is the story variable the body writes.
        EXPECT_EQ(has_token(tokens, "$gold", kVariable, kDefinition), twine) << version;
        // In plain JavaScript it is an undeclared name, no variable of the story.
        const auto gold_tokens = std::count_if(tokens.begin(), tokens.end(),
                                               [](const Token& t) { return t.text == "$gold"; });
        EXPECT_EQ(gold_tokens, twine ? 1 : 0) << version;

        // After `$` the TwineScript body offers the story's variables (not
        // `$gold`, named nowhere but under the cursor); a plain JavaScript
        // body, where `$` starts a JavaScript name, none.
        const std::set<std::string> in_twine = story.completions("$gold = $seen<</script>>", "$");
        const std::set<std::string> in_plain = story.completions("$gold = $seen<</script>>", "$", 1);
        if (twine) {
            EXPECT_TRUE(in_twine.count("$other") && in_twine.count("$seen")) << json(in_twine).dump();
        } else {
            EXPECT_TRUE(in_twine.empty()) << json(in_twine).dump();
        }
        EXPECT_TRUE(in_plain.empty()) << version << ": " << json(in_plain).dump();
    }
}

TEST(SugarCubeTwineScriptE2E, EditingTheVersionGivesWhatAFreshServerGives) {
    OneFileStory story(story_data("2.37.3") + kPassages + ":: Later\n<<script>>State.variables.late = 1;<</script>>\n",
                       kOpened);
    auto completions = [&] {
        return std::make_pair(story.completions("$gold += 1", "$"), story.completions("$gold = $seen;", "$"));
    };
    const auto newest = completions();
    EXPECT_TRUE(newest.first.count("$seen"));
    story.replace("2.37.3", "2.36.1");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "to 2.36.1: " << difference;
    EXPECT_EQ(story.flow().variables.count("$seen"), 0u);
    EXPECT_TRUE(completions().first.empty());
    // Typed over, through versions that do not read.
    story.replace("2.36.1", "2.3");
    story.replace("2.3", "2.37.3");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "back to 2.37.3: " << difference;
    EXPECT_EQ(story.flow().variables.count("$seen"), 1u);
    EXPECT_EQ(completions(), newest);
    // A story that names no version reads as the newest.
    story.replace("\"format-version\": \"2.37.3\", ", "");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "no version: " << difference;
    EXPECT_EQ(story.flow().variables.count("$seen"), 1u);
}

// A file that held no <<script>> naming a language when the version changed
// was left as it was parsed; a <<script>> typed into it afterwards is read
// under the version in force, and a later change of the version reads it again.
TEST(SugarCubeTwineScriptE2E, AScriptTypedIntoAFileLeftByAVersionChangeFollowsTheNextChange) {
    OneFileStory story({{"data.tw", story_data("2.37.3")},
                        {"story.tw", ":: StoryInit\n<<set $seen to 1>>\n\n:: Start\n$gold\n\n:: Other\nText.\n"}},
                       kOpened);
    story.replace("2.37.3", "2.36.1", "data.tw");
    story.replace("Text.", "<<script \"twinescript\">>$gold to $seen<</script>>");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "typed on 2.36.1: " << difference;
    const Flow typed = story.flow();
    ASSERT_EQ(typed.variables.count("$gold"), 1u);
    EXPECT_TRUE(typed.passages_writing("$gold").empty());
    story.replace("2.36.1", "2.37.3", "data.tw");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "back to 2.37.3: " << difference;
    EXPECT_EQ(story.flow().passages_writing("$gold"), std::set<std::string>{"Other"});
}
