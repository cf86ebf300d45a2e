// The variable views over the real binary read SugarCube code as SugarCube
// runs it: a destructuring assignment writes its targets, a variable inside
// a literal value is itself (not the variable the value is given to), text
// in a string is no variable unless <<print>> wikifies it, and
// State.setVar writes the assignment target its name text is.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData = story_data("2.37.3", "SugarCube", "6A1D5D0E-2C51-4B0B-9A57-1F8C3AB5E7D2");

const std::string kStory = kStoryData +
    ":: StoryInit\n"
    "<<set [$a, $b] to [1, 2]>>\n"
    "<<set [$x = $seed] to []>>\n"
    "<<set [_t, ...$rest] to [1, 2, 3]>>\n"
    "<<run [$y] = [1]>><<run ({k: $z} = {k: 1})>>\n"
    "<<run State.setVar(\" $viaSet\", 1); State.setVar(\"$sum + $other\", 1); "
    "State.setVar(\"$hero.name\", 'Ann'); State.setVar(\"$grid[0]\", 1)>>\n\n"
    ":: Start\n"
    "<<set $o to {a: $gem, n: {m: $gem}}>>\n"
    "<<set $arr to [1, $coin]>>\n"
    "<<set $bag ??= {size: 1}>>\n"
    "<<set setup.greeting to \"Hello $name\">>\n"
    "<<set window.label to '$cost coins'>>\n"
    "<<run alert(\"$alerted\")>>\n"
    "<<if \"$flag\" === \"x\">>.<</if>>\n"
    "<<print \"Gold: $gold\">>\n"
    "$a $b $x $rest $y $z $viaSet $hero $grid\n\n"
    ":: Hall\n"
    "$a $x $o\n";

// Legend positions of the token types (see the lifecycle test).
constexpr int kVariableToken = 9;
constexpr int kStringToken = 13;

}  // namespace

TEST(SugarCubeCodeReadingE2E, DestructuringWritesEveryTarget) {
    OneFileStory story(kStory, OneFileStory::Opened::yes);
    const Flow flow = story.flow();
    for (const char* name : {"$a", "$b", "$x", "$rest", "$y", "$z"}) {
        EXPECT_EQ(flow.passages_writing(name), std::set<std::string>{"StoryInit"}) << name;
    }
    // A default is read as any expression is.
    EXPECT_EQ(flow.reads("$seed"), 1u);
    EXPECT_TRUE(flow.passages_writing("$seed").empty());
    // The target of a destructuring write is hovered as written there.
    EXPECT_EQ(story.hover("$a, $b"), "**$a** `story`\n\nWritten in: StoryInit\nRead in 2 location(s)");
    EXPECT_EQ(story.hover("$x = $seed"), "**$x** `story`\n\nWritten in: StoryInit\nRead in 2 location(s)");
    EXPECT_EQ(texts_and_kinds(story.highlights("$a", "[$a")),
              (std::vector<std::pair<std::string, int>>{{"$a", 3}, {"$a", 2}, {"$a", 2}}));
    // StoryInit's writes, destructuring and State.setVar targets among
    // them, are set on entering a passage ($viaSet, $x, $y and $z folded).
    EXPECT_EQ(story.hint("Hall"), "// init: $a, $b, $grid, $hero, $rest, \u2026 +4");
}

TEST(SugarCubeCodeReadingE2E, AVariableInsideALiteralValueIsItself) {
    OneFileStory story(kStory, OneFileStory::Opened::yes);
    EXPECT_EQ(story.hover("$gem", ":: Start"), "**$gem** `story`\n\nNever written\nRead in 2 location(s)");
    EXPECT_EQ(story.hover("$gem}", ":: Start"), "**$gem** `story`\n\nNever written\nRead in 2 location(s)");
    EXPECT_EQ(story.hover("$coin", ":: Start"), "**$coin** `story`\n\nNever written\nRead in 1 location(s)");
    using Marks = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(texts_and_kinds(story.highlights("$gem", ":: Start")), (Marks{{"$gem", 2}, {"$gem", 2}}));
    EXPECT_EQ(texts_and_kinds(story.highlights("$coin", ":: Start")), (Marks{{"$coin", 2}}));
    // The literal's properties are still written; `??=` gives its literal whole.
    const Flow flow = story.flow();
    EXPECT_EQ(flow.written_properties("$o"), (std::set<std::string>{"a", "n"}));
    EXPECT_EQ(flow.written_properties("$arr"), (std::set<std::string>{"0", "1"}));
    EXPECT_EQ(flow.written_properties("$bag"), std::set<std::string>{"size"});
    EXPECT_TRUE(flow.passages_writing("$gem").empty());
    EXPECT_TRUE(flow.passages_writing("$coin").empty());
}

TEST(SugarCubeCodeReadingE2E, TextInAStringIsNoVariableUnlessPrinted) {
    OneFileStory story(kStory, OneFileStory::Opened::yes);
    const Flow flow = story.flow();
    for (const char* text : {"$name", "$cost", "$alerted", "$flag"}) {
        EXPECT_EQ(flow.variables.count(text), 0u) << text;
    }
    for (const auto& mark : story.highlights("$name", ":: Start")) EXPECT_EQ(mark.kind, 1) << mark.text;
    // The hover there is the macro's, as anywhere else in its code.
    EXPECT_EQ(story.hover("$name", ":: Start").rfind("**`<<set>>`**", 0), 0u);
    EXPECT_EQ(story.token_types("$name", ":: Start"), std::vector<int>{kStringToken});
    // <<print>> wikifies the text it prints: the naked variable is read.
    EXPECT_EQ(flow.reads("$gold"), 1u);
    EXPECT_EQ(story.hover("$gold", ":: Start"), "**$gold** `story`\n\nNever written\nRead in 1 location(s)");
    EXPECT_EQ(story.token_types("$gold", ":: Start"), std::vector<int>{kVariableToken});
}

TEST(SugarCubeCodeReadingE2E, SetVarWritesTheTargetItsNameIs) {
    OneFileStory story(kStory, OneFileStory::Opened::yes);
    const Flow flow = story.flow();
    EXPECT_EQ(flow.passages_writing("$viaSet"), std::set<std::string>{"StoryInit"});
    EXPECT_EQ(flow.written_properties("$hero"), std::set<std::string>{"name"});
    EXPECT_EQ(flow.passages_writing("$grid"), std::set<std::string>{"StoryInit"});
    // "$sum + $other" is no assignment target: nothing is written.
    EXPECT_EQ(flow.variables.count("$sum"), 0u);
    EXPECT_EQ(flow.variables.count("$other"), 0u);
}
