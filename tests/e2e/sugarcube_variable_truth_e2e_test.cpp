// The variable views over the real binary read a SugarCube story's writes
// and reads as SugarCube runs them: <<set>> and <<run>> arguments as one
// statement list, input macros writing their receiver, <<for>> writing its
// loop variables, setters run when a link is clicked, the state API in
// JavaScript, macros inside formatting and line markup; and `$name` in
// plain JavaScript is no story variable.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData = story_data("2.37.3");

const std::string kStory = kStoryData +
    ":: StoryInit\n"
    "<<set $a to 1; $m1 to 2>>\n"
    "<<set $a to 1\n$m2 to 2>>\n"
    "<<run $a = 1; $m3 = 2>>\n"
    "<<set $a++, $m4 to 1>>\n"
    "<<set $t to true, $m5[7] to true>>\n"
    "<<set $m6[_i] = $m6[_i] + 1>>\n"
    "<<run ($m7 ??= []).push(1)>>\n"
    "<<run $m8 = [...$z]>>\n"
    "<<run $m9 = {}>>\n"
    "<<set $dest to \"Hall\"; $when to 'Gone'>>\n\n"
    ":: Start\n"
    "<<textbox \"$name\" \"\">> <<checkbox '$agree' false true>> <<cycle \"$hero.title\">><<option \"A\">><</cycle>>\n"
    "<<for $i to 0; $i lt 3; $i++>>.<</for>> <<for _k, $v range $list>>.<</for>>\n"
    "[[Take it|Hall][$key to true]] <<actions [[Look|Hall][$looked to $seen + 1]]>>\n"
    "<a data-passage=\"Hall\" data-setter=\"$door to 'open'\">Open</a>\n"
    "<<link [[Go|Hall][$ignored to 1]]>><</link>>\n"
    "''<<set $bold to 1>>'' //<<set $ital to $n>> and __<<set $open to 1>>\n"
    "* <<set $listed to 1>>\n"
    "! <<set $headed to 1>>\n"
    "> <<set $quoted to 1>>\n"
    "<<goto $when>>\n\n"
    ":: Hall\n"
    "<<script>>State.setVar(\"$viaSetVar\", 1); State.variables.inv = []; variables().bag = {};\n"
    "var $el = jQuery('#x'); State.getVar(\"$peek\");<</script>>\n"
    "$key $looked $door $name $agree $hero.title $bold $ital $open $listed $headed $quoted $m1 $viaSetVar $jsSet\n\n"
    ":: Story JavaScript [script]\n"
    "State.variables.jsInv = [];\nState.setVar('$jsSet', 2);\nvar $canvas = 1, _tmp = 2;\n"
    "$(document).on(':passagestart', function () { var $output = $('#o'); });\n\n"
    ":: Gone\nThe end.\n";

}  // namespace

