// End to end: renaming a SugarCube widget, a macro a script adds, or a
// template. Asked on
// a call or on the name in a definition, prepare-rename and rename answer
// alike; every definition of a name defined twice is renamed, and a widget
// in a passage whose name another file repeats is found in its own passage;
// calls in the strings SugarCube prints are renamed, and calls in strings the
// server does not read as calls refuse the rename, naming the place. Each
// renamed story reads back, through a fresh server, with its calls and
// definitions under the new name and no new finding, and renamed back it is
// the story it was, byte for byte.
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

// A place in one file: `delta` bytes into the first `needle` after `after`.
struct Place {
    std::string file;
    std::string needle;
    std::size_t delta = 1;
    std::string after;
};

json params_at(const OneFileStory& story, const Place& p) {
    const std::string& text = story.text(p.file);
    const std::size_t found = text.find(p.needle, text.find(p.after));
    EXPECT_NE(found, std::string::npos) << p.needle;
    return json{{"textDocument", {{"uri", story.uri(p.file)}}},
                {"position", tolm_test::line_and_column(text, found + p.delta)}};
}

json reply_at(OneFileStory& story, const std::string& method, const Place& p, const json& extra = json::object()) {
    json params = params_at(story, p);
    params.update(extra);
    return story.respond(method, params);
}

