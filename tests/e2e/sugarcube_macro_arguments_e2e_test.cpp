// SugarCube's macro arguments over the real binary, read as SugarCube's own
// argument lexer and tag pattern read them: any of its white space parts
// them, a line break, U+FEFF or U+180E after the macro's name too; a
// navigation macro goes where its own argument says, every argument of
// <<actions>> to a passage; <<return>> and <<back>> given two arguments
// lead nowhere before 2.37; and a line comment at the end of <<set>> or
// <<run>> code leaves the tag and the write in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

// The needles lie on ASCII lines: a column is a byte offset in its line.
json position_of(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    const std::size_t from = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return json{{"line", std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n')},
                {"character", at - from}};
}

// The codes and messages of a list's findings, hints on the story's
// structure and links left out.
std::vector<std::string> findings(const json& list) {
    std::vector<std::string> out;
    for (const auto& d : list) {
        if (d.value("severity", 1) < 4) out.push_back(d["code"].get<std::string>() + ": " + d["message"].get<std::string>());
    }
    return out;
}

// A story of one file, indexed by a server.
class OneFileStory {
public:
    explicit OneFileStory(const std::string& text) : text_(text) {
        write_file(root() + "/story.tw", text);
        server_.emplace(dir_, root());
        server_->settle();
    }
    std::string root() const { return dir_.path + "/story"; }
    std::string uri() const { return uri_of(root() + "/story.tw"); }
    SyncServer& server() { return *server_; }
    std::vector<std::string> findings_now() { return findings(server_->last(uri())); }
    json at(const std::string& needle) const {
        return json{{"textDocument", {{"uri", uri()}}}, {"position", position_of(text_, needle)}};
    }
    json result(const std::string& method, const json& params) {
        const auto response = server_->client.request(method, params);
        EXPECT_TRUE(response && response->contains("result")) << method << ": " << (response ? response->dump() : "");
        return response && response->contains("result") ? (*response)["result"] : json();
    }
    // The line of the place a definition request at `needle` leads to.
    json definition_line(const std::string& needle) {
        const json definition = result("textDocument/definition", at(needle));
        if (definition.is_null() || (definition.is_array() && definition.empty())) return json();
        const json location = definition.is_array() ? definition.at(0) : definition;
        return location["range"]["start"]["line"];
    }
    // Renames at `position` to each name: the text written back, read by a
    // fresh server, holds the new header, still holds `kept`, and no finding.
    void expect_renames_read_back(const json& position, const std::vector<std::string>& names,
                                  const std::string& kept = "") {
        for (const std::string& name : names) {
            json params{{"textDocument", {{"uri", uri()}}}, {"position", position}, {"newName", name}};
            const json edit = result("textDocument/rename", params);
            ASSERT_TRUE(edit.is_object()) << name << ": " << edit;
            const std::string renamed = apply_text_edits(text_, declined_annotations(edit)["changes"][uri()]);
            EXPECT_NE(renamed.find(":: " + name + "\n"), std::string::npos) << renamed;
            EXPECT_NE(renamed.find(kept), std::string::npos) << renamed;
            TempDir other;
            write_file(other.path + "/story/story.tw", renamed);
            const auto fresh = fresh_diagnostics(other.path + "/story");
            EXPECT_EQ(findings(fresh.at(uri_of(other.path + "/story/story.tw"))), std::vector<std::string>{})
                << name << ": " << renamed;
        }
    }

private:
    TempDir dir_;
    std::string text_;
    std::optional<SyncServer> server_;
};

// The StoryData passage of a story that names `version`, or no version.
std::string story_data(const std::string& version) {
    return ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"" +
           (version.empty() ? std::string() : ", \"format-version\": \"" + version + "\"") + "}\n\n";
}

// Macro arguments part at any white space, a line break after the macro's
// name included, and U+FEFF and U+180E, which SugarCube's white space holds;
// goto takes its first argument, link its second.
const std::string kStoryData = story_data("2.37.3");

const std::string kArguments =
    kStoryData +
    ":: Start\n<<set $n to \"A\">>[[P1]] [[P2]] [[P3]] [[P4]] [[P5]] [[P6]] [[P7]] [[P8]] [[P9]]\n\n"
    ":: P1\n<<goto\n\"B\">>\n\n"
    ":: P2\n<<include\n\"B\">>\n\n"
    ":: P3\n<<link \"x\"\n\"B\">><</link>>\n\n"
    ":: P4\n<<link \"x\"\t\"B\">><</link>>\n\n"
    ":: P5\n<<goto $n + \"B\">>\n\n"
    ":: P6\n<<link \"y\" $n + \"B\">><</link>>\n\n"
    ":: P7\n<<set $label to \"go\">><<link $label \"B\">><</link>>\n\n"
    ":: P8\n<<goto\xEF\xBB\xBF\"B\">>\n\n"
    ":: P9\n<<link \"x\"\xE1\xA0\x8E\"B\">><</link>>\n\n"
    ":: A\nA. [[Start]]\n\n"
    ":: B\nB. [[Start]]\n";

}  // namespace

