// The variable views over the real binary read Harlowe and Snowman stories
// as those formats run them: every variable a Harlowe macro stores into is
// written (the bound variable of an input macro, each "to" of one (set:), the
// variable whose property is set, the variables of an (unpack:) pattern), and
// a Snowman comparison reads its state variable while a compound assignment
// reads and writes it. Snowman reads only the code its template runs: a
// state variable named in the prose, a comment or a string is none, while
// one named by a string key or standing as a destructuring target is. Each
// tag's code starts afresh, as the template compiles it, and `story.state`
// is the state as `s` is.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "one_file_story.hpp"

using namespace tolm_test;

namespace {

constexpr int kHighlightRead = 2;
constexpr int kHighlightWrite = 3;

const std::string kHarlowe = story_data("3.3.9", "Harlowe", "D674C58C-DEFA-4F70-B7A2-27742230C0AB") +
    ":: Start\n"
    "(set: $a to 1, $b to 2)\n"
    "(set: $c's key to 3)\n"
    "[[Next]]\n\n"
    ":: Next\n"
    "(input-box: bind $name, \"X\")\n"
    "(unpack: (a: 1, 2)\n"
    "    into (a: $h, $i))\n"
    "[[End]]\n\n"
    ":: End\n"
    "$name $a $b $c $h $i\n";

const std::string kSnowman = story_data("2.1.1", "Snowman", "D674C58C-DEFA-4F70-B7A2-27742230C0AC") +
    ":: Start\n"
    "<% s.x = 0; s.y = 0; %>\n"
    "[[Next]]\n\n"
    ":: Next\n"
    "<% if (s.x === 1) { } %>\n"
    "<% s.z += 1; s.y++; %>\n"
    "<%= s.x %> <%= s.z %>\n"
    "[[End]]\n\n"
    ":: End\n"
    "<%= s.z %> <%= s.y %>\n";

const std::string kSnowmanCode = story_data("2.1.1", "Snowman", "D674C58C-DEFA-4F70-B7A2-27742230C0AD") +
    ":: Start\n"
    "Set s.prose = 1 by hand. <% /* s.comment = 1 */ s.code = 's.str = 1'; %>\n"
    "<% s[\"bracket\"] = 1; s['both'] += 1; [s.first, s.second] = [1, 2]; ({k: s.third} = {k: 3}); %>\n"
    "[[Next]]\n\n"
    ":: Next\n"
    "<%= s.prose %> <%= s.comment %> <%= s.code %> <%= s.str %> <%= s.bracket %> <%= s.both %>\n"
    "<%= s.first %> <%= s.second %> <%= s.third %>\n";

constexpr int kVariableToken = 9;  // "variable" in the legend

}  // namespace

TEST(PatternFormatVariablesE2E, HarloweShowsWhatItsMacrosStoreInto) {
    OneFileStory story(kHarlowe);
    // The bound variable of an input macro, the second "to" of a (set:) and
    // the variables of an (unpack:) pattern laid over two lines are written
    // where the macro stands.
    EXPECT_EQ(story.hover("$name", ":: End"), "**$name** `variable`\n\nWritten in: Next\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$b", ":: End"), "**$b** `variable`\n\nWritten in: Start\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$h", ":: End"), "**$h** `variable`\n\nWritten in: Next\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$i", ":: End"), "**$i** `variable`\n\nWritten in: Next\nRead in 1 location(s)");
    // Setting a property reads the variable and stores it again.
    EXPECT_EQ(story.hover("$c", ":: End"), "**$c** `variable`\n\nWritten in: Start\nRead in 2 location(s)");
    EXPECT_EQ(kinds_of(story.highlights("$c's")), (std::vector<int>{kHighlightWrite, kHighlightRead}));

    EXPECT_EQ(story.hint("Next"), "// init: $a, $b, $c");
    EXPECT_EQ(story.watched("End", "initialized_at_entry"),
              (std::set<std::string>{"$a", "$b", "$c", "$h", "$i", "$name"}));
    EXPECT_TRUE(story.watched("End", "potentially_uninitialized").empty());
}