TEST(SugarCubeVariableTruthE2E, EveryWriteSugarCubeMakesIsShownWritten) {
    OneFileStory story(kStory);
    const Flow flow = story.flow();
    struct Case {
        const char* variable;
        const char* passage;
    };
    const Case cases[] = {
        // <<set>> and <<run>>: every assignment of the statement list.
        {"$m1", "StoryInit"}, {"$m2", "StoryInit"}, {"$m3", "StoryInit"}, {"$m4", "StoryInit"},
        {"$m5", "StoryInit"}, {"$m6", "StoryInit"}, {"$m7", "StoryInit"}, {"$m8", "StoryInit"},
        {"$m9", "StoryInit"}, {"$a", "StoryInit"}, {"$t", "StoryInit"},
        // Input macros write their receiver; <<for>> its loop variables.
        {"$name", "Start"}, {"$agree", "Start"}, {"$hero", "Start"}, {"$i", "Start"}, {"$v", "Start"},
        // Setters of link markup, of <<actions>> arguments and data-setter.
        {"$key", "Start"}, {"$looked", "Start"}, {"$door", "Start"},
        // Macros inside formatting (closed or not) and line markup.
        {"$bold", "Start"}, {"$ital", "Start"}, {"$open", "Start"}, {"$listed", "Start"}, {"$headed", "Start"},
        {"$quoted", "Start"},
        // The state API, in a <<script>> body and in a script passage.
        {"$viaSetVar", "Hall"}, {"$inv", "Hall"}, {"$bag", "Hall"}, {"$jsInv", "Story JavaScript"},
        {"$jsSet", "Story JavaScript"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flow.passages_writing(c.variable), std::set<std::string>{c.passage}) << c.variable;
    }
    // Reads beside the writes: the list a range walks, what a setter reads,
    // an element index, a spread, State.getVar.
    for (const char* read : {"$list", "$seen", "$z", "$peek", "$n"}) {
        EXPECT_GE(flow.reads(read), 1u) << read;
        EXPECT_FALSE(flow.written(read)) << read;
    }
    // <<link>> never runs the setter of its link argument.
    EXPECT_FALSE(flow.written("$ignored"));
    // `$name` in plain JavaScript is a JavaScript identifier.
    for (const char* js : {"$el", "$canvas", "$output"}) EXPECT_EQ(flow.variables.count(js), 0u) << js;

    EXPECT_EQ(story.hover("$m1 $viaSetVar"), "**$m1** `story`\n\nWritten in: StoryInit\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$name $agree"), "**$name** `story`\n\nWritten in: Start\nRead in 1 location(s)");
    const std::string key = story.hover("$key $looked");
    EXPECT_NE(key.find("Written in: Start"), std::string::npos) << key;
    EXPECT_NE(key.find("Read in 1 location(s)"), std::string::npos) << key;

    // A literal a <<set>> statement list gives a variable leads a <<goto>>.
    bool to_gone = false;
    const json graph = story.graph();
    for (const auto& edge : graph["edges"]) {
        to_gone = to_gone || (edge["source"] == "Start" && edge["target"] == "Gone");
    }
    EXPECT_TRUE(to_gone);
}

TEST(SugarCubeVariableTruthE2E, InlayHintsSeeTheWritesOfStatementListsAndSetters) {
    OneFileStory story(kStoryData +
                        ":: StoryInit\n<<set $gold to 1; $lamp to true>>\n\n"
                        ":: Start\n[[Take it|Hall][$key to true]]\n\n"
                        ":: Hall\n$gold $lamp $key\n");
    std::string hall;
    for (const auto& h : story.hints()) {
        if (h["position"]["line"] == 9) hall = h["label"];
    }
    EXPECT_EQ(hall, "// init: $gold, $key, $lamp");
}

// A passage whose header escapes characters (`:: Shop \[Event\]`, the
// passage "Shop [Event]") places its variables in the file like any other:
// spans and lines of "tolm/variableFlow" and "tolm/passageDiagnostics".
TEST(SugarCubeVariableTruthE2E, EscapedHeadersPlaceTheirVariablesInTheFile) {
    const std::string text = kStoryData +
                             ":: Start\n[[Shop [Event]]] <<set $plain to 1>>\n\n"
                             ":: Shop \\[Event\\] [quiet]\nx <<set $gold to 2>>\n_t <<set _t to $gold>>\n";
    OneFileStory story(text);
    const Flow flow = story.flow();
    const auto place = [&](const std::string& needle) {
        const std::size_t at = text.find(needle);
        const long line = std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
        return std::make_pair(json::array({at, at + needle.size()}), line);
    };
    for (const std::string variable : {"$plain", "$gold"}) {
        ASSERT_EQ(flow.variables.count(variable), 1u) << variable;
        const json& written = flow.variables.at(variable)["written_in"].at(0);
        const auto [span, line] = place(variable + " to");
        EXPECT_EQ(written["span"], json::array({span[0], span[0].get<std::size_t>() + variable.size()})) << variable;
        EXPECT_EQ(written["line"], line) << variable;
    }
    const json read = flow.variables.at("$gold")["read_in"].at(0);
    EXPECT_EQ(read["passage_name"], "Shop [Event]");
    EXPECT_EQ(read["line"], place("$gold>>").second);

    const json details = story.ask("tolm/passageDiagnostics", {{"workspace_uri", ""}, {"passage_name", "Shop [Event]"}});
    ASSERT_FALSE(details["variable_references"].empty()) << details.dump();
    for (const auto& reference : details["variable_references"]) {
        EXPECT_FALSE(reference["span_start"].is_null()) << reference.dump();
        EXPECT_GE(reference["line"].get<long>(), place("x <<set").second) << reference.dump();
    }
    ASSERT_EQ(details["temporary_variables"].size(), 1u) << details.dump();
    for (const auto& reference : details["temporary_variables"][0]["references"]) {
        EXPECT_EQ(reference["line"], place("_t <<set").second) << reference.dump();
        EXPECT_FALSE(reference["span_start"].is_null()) << reference.dump();
    }
}