// Each macro leads where SugarCube goes: B from the first four, from a link
// whose text is a variable and from arguments parted by U+FEFF and U+180E,
// A (the value of $n) from P5 and P6. No link is broken and every passage is
// reached, and a definition from an argument after a line break finds B.
// A rename of B writes into each of those arguments what reads back to the
// new name, and leaves the string that goto does not read.
TEST(SugarCubeMacroArgumentsE2E, MacroArgumentsPartAtAnyWhiteSpace) {
    OneFileStory story(kArguments);
    EXPECT_EQ(story.findings_now(), std::vector<std::string>{}) << story.server().last(story.uri()).dump();
    const json graph = story.result("tolm/graph", json{{"workspace_uri", uri_of(story.root())}});
    std::vector<std::string> edges;
    for (const auto& edge : graph["edges"]) {
        if (edge["source"].get<std::string>().starts_with("P")) {
            edges.push_back(edge["source"].get<std::string>() + ">" + edge["target"].get<std::string>());
        }
    }
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(edges, (std::vector<std::string>{"P1>B", "P2>B", "P3>B", "P4>B", "P5>A", "P6>A", "P7>B", "P8>B",
                                               "P9>B"}))
        << graph.dump();
    EXPECT_EQ(story.definition_line("B\">>\n\n:: P2"), position_of(kArguments, ":: B\n")["line"]);
    // The string after goto's first argument names no passage: it shows
    // what the rest of the macro shows, and a rename leaves it as it is.
    EXPECT_EQ(story.definition_line("B\">>\n\n:: P6"), json());
    EXPECT_EQ(story.result("textDocument/hover", story.at("B\">>\n\n:: P6"))["contents"],
              story.result("textDocument/hover", story.at("goto $n"))["contents"]);

    json header = position_of(kArguments, ":: B\n");
    header["character"] = 3;
    story.expect_renames_read_back(header, {"Bob's \"Den\"", "Hall (2)", "Two  spaces here", "Q's end // x"},
                                   "<<goto $n + \"B\">>");
}

// SugarCube runs the code of <<set>> and <<run>> as JavaScript: a line
// comment at its end keeps the write, in a nobr passage too, where the line
// break before the tag's ">>" is gone.
TEST(SugarCubeMacroArgumentsE2E, ALineCommentInCodeKeepsTheWrite) {
    OneFileStory story(
        kStoryData +
        ":: Start\n<<set $y to 1 // note>>$y [[Q2]]\n\n"
        ":: Q2\n<<run $z = 1 // note>>$z [[Q3]]\n\n"
        ":: Q3 [nobr]\n<<set $w to 1 // c\n>>$w [[Start]]\n");
    EXPECT_EQ(story.findings_now(), std::vector<std::string>{}) << story.server().last(story.uri()).dump();
    const std::pair<std::string, std::string> reads[] = {{"$y [[", "Start"}, {"$z [[", "Q2"}, {"$w [[", "Q3"}};
    for (const auto& [read, passage] : reads) {
        const json hover = story.result("textDocument/hover", story.at(read));
        const std::string shown = hover.is_null() ? "" : hover["contents"]["value"].get<std::string>();
        EXPECT_NE(shown.find("Written in: " + passage), std::string::npos) << read << ": " << hover;
    }
}