// "file: covered text" of every location of an answer, sorted.
std::multiset<std::string> places_of(const OneFileStory& story, const json& locations) {
    std::multiset<std::string> out;
    if (!locations.is_array()) return out;
    for (const auto& l : locations) {
        for (const auto& [name, text] : story.texts()) {
            if (story.uri(name) != l["uri"]) continue;
            const auto& r = l["range"];
            const std::size_t from = tolm_test::editor_offset(text, r["start"]["line"], r["start"]["character"]);
            const std::size_t to = tolm_test::editor_offset(text, r["end"]["line"], r["end"]["character"]);
            out.insert(name + ": " + text.substr(from, to - from));
        }
    }
    return out;
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

const std::string kData = tolm_test::story_data("2.37.3");

// Widgets, script macros and their calls: in the text, inside the strings
// that <<print>>, <<=>>, <<set>> and <<run>> print, a string printed in a
// string, and one <<->> prints as text. Each widget and macro is defined
// twice, in two files, as a story whose parts were pasted together may be;
// both widget passages are named "Widget".
const Files kStory = {
    {"data.tw", kData + ":: Start\n<<Hud 3>> <<glow>>\n<<print \"<<mark>> then <<Hud 'b'>>\">>\n"
                        "<<set _m to '<<mark>>'>>_m <<= \"<<glow>>\">>\n"
                        "<<run $('#out').wiki(\"<<print '<<mark>>'>>\")>>\n<<- \"<<mark>>\">>\n"},
    {"ui.tw", ":: Widget [widget]\n<<widget \"Hud\">>HP _args[0]<</widget>>\n<<widget \"mark\">>*<</widget>>\n\n"
              ":: Macros [script]\nMacro.add(\"glow\", { handler() { $(this.output).wiki(\"~\"); } });\n"},
    {"old.tw", ":: Widget [widget]\n<<widget \"Hud\">>HP: _args[0]<</widget>>\n\n"
               ":: More macros [script]\nMacro.add('glow', { handler() { $(this.output).wiki(\"+\"); } });\n"},
};

// Renamed from a call or from any of its definitions, each macro's calls
// and definitions take the new name, in prepare-rename and rename alike;
// a fresh server finds them all under the new name and nothing new to
// report; renamed back there from the other side, the story is as it was.
TEST(RenameMacrosE2e, CallsAndEveryDefinitionRoundTrip) {
    struct Case {
        std::string name;
        std::string new_name;
        Place asked;      // where the rename is asked
        Place asked_back;  // where the fresh server is asked, in the renamed story
        std::size_t occurrences;  // calls and definitions
    };
    const std::vector<Case> cases = {
        {"Hud", "StatusBar", {"data.tw", "<<Hud 3", 3}, {"old.tw", "\"StatusBar\"", 2}, 4},
        {"Hud", "hud-2", {"old.tw", "\"Hud\"", 2}, {"data.tw", "hud-2 3", 1}, 4},
        {"mark", "mark_v2", {"ui.tw", "\"mark\"", 2}, {"data.tw", "<<mark_v2>> then", 3}, 4},
        {"mark", "M", {"data.tw", "<<mark>> then", 3}, {"ui.tw", "\"M\"", 1}, 4},
        {"glow", "shine", {"data.tw", "<<glow>>", 3}, {"old.tw", "'shine'", 2}, 4},
        {"glow", "Glow2", {"ui.tw", "\"glow\"", 2}, {"data.tw", "<<Glow2>>", 3}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " to " + c.new_name);
        OneFileStory story(kStory, OneFileStory::Opened::settled);
        const std::multiset<std::string> codes = codes_of(story);
        const json prepared = reply_at(story, "textDocument/prepareRename", c.asked);
        ASSERT_TRUE(prepared.contains("result") && prepared["result"].is_object()) << prepared;
        EXPECT_EQ(prepared["result"]["placeholder"], c.name);
        EXPECT_EQ(places_of(story, json::array({{{"uri", story.uri(c.asked.file)},
                                                  {"range", prepared["result"]["range"]}}})),
                  std::multiset<std::string>{c.asked.file + ": " + c.name});
        const json reply = reply_at(story, "textDocument/rename", c.asked, {{"newName", c.new_name}});
        ASSERT_TRUE(reply.contains("result") && reply["result"].is_object()) << reply;
        const Files renamed = applied(story, reply["result"]);
        // The text <<->> prints keeps the old name; nothing else does.
        EXPECT_NE(renamed.at("data.tw").find("<<- \"<<mark>>\">>"), std::string::npos);

        OneFileStory fresh(renamed, OneFileStory::Opened::settled);
        EXPECT_EQ(codes_of(fresh), codes) << renamed.at("data.tw");
        const json found = reply_at(fresh, "textDocument/references", c.asked_back,
                                    {{"context", {{"includeDeclaration", true}}}});
        const std::multiset<std::string> places = places_of(fresh, found["result"]);
        EXPECT_EQ(places.size(), c.occurrences) << found;
        for (const auto& p : places) EXPECT_EQ(p.substr(p.find(": ") + 2), c.new_name) << p;

        const json back = reply_at(fresh, "textDocument/rename", c.asked_back, {{"newName", c.name}});
        ASSERT_TRUE(back.contains("result") && back["result"].is_object()) << back;
        EXPECT_EQ(applied(fresh, back["result"]), kStory);
    }
}

// Definition from a call lands on the widget's name in the passage that
// holds it, though another file holds a passage of the same name; the
// highlights on a definition's name hold it, with the calls in its file.
TEST(RenameMacrosE2e, DefinitionsAndHighlightsOfRepeatedPassageNames) {
    const Files files = {
        {"data.tw", kData + ":: Start\n<<alpha>> <<beta>>\n"},
        {"a.tw", ":: Widget [widget]\n<<widget \"alpha\">>A<</widget>>\n"},
        {"b.tw", ":: Notes\nNothing here.\n\n:: Widget [widget]\n<<widget \"beta\">>B <<alpha>><</widget>>\n"},
    };
    OneFileStory story(files, OneFileStory::Opened::settled);
    for (const auto& [call, file] : {std::pair<std::string, std::string>{"<<alpha>>", "a.tw"}, {"<<beta>>", "b.tw"}}) {
        const json definition = reply_at(story, "textDocument/definition", {"data.tw", call, 3});
        const std::string name = call.substr(2, call.size() - 4);
        EXPECT_EQ(places_of(story, json::array({definition["result"]})),
                  std::multiset<std::string>{file + ": " + name})
            << definition;
    }
    const json on_definition = reply_at(story, "textDocument/documentHighlight", {"a.tw", "alpha", 1});
    ASSERT_TRUE(on_definition["result"].is_array()) << on_definition;
    EXPECT_EQ(on_definition["result"].size(), 1u) << on_definition;
    const json in_b = reply_at(story, "textDocument/documentHighlight", {"b.tw", "alpha", 1});
    EXPECT_EQ(in_b["result"].size(), 1u) << in_b;
    // The widget whose passage repeats another's name renames as any other.
    const json reply = reply_at(story, "textDocument/rename", {"b.tw", "beta", 1}, {{"newName", "gamma"}});
    ASSERT_TRUE(reply.contains("result") && reply["result"].is_object()) << reply;
    const Files renamed = applied(story, reply["result"]);
    EXPECT_EQ(renamed.at("b.tw"), replaced_all(files.at("b.tw"), "beta", "gamma"));
    EXPECT_EQ(renamed.at("data.tw"), replaced_all(files.at("data.tw"), "beta", "gamma"));
    OneFileStory fresh(renamed, OneFileStory::Opened::settled);
    EXPECT_EQ(codes_of(fresh), codes_of(story));
    EXPECT_EQ(places_of(fresh, json::array({reply_at(fresh, "textDocument/definition", {"data.tw", "<<gamma", 3})["result"]})),
              std::multiset<std::string>{"b.tw: gamma"});
}

// Highlights on a definition's name list the name itself with the calls of
// its document, as a passage's header is among its highlights.
TEST(RenameMacrosE2e, HighlightsOnADefinitionHoldItsName) {
    const std::string text = kData + ":: Widgets [widget]\n<<widget \"hp\">>x<</widget>>\n<<hp>> <<print \"<<hp>>\">>\n\n"
                                     ":: Code [script]\nMacro.add(\"zap\", {handler() {}});\n\n:: Start\n<<zap>>\n";
    OneFileStory story(text, OneFileStory::Opened::settled);
    for (const std::string& needle : {"\"hp\"", "<<hp>> <<print"}) {
        const auto marks = story.highlights(needle.substr(needle.find("hp")), needle);
        EXPECT_EQ(marks.size(), 3u) << needle;
        for (const auto& m : marks) EXPECT_EQ(m.text, "hp") << needle;
    }
    const auto zap = story.highlights("zap", "Macro.add");
    EXPECT_EQ(zap.size(), 2u);
}

// Calls in strings that the server does not read as calls (code that hands
// a string to the wikifier, a widget's argument, an HTML attribute's code,
// a printed call whose name is escaped)
// refuse prepare-rename and rename alike, naming the place; a new name
// SugarCube would not take for a macro is refused as such.
TEST(RenameMacrosE2e, CallsTheServerDoesNotReadRefuseTheRename) {
    const std::string widgets = ":: Widgets [widget]\n<<widget \"GoRandom\">>x<</widget>>\n"
                                "<<widget \"Question\">><<print _args[0]>><</widget>>\n\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {":: Code [script]\nsetup.go = () => Wikifier.wikifyEval(\"<<GoRandom>>\");\n", "story.tw:9"},
        {":: Start\n<<script>>$.wiki('<<GoRandom \"QUIT\">>');<</script>>\n", "story.tw:9"},
        {":: Start\n<<Question \"<<GoRandom>> or stay?\">>\n", "story.tw:9"},
        {":: Start\nNo call.\n<button onclick=\"$.wiki('<<GoRandom>>')\">Go</button>\n", "story.tw:10"},
        // A printed call whose name is written with an escape cannot be
        // rewritten in place.
        {":: Start\n<<print \"<<GoR\\x61ndom>>\">>\n", "story.tw:9"},
    };
    for (const auto& [passage, where] : cases) {
        SCOPED_TRACE(passage);
        const std::string text = kData + widgets + passage + "\n:: Other\n<<GoRandom>>\n";
        OneFileStory story(text, OneFileStory::Opened::settled);
        for (const Place& asked : {Place{"story.tw", "<<GoRandom>>\n", 3, ":: Other"},
                                   Place{"story.tw", "\"GoRandom\"", 2}}) {
            const json prepared = reply_at(story, "textDocument/prepareRename", asked);
            const json renamed = reply_at(story, "textDocument/rename", asked, {{"newName", "GoSomewhere"}});
            for (const json& reply : {prepared, renamed}) {
                ASSERT_TRUE(reply.contains("error")) << reply;
                const std::string message = reply["error"]["message"];
                EXPECT_NE(message.find("widget 'GoRandom'"), std::string::npos) << message;
                EXPECT_NE(message.find("(" + where + ")"), std::string::npos) << message;
            }
        }
    }
    const std::string text = kData + widgets + ":: Start\n<<GoRandom>>\n";
    OneFileStory story(text, OneFileStory::Opened::settled);
    for (const std::string name : {"Go Random", "Go\"Random", "Go\\Random", "[GoRandom]", "9lives", "", "print",
                                   "Question"}) {
        const json reply = reply_at(story, "textDocument/rename", {"story.tw", "<<GoRandom", 3, ":: Start"},
                                    {{"newName", name}});
        ASSERT_TRUE(reply.contains("error")) << name << reply;
        EXPECT_EQ(reply["error"]["code"], -32602) << name;
    }
}

}  // namespace

