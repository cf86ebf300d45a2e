// Links to passages over the real binary: web addresses and plain Harlowe
// hooks are no passage links for any feature, the broken-link fix is offered
// where the cursor is, a rename refuses a name that links could not carry
// (in the story's format: a rename and the "Add link" fix write only what
// the format's link reader reads back),
// the graph view places a duplicated passage where the passage that counts
// is, a Chapbook insert in a target is filled in while the story runs, so is
// Harlowe link markup put together from strings, a link that is a changer's
// whole hook reads the same after every changer, a name holding "::" is
// linked like any other, and "Add link" writes into a Chapbook passage where
// the link shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

constexpr const char* kIfid = "D674C58C-DEFA-4F70-B7A2-27742230C0FC";

// Story texts here are ASCII: a column is a byte offset in its line.
json position_in(const std::string& text, const std::string& needle, std::size_t delta = 0) {
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    const std::size_t offset = at + delta;
    const std::size_t line_start = offset == 0 ? 0 : text.rfind('\n', offset - 1);
    const std::size_t from = line_start == std::string::npos || offset == 0 ? 0 : line_start + 1;
    return json{{"line", std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n')},
                {"character", offset - from}};
}

// A story on disk, indexed by a server.
class StoryServer {
public:
    StoryServer(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, text] : files) {
            write_file(root() + "/" + name, text);
            texts_.emplace_back(name, text);
        }
        server_ = std::make_unique<SyncServer>(dir_, root());
    }
    std::string root() const { return dir_.path + "/story"; }
    std::string uri(const std::string& name) const { return uri_of(root() + "/" + name); }
    std::string root_uri() const { return uri_of(root()); }
    const std::string& text(const std::string& name) const {
        for (const auto& [n, t] : texts_) {
            if (n == name) return t;
        }
        ADD_FAILURE() << name;
        return texts_.front().second;
    }
    json at(const std::string& name, const std::string& needle, std::size_t delta = 0) const {
        return json{{"textDocument", {{"uri", uri(name)}}}, {"position", position_in(text(name), needle, delta)}};
    }
    // The whole response (result or error).
    json respond(const std::string& method, const json& params) {
        auto response = server_->client.request(method, params);
        EXPECT_TRUE(response) << method;
        return response ? *response : json();
    }
    json call(const std::string& method, const json& params) {
        const json response = respond(method, params);
        EXPECT_FALSE(response.contains("error")) << method << ": " << response;
        return response.value("result", json());
    }
    SyncServer& server() { return *server_; }

private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> texts_;
    std::unique_ptr<SyncServer> server_;
};

const std::string kHarloweStart =
    ":: Start\n"
    "[[Site|https://example.com]] (if: $y)[Yes] [[Go|Next]] [[Missing Room]]\n"
    "\n"
    ":: Next\n"
    "Back to the [Start].\n";

std::vector<std::pair<std::string, std::string>> harlowe_story() {
    return {{"data.twee", std::string(":: StoryData\n{\"format\": \"Harlowe\", \"ifid\": \"") + kIfid + "\"}\n"},
            {"story.twee", kHarloweStart}};
}

// The (line, column, length) of every token of a type in a semantic-token answer.
std::vector<std::tuple<int, int, int>> tokens_of_type(const json& answer, int type) {
    std::vector<std::tuple<int, int, int>> out;
    int line = 0, column = 0;
    const json& data = answer["data"];
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        const int dl = data[i], ds = data[i + 1];
        column = dl == 0 ? column + ds : ds;
        line += dl;
        if (data[i + 3] == type) out.emplace_back(line, column, data[i + 2].get<int>());
    }
    return out;
}