// SugarCube up to 2.36 fails on <<return>> and <<back>> given two
// arguments: no edge, no broken link, and a passage only they lead to is
// unreachable. From 2.37, and in a story that names no version (read as
// the newest, as its deprecations and <<display>> are), the second argument
// is the passage. An edit of StoryData's version reads them anew, as a
// fresh server does.
TEST(SugarCubeMacroArgumentsE2E, ReturnAndBackGivenTwoArgumentsFollowTheFormatVersion) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string story_text =
        ":: Start\n<<return \"Back\" \"Missing\">> <<back\n'x'\t\"Side\">> <<return \"Up\">> [[Hall]]\n\n"
        ":: Hall\n[[Start]]\n\n"
        ":: Side\n[[Start]]\n";
    write_file(root + "/data.tw", story_data("2.36.1"));
    write_file(root + "/story.tw", story_text);
    const std::string data = uri_of(root + "/data.tw");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    const auto edges_from_start = [&] {
        const json graph = (*server.client.request("tolm/graph", json{{"workspace_uri", uri_of(root)}}))["result"];
        std::vector<std::string> out;
        for (const auto& edge : graph["edges"]) {
            if (edge["source"] == "Start") out.push_back(edge["target"].get<std::string>());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> up_to_236 = {"UnreachablePassage: Passage 'Side' is unreachable from start passage 'Start'"};
    const std::vector<std::string> from_237 = {"BrokenLink: Link target 'Missing' not found in workspace"};
    EXPECT_EQ(findings(server.last(story)), up_to_236) << server.last(story).dump();
    EXPECT_EQ(edges_from_start(), (std::vector<std::string>{"Hall"}));

    server.open(data, story_data("2.36.1"));
    int version = 1;
    for (const auto& [named, want] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"2.37.3", from_237}, {"", from_237}, {"2.36.1", up_to_236}, {"2.37.0", from_237}}) {
        server.change(data, ++version, json::array({{{"text", story_data(named)}}}));
        server.settle();
        EXPECT_EQ(findings(server.last(story)), want) << named << ": " << server.last(story).dump();
        const auto edges = edges_from_start();
        EXPECT_EQ(std::count(edges.begin(), edges.end(), "Side"), want == from_237 ? 1 : 0) << named;
        write_file(root + "/data.tw", story_data(named));
        expect_fresh_diagnostics(server, root);
    }
}

// A rename rewrites every argument of <<actions>> that names the passage,
// the same name written twice, in link markup or bare included; a bare
// argument takes quotes when the new name is not one word. What it writes
// reads back, through a fresh server, to the new name.
TEST(SugarCubeMacroArgumentsE2E, EveryActionsArgumentIsRenamed) {
    const std::string text = story_data("2.36.1") +
                             ":: Start\n"
                             "<<actions \"Back\\\\slash [1]\" 'Back\\\\slash [1]' [[Back\\slash [1]]] "
                             "[[Go|Back\\slash [1]]] Hall>>\n"
                             "<<actions 'Hall' Hall \"Back\\\\slash [1]\">> <<goto Hall>>\n\n"
                             ":: Back\\\\slash \\[1\\]\n[[Start]]\n\n"
                             ":: Hall\n[[Start]]\n";
    OneFileStory story(text);
    EXPECT_EQ(story.findings_now(), std::vector<std::string>{}) << story.server().last(story.uri()).dump();
    json header = position_of(text, ":: Back");
    header["character"] = 3;
    story.expect_renames_read_back(header, {"Bob's \"Den\"", "Two  spaces // here", "Q's end"}, "Hall>>");
    header = position_of(text, ":: Hall");
    header["character"] = 3;
    story.expect_renames_read_back(header, {"Say \"hi\"", "Two  words", "it's", "Cellar", "_under", "true"},
                                   "[[Go|Back\\slash [1]]]");
}
