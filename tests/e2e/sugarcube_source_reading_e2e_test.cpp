// SugarCube reads a passage's source as its own parsers do, over the real
// binary: a macro finds its close tag and the tags that part its body over
// the raw text whatever style or comment runs across them, an HTML tag and a
// quoted argument are read before any comment inside them, a comment that
// nothing closes hides only its opener, and the StoryInterface is HTML.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.37.3\"}\n\n";

const std::string kStory =
    kStoryData +
    ":: Start\n"
    "@@.env;Curiously, there's yet another sleeping old man.\n"
    "<<if $knowhammonds>>\n"
    "@@.env;That's where Oswald said I could find Hammond's Place.@@\n"
    "<<else>>Nothing here.<</if>>\n"
    "<<type 10ms>>Slowly.<</type>>\n"
    "[[Upload]]\n\n"
    ":: Upload\n<input type=\"file\" accept=\"image/*\">\n<<include \"Footer\">>\n<<goto \"a/*b\">>\n\n"
    ":: a/*b\nOdd name. /* a note nothing closes\n<<button \"Go on\" \"End\">><</button>>\n\n"
    ":: Footer\nA footer.\n\n"
    ":: End\nThe end. [[Start]]\n";

// Every finding but hints on the story's structure and its links.
std::vector<std::string> findings(const json& list) {
    std::vector<std::string> out;
    for (const auto& d : list) {
        if (d.value("severity", 1) < 4) out.push_back(d["code"].get<std::string>() + ": " + d["message"].get<std::string>());
    }
    return out;
}

json position_of(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    const std::size_t line_start = text.rfind('\n', at);
    const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
    return json{{"line", std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n')},
                {"character", at - from}};
}

// A settled server on a folder that holds one story file.
struct OneStory {
    explicit OneStory(const std::string& text)
        : root(dir.path + "/story"),
          story(uri_of(root + "/story.tw")),
          server((write_file(root + "/story.tw", text), dir), root) {
        server.settle();
    }
    TempDir dir;
    std::string root;
    std::string story;
    SyncServer server;
};

}  // namespace

TEST(SugarCubeSourceReadingE2E, MacrosCommentsAndTagsReadAsSugarCubeReadsThem) {
    OneStory one(kStory);
    auto& server = one.server;
    const std::string& story = one.story;
    // No false unclosed or unexpected tag, every passage reached, the
    // included one among them, and the button after the unclosed comment
    // leads on.
    EXPECT_EQ(findings(server.last(story)), std::vector<std::string>{}) << server.last(story).dump();

    // The goto leads to the passage named with "/*" in it.
    json at{{"textDocument", {{"uri", story}}}, {"position", position_of(kStory, "a/*b\">>")}};
    const json definition = server.client.request("textDocument/definition", at).value()["result"];
    ASSERT_FALSE(definition.is_null()) << definition;
    const json location = definition.is_array() ? definition.at(0) : definition;
    EXPECT_EQ(location["range"]["start"]["line"], position_of(kStory, ":: a/*b")["line"]) << definition;
}

// What a rename writes into a quoted argument reads back to the new name,
// comment openers and quotes in it included.
TEST(SugarCubeSourceReadingE2E, ARenameToANameWithACommentOpenerReadsBack) {
    // Without the unclosed comment, which a "*/" in the new name would close.
    std::string text = kStory;
    text.erase(text.find(" /* a note nothing closes"), 25);
    OneStory one(text);
    auto& server = one.server;
    const std::string& story = one.story;
    for (const std::string name : {"Fin /* or */ not", "Fin /* or \"not\" */", "Fin/*", "Fin <!-- 'x' /%"}) {
        json params{{"textDocument", {{"uri", story}}}, {"position", position_of(text, "End\">>")},
                    {"newName", name}};
        const auto response = server.client.request("textDocument/rename", params);
        ASSERT_TRUE(response && response->contains("result")) << name << ": " << (response ? response->dump() : "");
        const std::string renamed = apply_text_edits(text, (*response)["result"]["changes"][story]);
        EXPECT_NE(renamed.find(":: " + name + "\n"), std::string::npos) << renamed;
        TempDir other;
        write_file(other.path + "/story/story.tw", renamed);
        const auto fresh = fresh_diagnostics(other.path + "/story");
        EXPECT_EQ(findings(fresh.at(uri_of(other.path + "/story/story.tw"))), std::vector<std::string>{})
            << name << ": " << renamed;
    }
}

// Each clause of a macro body is read alone, comments included; a tag that
// ends in "/>" is void; in the StoryInterface only "<!--" opens a comment.
// Every link read leads to a missing passage, so the broken links name
// exactly what is read as a link. An edit that moves a clause's end reads as
// a fresh start does.
TEST(SugarCubeSourceReadingE2E, ClausesCommentsAndTheInterfaceReadAsSugarCubeReadsThem) {
    const std::string text =
        kStoryData +
        ":: Start\n"
        "<<if true>>/* [[A]]<</if>> [[B]] */ [[C]]\n"
        "<<if $x>>x/*<<else>>[[D]]*/<</if>>\n"
        "<<if $y>>/* [[Hidden]] */<</if>>\n"
        "<a data-passage=E/>go\n\n"
        ":: StoryInterface\n<div id=\"passages\"></div>\n"
        "/* <div data-passage=\"F\"></div> */\n"
        "<div title=\"<!--\" data-passage=\"G\"></div>\n"
        "<!-- <div data-passage=\"Gone\"></div>\n"
        "<div data-passage=\"AlsoGone\"></div>\n";
    OneStory one(text);
    auto& server = one.server;
    const std::string& story = one.story;
    std::vector<std::string> expected;
    for (const std::string target : {"A", "B", "C", "D", "E/", "F", "G"}) {
        expected.push_back("BrokenLink: Link target '" + target + "' not found in workspace");
    }
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(findings(server.last(story))), expected) << server.last(story).dump();

    // Without the <<else>> the body is one clause, in which the comment
    // closes and hides D.
    server.open(story, text);
    const json from = position_of(text, "<<else>>");
    json to = from;
    to["character"] = from["character"].get<int>() + 8;
    server.change(story, 2, json::array({json{{"range", {{"start", from}, {"end", to}}}, {"text", ""}}}));
    server.settle();
    std::string edited = text;
    edited.erase(text.find("<<else>>"), 8);
    write_file(one.root + "/story.tw", edited);
    const auto now = findings(server.last(story));
    EXPECT_EQ(std::count(now.begin(), now.end(), expected[3]), 0) << server.last(story).dump();
    expect_fresh_diagnostics(server, one.root);
}