TEST(PatternFormatVariablesE2E, SnowmanComparisonsReadAndCompoundAssignmentsReadAndWrite) {
    OneFileStory story(kSnowman);
    // "===" compares: s.x stays written in Start alone.
    EXPECT_EQ(story.hover("s.x ==="), "**x** `variable`\n\nWritten in: Start\nRead in 2 location(s)");
    EXPECT_EQ(kinds_of(story.highlights("s.x ===")),
              (std::vector<int>{kHighlightWrite, kHighlightRead, kHighlightRead}));
    // "+=" reads s.z and writes it; "++" does the same to s.y.
    EXPECT_EQ(story.hover("s.z +="), "**z** `variable`\n\nWritten in: Next\nRead in 3 location(s)");
    EXPECT_EQ(story.hover("s.y", ":: End"), "**y** `variable`\n\nWritten in: Start, Next\nRead in 2 location(s)");
    EXPECT_EQ(kinds_of(story.highlights("s.z +=")),
              (std::vector<int>{kHighlightWrite, kHighlightRead, kHighlightRead}));

    EXPECT_EQ(story.hint("End"), "// init: x, y, z");
    // Next reads s.z before anything has set it.
    EXPECT_EQ(story.watched("Next", "potentially_uninitialized"), (std::set<std::string>{"z"}));
    EXPECT_EQ(story.watched("Next", "written_in_passage"), (std::set<std::string>{"y", "z"}));
}

TEST(PatternFormatVariablesE2E, SnowmanReadsOnlyTheCodeItsTemplateRuns) {
    OneFileStory story(kSnowmanCode);
    // Prose, a comment and a string set nothing: no variable there, and the
    // reads in Next find nothing written.
    for (const std::string name : {"prose", "comment", "str"}) {
        EXPECT_EQ(story.hover("s." + name, ":: Next"),
                  "**" + name + "** `variable`\n\nNever written\nRead in 1 location(s)")
            << name;
    }
    EXPECT_EQ(story.hover("s.prose"), "");
    const int prose_line = story.position("Set s.prose")["line"];
    std::vector<std::string> variables;
    for (const Token& t : story.tokens()) {
        if (t.type == kVariableToken && t.line == prose_line) variables.push_back(t.text);
    }
    EXPECT_EQ(variables, std::vector<std::string>{"s.code"});
    EXPECT_EQ(story.hover("s.code", ":: Next"), "**code** `variable`\n\nWritten in: Start\nRead in 1 location(s)");
    // A string key in brackets names the variable; "+=" reads and writes.
    EXPECT_EQ(story.hover("s.bracket", ":: Next"),
              "**bracket** `variable`\n\nWritten in: Start\nRead in 1 location(s)");
    EXPECT_EQ(texts_and_kinds(story.highlights("s['both']")),
              (std::vector<std::pair<std::string, int>>{{"s['both']", kHighlightWrite}, {"s.both", kHighlightRead}}));
    const auto bracket = story.tokens_at("s[\"bracket\"]");
    ASSERT_FALSE(bracket.empty());
    EXPECT_EQ(bracket.back().text, "s[\"bracket\"]");
    // The targets of a destructuring assignment are written.
    for (const std::string name : {"first", "second", "third"}) {
        EXPECT_EQ(story.hover("s." + name, ":: Next"),
                  "**" + name + "** `variable`\n\nWritten in: Start\nRead in 1 location(s)")
            << name;
    }
    EXPECT_EQ(story.watched("Next", "potentially_uninitialized"), (std::set<std::string>{"comment", "prose", "str"}));
    EXPECT_EQ(story.watched("Start", "written_in_passage"),
              (std::set<std::string>{"both", "bracket", "code", "first", "second", "third"}));
}

namespace {

// The names of the undefined-variable hints of `diagnostics`.
std::set<std::string> undefined_names(const json& diagnostics) {
    std::set<std::string> names;
    for (const json& d : with_code(diagnostics, "format:sm-undefined-var")) {
        const std::string message = d["message"];
        const std::size_t start = message.find("`s.") + 3;
        names.insert(message.substr(start, message.find('`', start) - start));
    }
    return names;
}

}  // namespace

