// End to end: renaming a function of a SugarCube story's JavaScript. The
// rename, its references and highlights reach the definition and the code
// that calls or names the function (script passages, `.js` files, the code
// of macros, print shorthands, link setters and backquoted arguments), never
// prose, passage names, links, strings, comments, properties, object keys,
// regular expressions or the variables of other scopes spelled alike. Each
// renamed story reads back, through a fresh server, with the function under
// its new name and nothing new to report, and renamed back it is the story
// it was, byte for byte. New names that the story's code would not run the
// function under, and calls the story builds in strings, are refused.
#include <algorithm>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "one_file_story.hpp"
#include "renamed_story.hpp"

namespace {

using tolm_test::OneFileStory;
using tolm_test::applied;
using tolm_test::codes_of;
using json = nlohmann::json;
using Files = std::map<std::string, std::string>;

const std::string kData = tolm_test::story_data("2.37.3");

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The story with "{F}" standing for each place the function's name is code
// and "{S}" for a shorthand property holding it; every other "roll" is prose,
// a passage's name, a string, a comment, a key or a property.
const Files kTemplate = {
    {"story.tw", kData +
                     ":: Start\nYou roll the dice. [[roll]] <<set _r to {F}(6)>><<print {F}(2)>><<= {F}(3)>>\n"
                     "<<if {F}(1) gt 0>>ok<</if>> <<run {F}(4)>> [[Go|roll][$x to {F}(5)]]\n"
                     "<<link \"roll\" `{F}(7)`>><</link>> <span class=\"fa-roll\">roll</span>\n"
                     "<<script>>{F}(8); var o = {roll: 1, {S}}; o.roll; \"roll\"; // roll\n<</script>>\n\n"
                     ":: roll\nA passage named roll. <<set _n to setup.roll>>\n\n"
                     ":: Code [script]\nfunction {F}(n) { return n; }\n"
                     "function other(roll) { var f = function roll() {}; return roll + 1; }\n"
                     "var t = /roll/i.test('x') ? {F}(1) : 0; window.{F} = {F};\n"},
    {"lib.js", "/* roll */ setup.go = () => {F}(9) + [1].map(roll => roll)[0];\n"},
};

Files filled(const std::string& name) {
    Files out;
    for (const auto& [file, text] : kTemplate) {
        out[file] = replaced_all(replaced_all(text, "{S}", name == "roll" ? "roll" : "roll: " + name), "{F}", name);
    }
    return out;
}

std::size_t count_of(const std::string& marker) {
    std::size_t n = 0;
    for (const auto& [file, text] : kTemplate) {
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++n;
    }
    return n;
}

json params_at(const OneFileStory& story, const std::string& file, const std::string& needle, std::size_t delta,
               const std::string& after = "") {
    const std::string& text = story.text(file);
    const std::size_t found = text.find(needle, text.find(after));
    EXPECT_NE(found, std::string::npos) << needle;
    return json{{"textDocument", {{"uri", story.uri(file)}}},
                {"position", tolm_test::line_and_column(text, found + delta)}};
}

// Asked on a call, on the definition or in a `.js` file, prepare-rename,
// rename and references reach the code's places and nothing else; the
// renamed story reads back the same, and renames back to the original.
TEST(RenameFunctionsE2e, CodeAloneIsRenamedAndReadsBack) {
    struct Asked {
        std::string file;
        std::string needle;
        std::size_t delta;
        std::string after;
    };
    const std::vector<Asked> asked = {
        {"story.tw", "roll(6)", 1, ""},
        {"story.tw", "roll(n)", 2, ":: Code"},
        {"lib.js", "roll(9)", 0, ""},
        {"story.tw", "roll(8)", 3, ""},
    };
    const std::size_t places = count_of("{F}") + count_of("{S}");
    for (const auto& at : asked) {
        SCOPED_TRACE(at.file + " " + at.needle);
        OneFileStory story(filled("roll"), OneFileStory::Opened::settled);
        const auto codes = codes_of(story);
        const json here = params_at(story, at.file, at.needle, at.delta, at.after);
        const json prepared = story.respond("textDocument/prepareRename", here);
        ASSERT_TRUE(prepared.contains("result") && prepared["result"].is_object()) << prepared;
        EXPECT_EQ(prepared["result"]["placeholder"], "roll");
        json with_context = here;
        with_context["context"] = {{"includeDeclaration", true}};
        const json references = story.ask("textDocument/references", with_context);
        EXPECT_EQ(references.size(), places) << references;
        json params = here;
        params["newName"] = "toss";
        const json reply = story.respond("textDocument/rename", params);
        ASSERT_TRUE(reply.contains("result") && reply["result"].is_object()) << reply;
        const Files renamed = applied(story, reply["result"]);
        EXPECT_EQ(renamed, filled("toss"));

        OneFileStory fresh(renamed, OneFileStory::Opened::settled);
        EXPECT_EQ(codes_of(fresh), codes);
        json back = params_at(fresh, "story.tw", "toss(n)", 1, ":: Code");
        back["newName"] = "roll";
        const json undone = fresh.respond("textDocument/rename", back);
        ASSERT_TRUE(undone.contains("result") && undone["result"].is_object()) << undone;
        // The shorthand keeps the key it was given.
        Files expected = filled("roll");
        expected["story.tw"] = replaced_all(expected["story.tw"], "{roll: 1, roll}", "{roll: 1, roll: roll}");
        EXPECT_EQ(applied(fresh, undone["result"]), expected);
    }
}

// Words spelled like the function that are no code of it are no target:
// prose, a passage's name in a link, a string, a comment, a property, a key,
// a name another scope declares, a regular expression's flags, a name in a
// Macro.add list.
TEST(RenameFunctionsE2e, WordsThatAreNoCodeOfTheFunctionAreNoTarget) {
    const std::string text = kData + ":: Start\nYou i the dice.\n\n:: Code [script]\n"
                                     "function i(n) { return n; }\n/* i */ var o = {i: 1}; o.i; 'i';\n"
                                     "var r = /x/i; function f(i) { return i; }\n"
                                     "Macro.add(['i', 'an'], { handler() {} });\n";
    OneFileStory story(text, OneFileStory::Opened::settled);
    struct Place {
        std::string needle;
        std::size_t delta;
        std::string after;
    };
    for (const Place& p : std::vector<Place>{{"You i", 4, ""},
                                             {"/* i", 3, ""},
                                             {"{i:", 1, ""},
                                             {"o.i", 2, ""},
                                             {"'i'", 1, "o.i"},
                                             {"/x/i", 3, ""},
                                             {"f(i)", 2, ""},
                                             {"return i", 7, "f(i)"}}) {
        SCOPED_TRACE(p.needle);
        const json here = story.at(p.needle, p.delta, p.after);
        EXPECT_TRUE(story.ask("textDocument/prepareRename", here).is_null());
        EXPECT_TRUE(story.ask("textDocument/references", here).is_null());
    }
    // A name of a Macro.add list is that macro, never the function.
    json with_definition = story.at("['i'", 2);
    with_definition["context"] = {{"includeDeclaration", true}};
    const json list_name = story.ask("textDocument/references", with_definition);
    ASSERT_TRUE(list_name.is_array()) << list_name;
    const auto list_line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.find("Macro.add([")), '\n');
    ASSERT_FALSE(list_name.empty());
    for (const json& place : list_name) EXPECT_EQ(place["range"]["start"]["line"], list_line) << list_name;
    const json highlights = story.ask("textDocument/documentHighlight", story.at("i(n)", 0));
    EXPECT_EQ(highlights.size(), 1u) << highlights;
}