TEST(PassageLinksE2E, WebAddressesAndPlainHooksAreNoPassageLinksAnywhere) {
    StoryServer story(harlowe_story());
    const std::string s = "story.twee";

    // The passage view lists the passage links only.
    const auto passage_view = [&](const char* name) {
        return story.call("tolm/passageDiagnostics", {{"workspace_uri", story.root_uri()}, {"passage_name", name}});
    };
    const json start = passage_view("Start");
    EXPECT_EQ(start["outgoing_links"],
              json::array({{{"passage_name", "Next"}, {"display_text", "Go"}, {"target_exists", true}},
                           {{"passage_name", "Missing Room"}, {"display_text", nullptr}, {"target_exists", false}}}))
        << start;
    // A hook naming a passage that exists is a link to it.
    EXPECT_EQ(start["incoming_links"].size(), 1u) << start;
    EXPECT_EQ(passage_view("Next")["incoming_links"].size(), 1u);

    // One broken link: the missing room.
    const auto broken = with_code(story.server().last(story.uri(s)), "BrokenLink");
    ASSERT_EQ(broken.size(), 1u) << story.server().last(story.uri(s));
    EXPECT_NE(broken[0]["message"].get<std::string>().find("Missing Room"), std::string::npos);

    // Semantic tokens: `link` (legend index 2) over the links, not over the
    // plain hook; the hook naming an existing passage is a link.
    const json tokens = story.call("textDocument/semanticTokens/full", {{"textDocument", {{"uri", story.uri(s)}}}});
    const auto links = tokens_of_type(tokens, 2);
    const auto link_at = [&](const std::string& needle) {
        const json p = position_in(kHarloweStart, needle);
        return std::find(links.begin(), links.end(),
                         std::tuple<int, int, int>{p["line"], p["character"], static_cast<int>(needle.size())}) !=
               links.end();
    };
    EXPECT_TRUE(link_at("[[Site|https://example.com]]")) << tokens;
    EXPECT_TRUE(link_at("[[Go|Next]]")) << tokens;
    EXPECT_TRUE(link_at("[Start]")) << tokens;
    EXPECT_FALSE(link_at("[Yes]")) << tokens;

    // Cursor features on the web address and on the plain hook find no
    // passage: nothing to go to, list, rename or call.
    for (const auto& [needle, delta] : {std::pair<std::string, std::size_t>{"https://", 3}, {"[Yes]", 2}}) {
        const json at = story.at(s, needle, delta);
        EXPECT_TRUE(story.call("textDocument/definition", at).is_null()) << needle;
        json references = at;
        references["context"] = {{"includeDeclaration", true}};
        EXPECT_TRUE(story.call("textDocument/references", references).is_null()) << needle;
        EXPECT_TRUE(story.call("textDocument/prepareRename", at).is_null()) << needle;
        EXPECT_TRUE(story.call("textDocument/prepareCallHierarchy", at).is_null()) << needle;
        const json hover = story.call("textDocument/hover", at);
        EXPECT_EQ(hover.dump().find("Broken link"), std::string::npos) << needle << ": " << hover;
    }

    // Document links and outgoing calls: the passages that exist.
    const json document_links = story.call("textDocument/documentLink", {{"textDocument", {{"uri", story.uri(s)}}}});
    std::vector<std::string> tooltips;
    for (const auto& l : document_links) tooltips.push_back(l["tooltip"]);
    EXPECT_EQ(tooltips, (std::vector<std::string>{"Go to Next", "Go to Start"})) << document_links;
    const json item = story.call("textDocument/prepareCallHierarchy", story.at(s, ":: Start", 4))[0];
    const json calls = story.call("callHierarchy/outgoingCalls", {{"item", item}});
    ASSERT_EQ(calls.size(), 1u) << calls;
    EXPECT_EQ(calls[0]["to"]["name"], "Next");
}

