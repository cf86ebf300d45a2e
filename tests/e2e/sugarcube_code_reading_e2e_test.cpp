// The variable views over the real binary read SugarCube code as SugarCube
// runs it: a destructuring assignment writes its targets, a variable inside
// a literal value is itself (not the variable the value is given to), a
// logical assignment reads what it tests while the parts of the literal it
// gives are only written, text in a string is no variable unless <<print>>
// wikifies it, and State.setVar writes the assignment target its name text
// is.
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

// `??=`, `||=` and `&&=` read their target (the test) and, when it fails,
// give a literal whose parts are made anew: the target is read and written
// in every view, each part only written, as `=` writes them. `+=` stays a
// read and a write of its variable.
TEST(SugarCubeCodeReadingE2E, ALogicalAssignmentReadsItsTargetAndOnlyWritesTheParts) {
    const std::string text = story_data("2.37.3") +
                             ":: StoryInit\n"
                             "<<set $plain to {p: 1}>><<set $sum to 0>>\n\n"
                             ":: Start\n"
                             "<<set $player.car ?\?= {has: true, fuel: 0}>>\n"
                             "<<set $bag ||= [1, 2]>>\n"
                             "<<set $deep &&= {k: {j: 1}}>>\n"
                             "<<set $sum += 1>>\n";
    OneFileStory story(text, OneFileStory::Opened::yes);
    const Flow flow = story.flow();
    // A variable's entry or a property's, by its full name.
    const auto entry = [&](const std::string& full) -> json {
        const std::size_t dot = full.find('.');
        json node = flow.variable(full.substr(0, dot)).value_or(json());
        for (std::size_t at = dot; at != std::string::npos && !node.is_null();) {
            const std::size_t next = full.find('.', at + 1);
            const std::string name = full.substr(at + 1, next == std::string::npos ? next : next - at - 1);
            json found;
            for (const auto& p : node["properties"]) {
                if (p["name"] == name) found = p;
            }
            node = found;
            at = next;
        }
        return node;
    };
    struct Case {
        const char* name;
        const char* writer;
        std::size_t reads;
    };
    const Case cases[] = {
        // A property as the target, with an object.
        {"$player", "Start", 1}, {"$player.car", "Start", 1},
        {"$player.car.has", "Start", 0}, {"$player.car.fuel", "Start", 0},
        // An array.
        {"$bag", "Start", 1}, {"$bag.0", "Start", 0}, {"$bag.1", "Start", 0},
        // A nested literal: no level of it is read.
        {"$deep", "Start", 1}, {"$deep.k", "Start", 0}, {"$deep.k.j", "Start", 0},
        // `=` reads nothing.
        {"$plain", "StoryInit", 0}, {"$plain.p", "StoryInit", 0},
    };
    for (const Case& c : cases) {
        const json node = entry(c.name);
        ASSERT_FALSE(node.is_null()) << c.name;
        std::set<std::string> writers;
        for (const auto& at : node["written_in"]) writers.insert(at["passage_name"].get<std::string>());
        EXPECT_EQ(writers, std::set<std::string>{c.writer}) << c.name;
        EXPECT_EQ(node["read_in"].size(), c.reads) << c.name;
        for (const auto& at : node["read_in"]) EXPECT_EQ(at["passage_name"], "Start") << c.name;
    }
    EXPECT_EQ(flow.passages_writing("$sum"), (std::set<std::string>{"StoryInit", "Start"}));
    EXPECT_EQ(flow.reads("$sum"), 1u);

    // The passage's own views: the read of the test sits on the target, the
    // writes on the parts.
    EXPECT_EQ(story.hover("$player"), "**$player** `story`\n\nWritten in: Start\nRead in 1 location(s)");
    using Marks = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(texts_and_kinds(story.highlights("$player")),
              (Marks{{"$player.car", 2}, {"has: true", 3}, {"fuel: 0", 3}}));
    EXPECT_EQ(texts_and_kinds(story.highlights("$bag")), (Marks{{"$bag", 2}, {"1", 3}, {"2", 3}}));
    EXPECT_EQ(story.watched("Start", "read_in_passage"), (std::set<std::string>{"$player", "$bag", "$deep"}));
    EXPECT_EQ(story.watched("Start", "written_in_passage"),
              (std::set<std::string>{"$player", "$bag", "$deep", "$sum"}));
    // The target is still shown as where the variable is set.
    constexpr int kDefinition = 1;
    for (const char* target : {"$player", "car", "$bag", "$deep"}) {
        const auto tokens = story.tokens_at(target, ":: Start");
        ASSERT_EQ(tokens.size(), 1u) << target;
        EXPECT_EQ(tokens[0].modifiers & kDefinition, kDefinition) << target;
    }
}
