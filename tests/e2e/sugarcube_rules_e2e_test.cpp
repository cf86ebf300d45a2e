// SugarCube's horizontalRule parser matches
//   /^----+$\n?|<[Hh][Rr]\s*\/?>\n?/   before 2.37, and
//   /^----+\s*$/                       from 2.37 on:
// a line of four or more dashes followed by blanks is a rule from 2.37 on
// and text (its "--" em dashes) before. The semantic tokens and the hover
// read it as the version the story names does (none named: a rule), and an
// edit of that version gives the answers a fresh server gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using namespace tolm_test;

namespace {

constexpr int kHorizontalRule = 23;
// Legend positions.
constexpr int kProse = 18;
constexpr int kInlineStyle = 19;
constexpr const char* kRule = "**`----` Horizontal Rule**";

// The lines of the file's rule tokens.
std::vector<int> rule_lines(OneFileStory& story) {
    std::vector<int> out;
    for (const auto& t : story.tokens()) {
        if (t.type == kHorizontalRule) out.push_back(t.line);
    }
    return out;
}

bool hovers_rule(OneFileStory& story, const std::string& needle) {
    return story.hover(needle).rfind(kRule, 0) == 0;
}

}  // namespace

TEST(SugarCubeRulesE2E, EditingTheVersionRereadsARuleFollowedByBlanks) {
    // The StoryData passage in a file of its own: the story's file is read
    // again without being edited.
    OneFileStory story({{"data.tw", story_data("2.37.3")},
                        {"story.tw", ":: Start\nAbove\n---- \nMiddle\n----\nBelow\n<<if true>>\n-----\t\n<</if>>\n"}},
                       OneFileStory::Opened::settled);
    const std::vector<int> every_rule{2, 4, 7};
    EXPECT_EQ(rule_lines(story), every_rule);
    EXPECT_TRUE(hovers_rule(story, "---- "));

    story.replace("2.37.3", "2.36.1", "data.tw");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "to 2.36.1: " << difference;
    EXPECT_EQ(rule_lines(story), std::vector<int>{4});
    EXPECT_FALSE(hovers_rule(story, "---- "));
    EXPECT_TRUE(hovers_rule(story, "----\n"));

    story.replace("2.36.1", "2.37.3", "data.tw");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "back to 2.37.3: " << difference;
    EXPECT_EQ(rule_lines(story), every_rule);

    // Under 2.36 again, then a story that names no version: the newest reading.
    story.replace("2.37.3", "2.36.1", "data.tw");
    story.replace("\"format-version\": \"2.36.1\", ", "", "data.tw");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "no version: " << difference;
    EXPECT_EQ(rule_lines(story), every_rule);
    EXPECT_TRUE(hovers_rule(story, "---- "));
}

// A rule line typed into a passage under 2.36 is text, and a later change
// of the version reads it again.
TEST(SugarCubeRulesE2E, ARuleTypedUnder236FollowsTheNextChange) {
    OneFileStory story({{"data.tw", story_data("2.36.1")}, {"story.tw", ":: Start\nAbove\nx\nBelow\n"}},
                       OneFileStory::Opened::settled);
    story.replace("x\n", "---- \n");
    EXPECT_TRUE(rule_lines(story).empty());
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "typed on 2.36.1: " << difference;
    story.replace("2.36.1", "2.37.3", "data.tw");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "to 2.37.3: " << difference;
    EXPECT_EQ(rule_lines(story), std::vector<int>{2});
}

// SugarCube joins the lines of a passage tagged nobr, of a <<nobr>> body and,
// under Config.passages.nobr, of every passage with spaces before it reads
// them: a line of dashes there is no line of its own, and its "--" show as
// em dashes, unless the dashes are all the joined text holds.
TEST(SugarCubeRulesE2E, DashesInJoinedLinesAreEmDashesInTheTokensAndTheHover) {
    const std::string story_text =
        ":: Start\nAbove\n----\nBelow\n\n"
        ":: Joined [nobr]\nAbove\n-----\nBelow\n\n"
        ":: Body\n<<nobr>>\nx\n------\ny\n<</nobr>>\n<<nobr>>\n-------\n<</nobr>>\n";
    OneFileStory story({{"data.tw", story_data("2.37.3")}, {"story.tw", story_text}}, OneFileStory::Opened::settled);
    EXPECT_EQ(rule_lines(story), (std::vector<int>{2, 17}));
    EXPECT_TRUE(hovers_rule(story, "----\nBelow"));
    EXPECT_EQ(story.hover("-----\n").rfind("**`-----` Em Dashes**\n\nNot a horizontal rule here: SugarCube shows "
                                           "`\u2014\u2014-`, each `--` an em dash.",
                                           0),
              0u)
        << story.hover("-----\n");
    EXPECT_EQ(story.hover("------\n").rfind("**`------` Em Dashes**", 0), 0u) << story.hover("------\n");
    EXPECT_TRUE(hovers_rule(story, "-------\n"));

    // The same passages under Config.passages.nobr: every one is joined, and
    // the last <<nobr>> body then holds " ------- ", which is no rule either.
    OneFileStory all_joined({{"data.tw", story_data("2.37.3")},
                             {"script.tw", ":: Setup [script]\nConfig.passages.nobr = true;\n"},
                             {"story.tw", story_text}},
                            OneFileStory::Opened::settled);
    EXPECT_TRUE(rule_lines(all_joined).empty());
    EXPECT_EQ(all_joined.hover("----\nBelow").rfind("**`----` Em Dashes**", 0), 0u) << all_joined.hover("----\nBelow");
}