TEST(PassageLinksE2E, TheCreatePassageFixIsOfferedWhereTheCursorIs) {
    StoryServer story(harlowe_story());
    const std::string s = "story.twee";
    const auto action_titles = [&](const json& position, const json& diagnostics) {
        const json params{{"textDocument", {{"uri", story.uri(s)}}},
                          {"range", {{"start", position}, {"end", position}}},
                          {"context", {{"diagnostics", diagnostics}}}};
        const json actions = story.call("textDocument/codeAction", params);
        std::vector<std::string> titles;
        for (const auto& a : actions) titles.push_back(a["title"]);
        return std::pair{titles, actions};
    };

    // The editor sends no diagnostic for the link line: the fix comes from
    // the link under the cursor, at its start, inside and just after it.
    const std::string link = "[[Missing Room]]";
    for (const std::size_t delta : {std::size_t{0}, std::size_t{5}, link.size()}) {
        const auto [titles, actions] = action_titles(position_in(kHarloweStart, link, delta), json::array());
        ASSERT_EQ(titles, std::vector<std::string>{"Create passage 'Missing Room'"}) << delta << actions;
        EXPECT_EQ(actions[0]["kind"], "quickfix");
        EXPECT_EQ(actions[0]["isPreferred"], true);
        const json& changes = actions[0]["edit"]["changes"];
        ASSERT_EQ(changes.size(), 1u) << actions;
        EXPECT_NE(changes.begin().value()[0]["newText"].get<std::string>().find(":: Missing Room"), std::string::npos)
            << actions;
    }

    // With the broken-link diagnostic sent as well: the same fix once.
    const auto broken = with_code(story.server().last(story.uri(s)), "BrokenLink");
    ASSERT_EQ(broken.size(), 1u);
    const auto [both, both_actions] = action_titles(position_in(kHarloweStart, link, 3), broken);
    EXPECT_EQ(both, std::vector<std::string>{"Create passage 'Missing Room'"}) << both_actions;
    EXPECT_EQ(both_actions[0]["diagnostics"], json::array({broken[0]}));

    // No fix on links that name no passage, nor on a link whose passage exists.
    for (const std::string needle : {"https://", "[Yes]", "[[Go|Next]]"}) {
        EXPECT_TRUE(action_titles(position_in(kHarloweStart, needle, 2), json::array()).first.empty()) << needle;
    }
    // A range over the whole line reaches the one missing passage.
    const json whole{{"textDocument", {{"uri", story.uri(s)}}},
                     {"range", {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 0}}}}},
                     {"context", {{"diagnostics", json::array()}}}};
    EXPECT_EQ(story.call("textDocument/codeAction", whole).size(), 1u);
}

TEST(PassageLinksE2E, RenameRefusesNamesThatLinksOrHeadersCannotHold) {
    StoryServer story(harlowe_story());
    const json at = story.at("story.twee", "[[Go|Next]]", 6);
    ASSERT_TRUE(story.call("textDocument/prepareRename", at).is_object());
    const std::pair<const char*, const char*> refused[] = {
        {"Next|Door", "'|'"}, {"Hall [2]", "'['"}, {"Way->Out", "'->'"},  {"Out<-Way", "'<-'"},
        {" Next", "white space"}, {"Next\t", "white space"}, {"", "empty"}, {"Room {A}", "'{'"},
        {"A\nB", "line break"},
    };
    for (const auto& [name, why] : refused) {
        json params = at;
        params["newName"] = name;
        const json response = story.respond("textDocument/rename", params);
        ASSERT_TRUE(response.contains("error")) << name << ": " << response;
        EXPECT_EQ(response["error"]["code"], -32602) << name;
        const std::string message = response["error"]["message"];
        EXPECT_NE(message.find(why), std::string::npos) << name << ": " << message;
        EXPECT_NE(message.find("'Next'"), std::string::npos) << message;
    }
    json params = at;
    params["newName"] = "Far Field";
    const json edit = story.call("textDocument/rename", params);
    ASSERT_TRUE(edit.is_object()) << edit;
    EXPECT_EQ(edit["changes"][story.uri("story.twee")].size(), 2u) << edit;  // the header and the link
}