TEST(PatternFormatVariablesE2E, SnowmanReadsEachTagAsTheTemplateCompilesIt) {
    struct Case {
        std::string body;
        std::set<std::string> reads;
        std::set<std::string> writes;
    };
    const std::vector<Case> cases = {
        // A "/" that opens a tag begins a regular expression, whatever the
        // tag before ended with.
        {"<%= s.a %> <%= /'/.test(s.b) %>", {"a", "b"}, {}},
        // A "[" that opens a tag, or the first line after a line comment
        // that does, begins a destructuring target.
        {"<% s.x = 1 %> <% [s.c, s.d] = [1, 2] %>", {}, {"c", "d", "x"}},
        {"<% s.x = 1 %><% // note\n[s.e] = [1] %>", {}, {"e", "x"}},
        // A block comment or a template literal goes on over the text to a
        // later tag; inside the literal the text's "${...}" is code.
        {"<% /* %> s.g = 1 <% */ s.f = 2 %>", {}, {"f"}},
        {"<% var t = `a ${s.h} %> ${s.i} s.j <% ` %>", {"h", "i"}, {}},
        // Parentheses that only group a variable leave it what it is: an
        // update or compound assignment reads and writes it, "=" writes it,
        // as a destructuring target or a loop's too.
        {"<%= --(s[\"dec\"]) %> <% (s.inc)++ %>", {"dec", "inc"}, {"dec", "inc"}},
        {"<% (s.put) = 1 %> <% ((s['add'])) += 2 %>", {"add"}, {"add", "put"}},
        {"<% [(s.arr), {k: (s.obj)}] = [1, {k: 2}]; for ((s.loop) of [1]) {} %>", {}, {"arr", "loop", "obj"}},
        // The parentheses of a condition, a call or a property access are
        // no grouping of the variable alone.
        {"<% if (s.cond) ++x; while (s.head) --y; f(s.call); (s.prop).n = 1; if (x) (s.after)++ %>",
         {"after", "call", "cond", "head", "prop"},
         {"after"}},
    };
    std::string text = story_data("2.1.1", "Snowman", "D674C58C-DEFA-4F70-B7A2-27742230C0AE");
    for (std::size_t i = 0; i < cases.size(); ++i) text += ":: P" + std::to_string(i) + "\n" + cases[i].body + "\n\n";
    OneFileStory story(text, OneFileStory::Opened::settled);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string passage = "P" + std::to_string(i);
        EXPECT_EQ(story.watched(passage, "read_in_passage"), cases[i].reads) << cases[i].body;
        EXPECT_EQ(story.watched(passage, "written_in_passage"), cases[i].writes) << cases[i].body;
    }
    // Only what is read and written nowhere gets the hint.
    EXPECT_EQ(undefined_names(story.diagnostics()),
              (std::set<std::string>{"a", "b", "h", "i", "call", "cond", "head", "prop"}));
}

TEST(PatternFormatVariablesE2E, SnowmanStoryStateIsTheState) {
    OneFileStory story(story_data("2.1.1", "Snowman", "D674C58C-DEFA-4F70-B7A2-27742230C0AF") +
                           ":: Start\n"
                           "<% story.state.name = 'Ann'; story.state['gold'] += 1; [story.state.hp] = [3] %>\n"
                           "[[Next]]\n\n"
                           ":: Next\n"
                           "<%= story.state.name %> <%= s.gold %> <%= window.story.state.hp %> <%= s.name %>\n",
                       OneFileStory::Opened::settled);
    EXPECT_EQ(story.hover("story.state.name", ":: Next"),
              "**name** `variable`\n\nWritten in: Start\nRead in 2 location(s)");
    EXPECT_EQ(kinds_of(story.highlights("story.state.name =")),
              (std::vector<int>{kHighlightWrite, kHighlightRead, kHighlightRead}));
    EXPECT_EQ(texts_and_kinds(story.highlights("s.gold")),
              (std::vector<std::pair<std::string, int>>{
                  {"story.state['gold']", kHighlightWrite}, {"s.gold", kHighlightRead}}));
    EXPECT_EQ(texts_and_kinds(story.highlights("story.state.hp")),
              (std::vector<std::pair<std::string, int>>{
                  {"story.state.hp", kHighlightWrite}, {"window.story.state.hp", kHighlightRead}}));
    const auto name = story.tokens_at("story.state.name", ":: Next");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.back().text, "story.state.name");
    EXPECT_EQ(name.back().type, kVariableToken);
    EXPECT_EQ(story.watched("Start", "written_in_passage"), (std::set<std::string>{"gold", "hp", "name"}));
    EXPECT_TRUE(undefined_names(story.diagnostics()).empty());
}