// The other line-start markup follows the same rule: headings, list items,
// blockquotes, blockquote blocks and code blocks are markup where a line
// starts them, and in a joined passage only where they start the joined
// text (a <<nobr>> body's own text included); "{{{" on a joined line opens
// inline code. The tokens read it so, and the hover explains only markup
// they read opening at the marker.
TEST(SugarCubeRulesE2E, LineStartMarkupInJoinedPassagesIsTextInTheTokensAndTheHover) {
    const std::string lines = "x\n!Head\n* item\n# num\n> quote\n<<<\nq\n<<<\n{{{\ncode\n}}}\n";
    const std::string story_text = ":: Start\n" + lines + "\n:: Joined [nobr]\n" + lines +
                                   "\n:: Lead [nobr]\n!!Lead\ny\n\n"
                                   ":: Macro\n<<nobr>>\n#First\n* more\n<</nobr>>\n\n"
                                   ":: Code\n{{{\na\n}}} \n> inside\n{{{x}}} y\n}}}\n";
    OneFileStory story({{"data.tw", story_data("2.37.3")}, {"story.tw", story_text}},
                       OneFileStory::Opened::settled);
    struct Case {
        std::string marker;  // from the marker to the end of its line
        int type;
        std::string hover;
    };
    const Case cases[] = {
        {"!Head", 22, "**`!` Heading**"},
        {"* item", 24, "**`*` Unordered List Item**"},
        {"# num", 24, "**`#` Ordered List Item**"},
        {"> quote", 25, "**`>` Blockquote**"},
        {"<<<\nq", 26, "**`<<<` Block Blockquote**"},
        {"{{{\ncode", 28, "**`{{{` Code Block**"},
    };
    const auto has = [](const std::vector<int>& types, int type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        EXPECT_TRUE(has(story.token_types(c.marker, ":: Start"), c.type));
        EXPECT_EQ(story.hover("\n" + c.marker, ":: Start").rfind(c.hover, 0), 0u) << story.hover("\n" + c.marker);
        EXPECT_FALSE(has(story.token_types(c.marker, ":: Joined"), c.type));
        const std::string joined = story.hover("\n" + c.marker, ":: Joined");
        if (c.type == 28) {
            EXPECT_TRUE(has(story.token_types(c.marker, ":: Joined"), 29));
            EXPECT_EQ(joined.rfind("**`{{{` Inline Code**", 0), 0u) << joined;
        } else {
            EXPECT_EQ(joined, "");
        }
    }
    // What starts the joined text stays markup.
    EXPECT_TRUE(has(story.token_types("!!Lead"), 22));
    EXPECT_EQ(story.hover("\n!!Lead").rfind("**`!!` Heading**", 0), 0u) << story.hover("\n!!Lead");
    EXPECT_TRUE(has(story.token_types("#First"), 24));
    EXPECT_EQ(story.hover("\n#First").rfind("**`#` Ordered List Item**", 0), 0u) << story.hover("\n#First");
    EXPECT_FALSE(has(story.token_types("* more"), 24));
    EXPECT_EQ(story.hover("\n* more"), "");
    // A code block ends at a line that is "}}}" alone: the markers of the
    // lines before it are its text.
    EXPECT_TRUE(has(story.token_types("> inside"), 28));
    EXPECT_EQ(story.hover("\n> inside"), "");
    EXPECT_EQ(story.hover("\n{{{x}}} y"), "");
}

// SugarCube's customStyle parser opens a style at every "@@" and reads the
// declarations its inlineCss helper matches ("name:value;", "name(value):",
// "#id .class;"), none giving a span of class "marked"; the styled text runs
// to the next "@@". The tokens show the declarations as the style and the
// text as prose.
TEST(SugarCubeRulesE2E, StyleMarkupReadsTheDeclarationsSugarCubeReads) {
    OneFileStory story({{"data.tw", story_data("2.37.3")},
                        {"story.tw", ":: Start\n@@Text@@\n@@white-space(pre):a  b@@\n"
                                     "@@color:red;background:blue;Hi@@\n@@ .c #d;e@@\n@@f:g@@ tail\n"}},
                       OneFileStory::Opened::settled);
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& t : story.tokens()) {
        if (t.type == kProse || t.type == kInlineStyle) seen.emplace_back(t.text, t.type);
    }
    const std::vector<std::pair<std::string, int>> expected{
        {"Text", kProse},
        {"white-space(pre)", kInlineStyle},
        {"a  b", kProse},
        {"color:red;background:blue", kInlineStyle},
        {"Hi", kProse},
        {" .c #d", kInlineStyle},
        {"e", kProse},
        {"f:g", kProse},
        {" tail", kProse},
    };
    EXPECT_EQ(seen, expected);

    // A passage of styled text alone has content: the text.
    OneFileStory styled(
        {{"data.tw", story_data("2.37.3")}, {"story.tw", ":: Start\n[[Styled]]\n\n:: Styled\n@@Only@@\n"}},
        OneFileStory::Opened::settled);
    for (const auto& d : styled.diagnostics()) EXPECT_NE(d["code"], "EmptyPassage") << d.dump();
}