// Names that a header holds but that some format's links do not carry:
// Snowman's links take no "-" or "<" and lose what follows a double quote,
// SugarCube shows an unclosed quote as text. A rename to such a name is refused with the reason and no "Add link"
// fix writes it; every other name is written, and a fresh server reads the
// story written back with the links leading to the passage so named.
TEST(PassageLinksE2E, RenameAndAddLinkWriteOnlyNamesTheFormatsLinksReadBack) {
    struct Case {
        std::string name;
        std::vector<std::string> refused_by;  // display names of the formats whose links do not carry it
    };
    const std::vector<Case> cases = {
        {"Chapter-One", {"Snowman"}},
        {"R&D <Lab>", {"Snowman"}},
        {"Say \"hi", {"SugarCube", "Snowman"}},
        // Snowman writes the target into an HTML attribute as it stands: a
        // double quote ends it, a character reference is read as its character.
        {"It's \"quoted\"", {"Snowman"}},
        {"Fish &amp; Chips", {"Snowman"}},
        {"Bob's & Co", {}},
        {"Room (2) ok", {}},
    };
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"SugarCube", "SugarCube"}, {"Harlowe", "Harlowe"}, {"Chapbook", "Chapbook"},
        {"Snowman", "Snowman"},     {"", "Twine Core"}};
    const auto story_data = [](const std::string& format) {
        return format.empty() ? std::string(":: StoryData\n{\"ifid\": \"") + kIfid + "\"}\n"
                              : ":: StoryData\n{\"format\": \"" + format + "\", \"ifid\": \"" + kIfid + "\"}\n";
    };
    for (const auto& [format, display] : formats) {
        const std::string what = format.empty() ? "no format" : format;
        for (const auto& c : cases) {
            const bool refused = std::count(c.refused_by.begin(), c.refused_by.end(), display) != 0;
            const std::string data = story_data(format);

            // Rename: the links of each form and the header.
            const std::string linked = ":: Start\n[[Next]] [[Go|Next]] [[Go->Next]]\n\n:: Next\nBack to [[Start]].\n";
            StoryServer story({{"data.twee", data}, {"story.twee", linked}});
            json params = story.at("story.twee", ":: Next", 4);
            params["newName"] = c.name;
            const json response = story.respond("textDocument/rename", params);
            if (refused) {
                ASSERT_TRUE(response.contains("error")) << what << " " << c.name << ": " << response;
                const std::string message = response["error"]["message"];
                EXPECT_NE(message.find(display), std::string::npos) << what << ": " << message;
                EXPECT_NE(message.find(" does not read '[["), std::string::npos) << what << ": " << message;
            } else {
                ASSERT_TRUE(response.contains("result") && response["result"].is_object())
                    << what << " " << c.name << ": " << response;
                const std::string renamed = tolm_test::apply_text_edits(
                    linked, response["result"]["changes"][story.uri("story.twee")]);
                StoryServer fresh({{"data.twee", data}, {"story.twee", renamed}});
                const json graph = fresh.call("tolm/graph", {{"workspace_uri", fresh.root_uri()}});
                std::size_t to_name = 0;
                for (const auto& edge : graph["edges"]) {
                    if (edge["source"] != "Start") continue;
                    EXPECT_EQ(edge["target"], c.name) << what << ": " << renamed;
                    to_name += edge["edge_type"] != "broken" ? 1 : 0;
                }
                EXPECT_GE(to_name, 1u) << what << ": " << renamed << graph;
                EXPECT_TRUE(with_code(fresh.server().last(fresh.uri("story.twee")), "BrokenLink").empty())
                    << what << ": " << renamed;
            }

            // "Add link" to the passage of that name, which nothing reaches.
            const std::string lonely = ":: Start\nHello.\n\n:: " + c.name + "\nBack to [[Start]].\n";
            StoryServer unlinked({{"data.twee", data}, {"story.twee", lonely}});
            const auto unreachable = with_code(unlinked.server().last(unlinked.uri("story.twee")), "UnreachablePassage");
            ASSERT_EQ(unreachable.size(), 1u) << what << " " << c.name;
            const json actions = unlinked.call(
                "textDocument/codeAction",
                {{"textDocument", {{"uri", unlinked.uri("story.twee")}}},
                 {"range", unreachable[0]["range"]},
                 {"context", {{"diagnostics", json::array({unreachable[0]})}}}});
            if (refused) {
                EXPECT_TRUE(actions.is_null()) << what << " " << c.name << ": " << actions;
                continue;
            }
            ASSERT_TRUE(actions.is_array() && actions.size() == 1u) << what << " " << c.name << ": " << actions;
            const std::string added =
                tolm_test::apply_text_edits(lonely, actions[0]["edit"]["changes"][unlinked.uri("story.twee")]);
            StoryServer fresh({{"data.twee", data}, {"story.twee", added}});
            EXPECT_TRUE(with_code(fresh.server().last(fresh.uri("story.twee")), "UnreachablePassage").empty())
                << what << ": " << added;
        }
    }
}