// A new name the story's code would not run the function under is refused
// with the reason; so is every rename while the story builds a call of the
// function in a string it runs, the prepare-rename too, naming the place.
TEST(RenameFunctionsE2e, UnusableNamesAndCallsBuiltInStringsAreRefused) {
    const std::string text = kData + ":: Start\n<<set _r to roll(2)>>\n\n:: Code [script]\n"
                                     "function roll(n) { return n; }\nfunction other() {}\nvar count = 0;\n";
    OneFileStory story(text, OneFileStory::Opened::settled);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"", "empty"},
        {"1x", "no JavaScript identifier"},
        {"a b", "no JavaScript identifier"},
        {"t\u00e9", "no JavaScript identifier"},
        {"\"", "no JavaScript identifier"},
        {"if", "reserved word"},
        {"to", "operator"},
        {"$roll", "variable"},
        {"Math", "global"},
        {"either", "global"},
        {"other", "defines a function"},
        {"count", "story.tw:"},
    };
    for (const auto& [name, why] : names) {
        json params = story.at("roll(2)");
        params["newName"] = name;
        const json reply = story.respond("textDocument/rename", params);
        ASSERT_TRUE(reply.contains("error")) << name << reply;
        EXPECT_EQ(reply["error"]["code"], -32602) << name;
        const std::string message = reply["error"]["message"];
        EXPECT_NE(message.find(why), std::string::npos) << message;
    }

    for (const auto& [code, where] : std::vector<std::pair<std::string, std::string>>{
             {"<<run $('#x').wiki(\"<<print roll(3)>>\")>>", "story.tw:13"},
             {"<<run setTimeout('roll (1)', 10)>>", "story.tw:13"}}) {
        SCOPED_TRACE(code);
        OneFileStory built(text + "\n:: Later\n" + code + "\n", OneFileStory::Opened::settled);
        for (const std::string method : {"textDocument/prepareRename", "textDocument/rename"}) {
            json params = built.at("roll(2)");
            params["newName"] = "toss";
            const json reply = built.respond(method, params);
            ASSERT_TRUE(reply.contains("error")) << reply;
            const std::string message = reply["error"]["message"];
            EXPECT_NE(message.find("function 'roll'"), std::string::npos) << message;
            EXPECT_NE(message.find("(" + where + ")"), std::string::npos) << message;
        }
    }
}

}  // namespace
