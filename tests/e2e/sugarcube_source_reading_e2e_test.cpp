// SugarCube reads a passage's source as its own parsers do, over the real
// binary: a macro finds its close tag over the raw text whatever style runs
// across it, an HTML tag and a quoted argument are read before any comment
// inside them, and a comment that nothing closes hides only its opener.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

const std::string kStory =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.37.3\"}\n\n"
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

}  // namespace

TEST(SugarCubeSourceReadingE2E, MacrosCommentsAndTagsReadAsSugarCubeReadsThem) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", kStory);
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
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
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", text);
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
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