TEST(PassageLinksE2E, GraphPlacesADuplicateWhereThePassageThatCountsIs) {
    // "Dup" is defined in b.twee at line 3 and in z.twee at line 0: b.twee
    // comes first by URI, so its definition counts.
    StoryServer story({{"a.twee", std::string(":: StoryData\n{\"format\": \"Harlowe\", \"ifid\": \"") + kIfid +
                                      "\"}\n\n:: Start\n[[Dup]]\n"},
                       {"b.twee", ":: Intro\nText.\n\n:: Dup [first] {\"position\":\"10,20\"}\nOne.\n"},
                       {"z.twee", ":: Dup [second] {\"position\":\"300,400\"}\nTwo.\n"}});
    const auto dup = [&] {
        const json graph = story.call("tolm/graph", {{"workspace_uri", story.root_uri()}});
        for (const auto& node : graph["nodes"]) {
            if (node["id"] == "Dup") return node;
        }
        ADD_FAILURE() << graph;
        return json();
    };
    const auto expect_first = [&](const char* when) {
        const json node = dup();
        EXPECT_EQ(node["file"], story.uri("b.twee")) << when << node;
        EXPECT_EQ(node["line"], 3) << when << node;
        EXPECT_EQ(node["tags"], json::array({"first"})) << when << node;
        EXPECT_EQ(node["position_x"], 10.0) << when << node;
    };
    expect_first("indexed");
    // Editing the later file keeps the first definition in place.
    story.server().open(story.uri("z.twee"), "\n\n:: Dup [second] {\"position\":\"300,400\"}\nTwo.\n");
    story.server().settle();
    expect_first("after the later file changed");
}

// Chapbook shows a passage's sections by the modifiers before them: "Add
// link" writes the link where it shows whatever the story's state, after a
// "[continue]" when the last section is hidden, turned into code or style,
// delayed or conditional, before modifier lines that end the text and would
// hide the link, and before a second "--", after which Chapbook
// reads nothing. A fresh server reads the story written back with the
// passage reached.
TEST(PassageLinksE2E, ChapbookAddLinkGoesWhereTheLinkShows) {
    const std::string data =
        std::string(":: StoryData\n{\"format\": \"Chapbook\", \"format-version\": \"2.3.0\", \"ifid\": \"") + kIfid +
        "\"}\n";
    const std::string link = "[[Sam's \"Den\" \\ 3]]\n";
    const std::string target = ":: Sam's \"Den\" \\\\ 3\nBack to [[Start]].\n";
    const std::pair<std::string, std::string> cases[] = {
        {"Hello.\n\n", "Hello.\n\n" + link},
        {"Hello.\n[continue]\nMore.\n[align center]\nCentred.\n\n",
         "Hello.\n[continue]\nMore.\n[align center]\nCentred.\n\n" + link},
        {"Hello.\n[CSS]\nbody { color: red; }\n\n", "Hello.\n[CSS]\nbody { color: red; }\n\n[continue]\n" + link},
        {"[if _chosen === 6]\nYou win.\n\n", "[if _chosen === 6]\nYou win.\n\n[continue]\n" + link},
        {"[JavaScript]\nwrite('hi');\n[note]\n\n", "[JavaScript]\nwrite('hi');\n[continue]\n" + link + "[note]\n\n"},
        {"Hi.\n[after 1s; align center]\nLater.\n[note]\n", "Hi.\n[after 1s; align center]\nLater.\n[continue]\n" + link + "[note]\n"},
        {"Hi.\n[align left]\n", "Hi.\n[align left]\n" + link},
        {"Hi.\n[note]\nTo do.\n[continued]\n", "Hi.\n[note]\nTo do.\n[continued]\n" + link},
        {"_r: random.d4\n--\nShown.\n--\nNever read.\n\n", "_r: random.d4\n--\nShown.\n" + link + "--\nNever read.\n\n"},
        {"x: 1\n--\n[note]\n\n", "x: 1\n--\n" + link + "[note]\n\n"},
    };
    for (const auto& [body, expected] : cases) {
        const std::string text = ":: Start\n" + body + target;
        StoryServer story({{"data.twee", data}, {"story.twee", text}});
        const auto unreachable = with_code(story.server().last(story.uri("story.twee")), "UnreachablePassage");
        ASSERT_EQ(unreachable.size(), 1u) << body;
        const json actions = story.call("textDocument/codeAction",
                                        {{"textDocument", {{"uri", story.uri("story.twee")}}},
                                         {"range", unreachable[0]["range"]},
                                         {"context", {{"diagnostics", json::array({unreachable[0]})}}}});
        ASSERT_TRUE(actions.is_array() && actions.size() == 1u) << body << actions;
        const std::string added =
            tolm_test::apply_text_edits(text, actions[0]["edit"]["changes"][story.uri("story.twee")]);
        EXPECT_EQ(added, ":: Start\n" + expected + target) << body;
        StoryServer fresh({{"data.twee", data}, {"story.twee", added}});
        EXPECT_TRUE(with_code(fresh.server().last(fresh.uri("story.twee")), "UnreachablePassage").empty()) << added;
    }
}