// The hover names each passage that writes a variable once, and counts
// passages, not writes.
TEST(SugarCubeVariableTruthE2E, HoverNamesEachWritingPassageOnce) {
    std::string text = kStoryData + ":: Start\n<<set $a to 1>><<set $a to 2>><<set $a to 3>>[[Other]]\n$a $b\n\n" +
                       ":: Other\n<<set $a to 4>>\n\n";
    // $b: seven writes in two passages; $c: one write in each of six.
    text += ":: P0\n<<set $b to 1>><<set $b to 2>><<set $b to 3>><<set $b to 4>>\n\n";
    text += ":: P1\n<<set $b to 5>><<set $b to 6>><<set $b to 7>>\n$c\n\n";
    for (int i = 1; i <= 6; ++i) text += ":: Q" + std::to_string(i) + "\n<<set $c to " + std::to_string(i) + ">>\n\n";
    OneFileStory story(text);
    EXPECT_EQ(story.hover("$a $b"), "**$a** `story`\n\nWritten in: Start, Other\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$b\n"), "**$b** `story`\n\nWritten in: P0, P1\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$c\n"), "**$c** `story`\n\nWritten in 6 passages\nRead in 1 location(s)");
}

// A path given an array or object literal is where SugarCube assigns the
// literal, though the literal's parts carry the writes: the hover and the
// highlights on each segment of the path are those of the variable the flow
// shows written there, and stay so after an edit above it.
TEST(SugarCubeVariableTruthE2E, APathGivenALiteralIsWrittenWhereItStands) {
    const std::string text = kStoryData + ":: StoryInit\n<<set $C to {}>>\n\n" +
                             ":: Start\n<<set $C.a.id = {id: \"x\", n: 2}>>\n<<run $L.m = [1, 2]>>\n\n" +
                             ":: Later\n<<print $C.a.id.n>> $L.m\n";
    OneFileStory story(text, OneFileStory::Opened::settled);
    const Flow flow = story.flow();
    EXPECT_EQ(flow.passages_writing("$C"), (std::set<std::string>{"StoryInit", "Start"}));
    EXPECT_EQ(flow.reads("$C"), 1u);
    EXPECT_EQ(flow.passages_writing("$L"), std::set<std::string>{"Start"});
    EXPECT_EQ(flow.reads("$L"), 1u);

    const std::string c = "**$C** `story`\n\nWritten in: StoryInit, Start\nRead in 1 location(s)";
    const std::string l = "**$L** `story`\n\nWritten in: Start\nRead in 1 location(s)";
    const std::vector<std::pair<std::string, int>> c_marks{
        {"$C", 3}, {"id: \"x\"", 3}, {"n: 2", 3}, {"$C.a.id.n", 2}};
    const std::vector<std::pair<std::string, int>> l_marks{{"1", 3}, {"2", 3}, {"$L.m", 2}};
    struct Case {
        std::string needle;  // the place is one byte in
        std::string hover;
        std::vector<std::pair<std::string, int>> marks;
    };
    const std::vector<Case> cases{
        {"$C.a.id =", c, c_marks},
        {".a.id =", "**a** `Property of $C` (Object)\n\n**Siblings:** a", c_marks},
        {"id = {", "**id** `Property of $C.a` (Object)\n\n**Siblings:** id", c_marks},
        {"$C.a.id.n", c, c_marks},
        {"$L.m =", l, l_marks},
        {".m =", "**m** `Property of $L` (Object)\n\n**Siblings:** m", l_marks},
        {"$L.m\n", l, l_marks},
    };
    const auto check = [&] {
        for (const auto& [needle, hover, marks] : cases) {
            EXPECT_EQ(story.hover(needle), hover) << needle;
            EXPECT_EQ(texts_and_kinds(story.highlights(needle)), marks) << needle;
        }
    };
    check();
    story.replace("<<set $C to {}>>", "<<set $C to {}>>\nA line more.");
    check();
    EXPECT_EQ(story.differences_from_fresh(), std::vector<std::string>{});
}
