// Where a SugarCube macro tag starts and ends, as every view of the real
// server reads it: SugarCube reads "<<" as a tag only where a macro name
// follows at once (its macro pattern must match at the "<<"), so a text
// "<< Back" opens nothing; and signature help names the argument the cursor
// stands in, as SugarCube's argument lexer splits the call.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using namespace tolm_test;

namespace {

const std::string kBody =
    ":: Start\n"
    "<a href=\"/\"><< Back to all puzzles</a>\n"
    "<<if $x>>yes<</if>>\n"
    "<<if $y>>\n"
    "Folded.\n"
    "<</if>>\n"
    "<< if true>>not a call\n"
    "<<link \"Go\" \"Cellar\">><</link>>\n"
    "\n"
    ":: Cellar\n"
    "Down.\n";

std::vector<std::string> messages(const json& diagnostics) {
    std::vector<std::string> out;
    if (!diagnostics.is_array()) return out;
    for (const auto& d : diagnostics) out.push_back(d["message"].get<std::string>());
    return out;
}

// A text "<<" that no name follows is text to the diagnostics, the tokens,
// folding, completion and signature help: the calls after it read as they
// do without it.
TEST(SugarCubeTagReadingE2E, TextDoubleAngleOpensNothing) {
    OneFileStory story(story_data("2.37.3") + kBody, OneFileStory::Opened::settled);
    OneFileStory plain(story_data("2.37.3") + ":: Start\n<<if $x>>yes<</if>>\n<<if $y>>\nFolded.\n<</if>>\n" +
                           "<<link \"Go\" \"Cellar\">><</link>>\n\n:: Cellar\nDown.\n",
                       OneFileStory::Opened::settled);
    EXPECT_EQ(messages(story.diagnostics()), messages(plain.diagnostics()));

    // Text, not a macro tag: no macro or tag delimiter token covers it.
    constexpr int kMacro = 7;
    constexpr int kMacroDelimiter = 21;
    for (const std::string needle : {"<< Back", "Back", "<< if true", "if true", "true>>"}) {
        for (const int type : story.token_types(needle)) {
            EXPECT_NE(type, kMacro) << needle;
            EXPECT_NE(type, kMacroDelimiter) << needle;
        }
    }
    EXPECT_EQ(story.token_types("if $x"), std::vector<int>{kMacro});

    const json folds = story.ask("textDocument/foldingRange", {{"textDocument", story.document()}});
    const int open = story.position("<<if $y")["line"];
    const int close = story.position("<</if>>", 0, "Folded")["line"];
    bool folded = false;
    for (const auto& f : folds) folded = folded || (f["startLine"] == open && f["endLine"] == close);
    EXPECT_TRUE(folded) << folds;

    // No macro name is typed after "<< ".
    for (const auto& label : story.completions("Back")) {
        EXPECT_NE(label, "back") << "a macro item after a text \"<< \"";
    }
    EXPECT_TRUE(story.ask("textDocument/signatureHelp", story.at("Back", 2)).is_null());
    const json help = story.ask("textDocument/signatureHelp", story.at("Cellar", 2, "<<link"));
    ASSERT_TRUE(help.is_object()) << help;
    EXPECT_EQ(help["activeParameter"], 1);
}

// Signature help's active parameter through the real server: `|` marks the
// cursor; `label` is the signature's, none where no call's arguments hold
// the cursor.
TEST(SugarCubeTagReadingE2E, SignatureHelpNamesTheArgumentSugarCubeReads) {
    struct Case {
        std::string line;
        std::optional<std::string> label;
        int active = 0;
    };
    const std::vector<Case> cases = {
        {"<<link \"Go\" \"Cel|lar\">>", "<<link linkText, passage>>", 1},
        {"<<link \"G|o\" \"Cellar\">>", "<<link linkText, passage>>", 0},
        {"<<link \"Go, now\" |\"Cellar\">>", "<<link linkText, passage>>", 1},
        {"<<link [[It's late->Cellar]] |>>", "<<link linkText, passage>>", 1},
        {"<<link `\"a\" + $b` \"Cel|lar\">>", "<<link linkText, passage>>", 1},
        {"<<greet \"a\" \"b\" \"|c\">>", "<<greet arg1, arg2, arg3>>", 2},
        {"<<greet \"a\", \"|b\">>", "<<greet arg1, arg2, arg3>>", 2},
        {"<<set $a to \"x\" + \"|y\">>", "<<set expression>>", 0},
        {"<<print \"a\" |\"b\">>", "<<print expression>>", 0},
        {"<< Back <<link \"A\" \"|B\">>", "<<link linkText, passage>>", 1},
        {"<<set _x to $args[0]> <<link \"A\" \"|B\">>", "<<set expression>>", 0},
        {"<< link \"A\" \"|B\">>", std::nullopt},
        // A one-expression macro has that one parameter, as <<set>> does.
        {"<<if $gold| > 3>>Rich<</if>>", "<<if expression>>", 0},
        {"<<if $a>>a<<elseif $b an|d $c>>b<</if>>", "<<elseif expression>>", 0},
        {"<<for _i| range $list>>x<</for>>", "<<for expression>>", 0},
        // A closing tag is no call: none on it, nor at either of its edges.
        {"<<link \"Go\" \"Cellar\">>Go<</link>>|", std::nullopt},
        {"<<if $gold>>Rich|<</if>>", std::nullopt},
        {"<<if $gold>>Rich<</i|f>>", std::nullopt},
    };
    std::string body = ":: Start\n";
    for (const auto& c : cases) {
        std::string line = c.line;
        line.erase(line.find('|'), 1);
        body += line + "\n";
    }
    body += "\n:: Widgets [widget]\n<<widget \"greet\">>_args[0] _args[1] _args[2]<</widget>>\n\n:: Cellar\nDown.\n";
    OneFileStory story(story_data("2.37.3") + body, OneFileStory::Opened::settled);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.line);
        const json params = {{"textDocument", story.document()},
                             {"position", {{"line", 4 + i}, {"character", c.line.find('|')}}}};
        const json help = story.ask("textDocument/signatureHelp", params);
        if (!c.label) {
            EXPECT_TRUE(help.is_null()) << help;
            continue;
        }
        ASSERT_TRUE(help.is_object()) << help;
        EXPECT_EQ(help["signatures"][0]["label"], *c.label);
        EXPECT_EQ(help["activeParameter"], c.active);
    }
}

}  // namespace