// Chapbook fills in the inserts of a passage after it has turned its links
// into HTML: a link whose target holds an insert goes where the insert says
// while the story runs. It is no broken link and no edge. In SugarCube the
// braces are part of the name, and the link is broken.
TEST(PassageLinksE2E, ChapbookInsertsInLinkTargetsAreComputedWhileTheStoryRuns) {
    for (const std::string format : {"Chapbook", "SugarCube"}) {
        StoryServer story({{"story.twee", std::string(":: StoryData\n{\"format\": \"") + format + "\", \"ifid\": \"" +
                                              kIfid + "\"}\n\n:: Start\n[[Attack->{foe}]] [[Flee|{exit place}]] " +
                                              "[[Rest]]\n"}});
        std::vector<std::string> broken;
        for (const auto& d : with_code(story.server().last(story.uri("story.twee")), "BrokenLink")) {
            broken.push_back(d["message"]);
        }
        const std::vector<std::string> expected =
            format == "Chapbook" ? std::vector<std::string>{"Link target 'Rest' not found in workspace"}
                                 : std::vector<std::string>{"Link target '{foe}' not found in workspace",
                                                            "Link target '{exit place}' not found in workspace",
                                                            "Link target 'Rest' not found in workspace"};
        std::sort(broken.begin(), broken.end());
        std::vector<std::string> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(broken, sorted) << format;
        if (format != "Chapbook") continue;
        const json graph = story.call("tolm/graph", {{"workspace_uri", story.root_uri()}});
        std::vector<std::string> targets;
        for (const auto& e : graph["edges"]) {
            if (e["source"] == "Start") targets.push_back(e["target"]);
        }
        EXPECT_EQ(targets, std::vector<std::string>{"Rest"}) << graph["edges"];
    }
}

// The targets of each passage's edges in the graph view.
std::map<std::string, std::set<std::string>> edges_by_source(StoryServer& story) {
    const json graph = story.call("tolm/graph", {{"workspace_uri", story.root_uri()}});
    std::map<std::string, std::set<std::string>> out;
    for (const auto& e : graph["edges"]) out[e["source"]].insert(e["target"]);
    return out;
}

// The messages of the published diagnostics of `code` in a file, sorted.
std::vector<std::string> messages(StoryServer& story, const std::string& file, const std::string& code) {
    std::vector<std::string> out;
    for (const auto& d : with_code(story.server().last(story.uri(file)), code)) out.push_back(d["message"]);
    std::sort(out.begin(), out.end());
    return out;
}