namespace {

// A rename asked at `asked` to `new_name`, its edits made; fails the test
// where the server answers anything but edits.
Files renamed_at(OneFileStory& story, const Place& asked, const std::string& new_name) {
    const json reply = reply_at(story, "textDocument/rename", asked, {{"newName", new_name}});
    EXPECT_TRUE(reply.contains("result") && reply["result"].is_object()) << reply;
    return reply.contains("result") && reply["result"].is_object() ? applied(story, reply["result"]) : story.texts();
}

// An error's message names a macro as text: SugarCube's error view writes
// it with jQuery's text(), the markup never runs. The rename goes through
// and leaves the message as it is, however the message is made.
TEST(RenameMacrosE2e, ErrorMessagesAreNoCalls) {
    const std::string code =
        ":: Macros [script]\n"
        "Macro.add('zap', { handler() {\n"
        "  if (this.args.length === 0) { return this.error('no target: try <<zap \"x\">>'); }\n"
        "  if (!this.args[0]) throw new Error(\"<<zap>> needs a name, \" + (this.args.length > 1 ? '<<zap a>>' : \"\"));\n"
        "  $(this.output).wiki('zapped');\n"
        "} });\n";
    const std::string text = kData + code + "\n:: Start\n<<zap \"it\">>\n";
    OneFileStory story(text, OneFileStory::Opened::settled);
    for (const Place& asked : {Place{"story.tw", "<<zap \"it", 3}, Place{"story.tw", "'zap'", 2}}) {
        const json prepared = reply_at(story, "textDocument/prepareRename", asked);
        ASSERT_TRUE(prepared.contains("result") && prepared["result"].is_object()) << prepared;
        const Files renamed = renamed_at(story, asked, "blast");
        EXPECT_EQ(renamed.at("story.tw"),
                  replaced_all(replaced_all(text, "'zap'", "'blast'"), "<<zap \"it", "<<blast \"it"));
    }
    // A string the code hands to the wikifier is still a call.
    const std::string wikified = replaced_all(text, "wiki('zapped')", "wiki('<<zap>>')");
    OneFileStory refused(wikified, OneFileStory::Opened::settled);
    const json reply = reply_at(refused, "textDocument/rename", {"story.tw", "<<zap \"it", 3}, {{"newName", "blast"}});
    ASSERT_TRUE(reply.contains("error")) << reply;
    EXPECT_NE(reply["error"]["message"].get<std::string>().find("story.tw:8"), std::string::npos) << reply;
}

// An alias names the macro it aliases: renaming that macro renames the
// alias's string, as SugarCube needs it to find the macro; renaming the
// alias renames its own name and its calls only. A macro of a name list
// renames each name with its calls; every name the story defines, in
// either form, is refused as a new name.
TEST(RenameMacrosE2e, AliasesAndNameLists) {
    const Files files = {
        {"data.tw", kData + ":: Start\n<<dropall>> <<clear>> <<an>> <<a>> <<sort>>\n"},
        {"vendor.js", "Macro.add(\"dropall\",{handler:function(){}}),Macro.add(\"clear\",\"dropall\",!1),"
                      "Macro.add([\"a\",\"an\"],{handler:function(){}});\nMacro.add('sort', 'dropall');\n"},
    };
    OneFileStory story(files, OneFileStory::Opened::settled);
    const std::multiset<std::string> codes = codes_of(story);
    struct Case {
        Place asked;
        std::string new_name;
        std::string data;    // data.tw's story line once renamed
        std::string vendor;  // vendor.js once renamed
    };
    const std::string vendor = files.at("vendor.js");
    const std::vector<Case> cases = {
        {{"data.tw", "<<dropall", 3}, "emptyall", "<<emptyall>> <<clear>> <<an>> <<a>> <<sort>>",
         replaced_all(vendor, "dropall", "emptyall")},
        {{"vendor.js", "\"clear\"", 2}, "wipe", "<<dropall>> <<wipe>> <<an>> <<a>> <<sort>>",
         replaced_all(vendor, "\"clear\"", "\"wipe\"")},
        {{"data.tw", "<<an>>", 3}, "one", "<<dropall>> <<clear>> <<one>> <<a>> <<sort>>",
         replaced_all(vendor, "\"an\"", "\"one\"")},
        {{"vendor.js", "\"a\"", 1}, "some", "<<dropall>> <<clear>> <<an>> <<some>> <<sort>>",
         replaced_all(vendor, "[\"a\"", "[\"some\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.new_name);
        const json prepared = reply_at(story, "textDocument/prepareRename", c.asked);
        ASSERT_TRUE(prepared.contains("result") && prepared["result"].is_object()) << prepared;
        const Files renamed = renamed_at(story, c.asked, c.new_name);
        EXPECT_EQ(renamed.at("data.tw"), kData + ":: Start\n" + c.data + "\n");
        EXPECT_EQ(renamed.at("vendor.js"), c.vendor);
        OneFileStory fresh(renamed, OneFileStory::Opened::settled);
        EXPECT_EQ(codes_of(fresh), codes);
    }
    // The alias strings are among the macro's references.
    const json references = reply_at(story, "textDocument/references", {"data.tw", "<<dropall", 3},
                                     {{"context", {{"includeDeclaration", true}}}});
    EXPECT_EQ(places_of(story, references["result"]),
              (std::multiset<std::string>{"data.tw: dropall", "vendor.js: dropall", "vendor.js: dropall",
                                          "vendor.js: dropall"}));
    for (const auto& [asked, own] : {std::pair<Place, std::string>{{"data.tw", "<<dropall", 3}, "dropall"},
                                     {{"data.tw", "<<an>>", 3}, "an"}}) {
        for (const std::string taken : {"a", "an", "clear", "dropall", "sort"}) {
            if (taken == own) continue;
            const json reply = reply_at(story, "textDocument/rename", asked, {{"newName", taken}});
            ASSERT_TRUE(reply.contains("error")) << own << " to " << taken << reply;
            EXPECT_NE(reply["error"]["message"].get<std::string>().find("defines a macro of that name already"),
                      std::string::npos)
                << reply;
        }
    }
}

// A template renames from a call "?hero" and from its name in
// Template.add("hero", ...) alike: prepare-rename, references and rename;
// calls are read as SugarCube reads them ("?hero-x" calls another
// template). A fresh server reads the renamed story back, and renamed back
// it is the story it was.
const Files kTemplates = {
    {"start.tw", kData + ":: Start\n?hero meets ?villain. ?hero-x is another template's call, ?hero$ is hero's.\n"},
    {"script.js", "Template.add(\"hero\", function () { return \"Ann\"; });\nTemplate.add('villain', 'Bob');\n"},
};

TEST(RenameMacrosE2e, TemplatesFromACallAndFromTheirDefinition) {
    OneFileStory story(kTemplates, OneFileStory::Opened::settled);
    const json with_declaration = {{"context", {{"includeDeclaration", true}}}};
    for (const auto& [asked, new_name] : {std::pair<Place, std::string>{{"script.js", "hero", 1}, "lead-2"},
                                          {{"start.tw", "?hero", 3}, "Protagonist_1"}}) {
        SCOPED_TRACE(new_name);
        const json prepared = reply_at(story, "textDocument/prepareRename", asked);
        ASSERT_TRUE(prepared.contains("result") && prepared["result"].is_object()) << prepared;
        EXPECT_EQ(prepared["result"]["placeholder"], "hero");
        const std::multiset<std::string> places = {"script.js: hero", "start.tw: hero", "start.tw: hero"};
        EXPECT_EQ(places_of(story, reply_at(story, "textDocument/references", asked, with_declaration)["result"]),
                  places);
        const Files renamed = renamed_at(story, asked, new_name);
        EXPECT_EQ(renamed.at("script.js"), replaced_all(kTemplates.at("script.js"), "\"hero\"", "\"" + new_name + "\""));
        EXPECT_EQ(renamed.at("start.tw"),
                  replaced_all(replaced_all(kTemplates.at("start.tw"), "?hero ", "?" + new_name + " "), "?hero$",
                               "?" + new_name + "$"));

        OneFileStory fresh(renamed, OneFileStory::Opened::settled);
        const Place back{"start.tw", "?" + new_name, 2};
        const std::multiset<std::string> renamed_places = {"script.js: " + new_name, "start.tw: " + new_name,
                                                           "start.tw: " + new_name};
        EXPECT_EQ(places_of(fresh, reply_at(fresh, "textDocument/references", back, with_declaration)["result"]),
                  renamed_places);
        EXPECT_EQ(renamed_at(fresh, back, "hero"), kTemplates);
    }
}

// A name Template.add refuses, or one another template holds, is refused
// with the reason, asked on a call or on the definition.
TEST(RenameMacrosE2e, TemplateNamesTemplateAddRefuses) {
    OneFileStory story(kTemplates, OneFileStory::Opened::settled);
    const std::string pattern = "only a letter followed by";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", pattern},  {"2x", pattern}, {"a b", pattern}, {"\"", pattern}, {"h\u00e9ro", pattern}, {"-x", pattern},
        {"villain", "defines a template of that name already"},
    };
    for (const Place& asked : {Place{"script.js", "hero", 1}, Place{"start.tw", "?hero", 1}}) {
        for (const auto& [name, why] : cases) {
            const json reply = reply_at(story, "textDocument/rename", asked, {{"newName", name}});
            ASSERT_TRUE(reply.contains("error")) << name << reply;
            EXPECT_EQ(reply["error"]["code"], -32602);
            const std::string message = reply["error"]["message"];
            EXPECT_NE(message.find("Cannot rename template 'hero' to '" + name + "': "), std::string::npos) << message;
            EXPECT_NE(message.find(why), std::string::npos) << message;
        }
    }
}

}  // namespace