// Link markup that the end of a string cuts in a macro call is put together
// while the story runs: no edge, no broken link, yet the passage leads on.
// A string that holds "[[" alone cuts no link markup after it.
// A whole link in a printed string is a link, and a link that is a changer's
// whole hook reads the same after (link:) as after (if:).
TEST(PassageLinksE2E, HarloweLinksBuiltFromStringsAndLinksInAChangersHook) {
    StoryServer story({{"story.twee", std::string(":: StoryData\n{\"format\": \"Harlowe\", \"ifid\": \"") + kIfid +
                                          "\"}\n\n"
                                          ":: Start\n"
                                          "(link: \"Onwards\")[[[Menu]]] (if: $x)[[[Next]]]\n"
                                          "(set: $open to \"[[\")[[Hall]]\n\n"
                                          ":: Hall\n"
                                          "[[CTF 1]]\n\n"
                                          ":: Menu\n"
                                          "(for: each _i, 1, 2)[(print: '[[<button>Go</button>->CTF ' + (text: _i) + ']]')]\n\n"
                                          ":: Next\n"
                                          "(print: \"[[CTF 1]]\")\n\n"
                                          ":: CTF 1\n"
                                          "The end.\n"}});
    const std::string s = "story.twee";
    EXPECT_TRUE(messages(story, s, "BrokenLink").empty()) << story.server().last(story.uri(s));
    EXPECT_TRUE(messages(story, s, "UnreachablePassage").empty()) << story.server().last(story.uri(s));
    // Menu leads on while the story runs; only the last passage ends it.
    EXPECT_EQ(messages(story, s, "DeadEndPassage"),
              std::vector<std::string>{"Passage 'CTF 1' has no outgoing links (dead end)"});
    const auto edges = edges_by_source(story);
    EXPECT_EQ(edges.at("Start"), (std::set<std::string>{"Menu", "Next", "Hall"}));
    EXPECT_EQ(edges.count("Menu"), 0u);
    EXPECT_EQ(edges.at("Next"), std::set<std::string>{"CTF 1"});

    // A rename of Hall reaches the link after the string, and reads back.
    const std::string name = "It's \"Hall\" 2";
    json params = story.at(s, ":: Hall", 4);
    params["newName"] = name;
    const json renamed = story.call("textDocument/rename", params);
    ASSERT_TRUE(renamed.is_object()) << renamed;
    StoryServer fresh({{s, tolm_test::apply_text_edits(story.text(s), renamed["changes"][story.uri(s)])}});
    EXPECT_TRUE(messages(fresh, s, "BrokenLink").empty()) << fresh.text(s);
    EXPECT_TRUE(messages(fresh, s, "UnreachablePassage").empty()) << fresh.text(s);
    EXPECT_EQ(edges_by_source(fresh).at("Start"), (std::set<std::string>{"Menu", "Next", name})) << fresh.text(s);
}

// Harlowe, Chapbook, Snowman and SugarCube all follow [[a::b]] to the
// passage a::b: an edge while it exists, a broken link while it does not,
// and a rename writes the new name into every link, read back as before.
TEST(PassageLinksE2E, NamesHoldingDoubleColonsAreLinkedAndRenamedInEveryFormat) {
    for (const std::string format : {"Harlowe", "Chapbook", "Snowman", "SugarCube"}) {
        const std::string data = std::string(":: StoryData\n{\"format\": \"") + format + "\", \"ifid\": \"" + kIfid +
                                 "\"}\n\n";
        const std::string start = ":: Start\n[[a::b]] [[Go->a::b]] [[Lost|c::d]]\n\n";
        StoryServer story({{"data.twee", data}, {"story.twee", start + ":: a::b\nHere. [[Start]]\n"}});
        const std::string s = "story.twee";
        EXPECT_EQ(messages(story, s, "BrokenLink"), std::vector<std::string>{"Link target 'c::d' not found in workspace"})
            << format;
        EXPECT_TRUE(messages(story, s, "UnreachablePassage").empty()) << format;
        EXPECT_EQ(edges_by_source(story).at("Start"), (std::set<std::string>{"a::b", "c::d"})) << format;
        const json definition = story.call("textDocument/definition", story.at(s, "[[Go->a::b]]", 8));
        ASSERT_FALSE(definition.is_null()) << format;

        std::string text = story.text(s);
        std::string header = "a::b";
        int version = 1;
        for (const std::string name : {"Hall::'West' Wing", "a::b"}) {
            json params{{"textDocument", {{"uri", story.uri(s)}}},
                        {"position", position_in(text, ":: " + header + "\n", 3)},
                        {"newName", name}};
            const json edit = story.call("textDocument/rename", params);
            ASSERT_TRUE(edit.is_object()) << format << " " << name << ": " << edit;
            text = apply_text_edits(text, edit["changes"][story.uri(s)]);
            EXPECT_EQ(text, ":: Start\n[[" + name + "]] [[Go->" + name + "]] [[Lost|c::d]]\n\n:: " + name +
                                "\nHere. [[Start]]\n")
                << format;
            if (version == 1) {
                story.server().open(story.uri(s), text, ++version);
            } else {
                story.server().change(story.uri(s), ++version, json::array({{{"text", text}}}));
            }
            story.server().settle();
            EXPECT_EQ(messages(story, s, "BrokenLink"),
                      std::vector<std::string>{"Link target 'c::d' not found in workspace"})
                << format << " " << name;
            EXPECT_TRUE(messages(story, s, "UnreachablePassage").empty()) << format << " " << name;
            header = name;
        }
    }
}

}  // namespace
