// The extension's story views over the real binary, on a SugarCube, a
// Harlowe and a Snowman story: the story graph, passage positions written
// back through the editor (an edit it applies and one it refuses), variable
// flow, watch lists, one passage's diagnostics, and the profile of a real
// story of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "e2e_support.hpp"
#include "support/corpus_files.hpp"

using namespace tolm_test;

namespace {

// One parameter of the suite. `text` becomes the small story file that SetUp writes and indexes,
// `format` picks the expected values where formats differ and names the test instance, and
// `corpus` is used by the profile test alone.
struct Story {
    const char* format;
    std::string text;
    const char* corpus;  // a real story of this format below the corpus folder
};

// gtest finds this overload through the namespace of Story and prints the format name for a
// parameter; without it, it would fall back to dumping the raw bytes of the struct.
void PrintTo(const Story& story, std::ostream* out) { *out << story.format; }

// Stops inside the open `format` string: each story appends its format name, the version and the
// closing brace. It must stay above kStories, whose initialiser reads it, because objects in one
// file are initialised in order of declaration.
const std::string kData = "{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"";

// Each story: Start (with a header position) links to Hall and to the
// missing Gone; Island is reached from nowhere; Hall reads what Start writes.
const std::vector<Story> kStories = {
    {"SugarCube",
     ":: StoryData\n" + kData + "SugarCube\", \"format-version\": \"2.37.3\"}\n\n" +
         ":: StoryInit\n<<set $hero to {name: \"Ann\", hp: 3}>><<set $bag to []>>\n\n"
         ":: Start {\"position\":\"10,20\"}\nHello $hero.name, <<print $bag.length>> <<set $seen to true>>\n"
         "[[Hall]] [[Gone]]\n\n"
         ":: Hall\n$seen $gold <<set _i to 1>>_i\n\n"
         ":: Island\nAlone.\n",
     "sugarcube/cyrusfirheir__Port-Beryl"},
    {"Harlowe",
     ":: StoryData\n" + kData + "Harlowe\", \"format-version\": \"3.3.9\"}\n\n" +
         ":: Start {\"position\":\"10,20\"}\n(set: $seen to true) [[Hall]] [[Gone]]\n\n"
         ":: Hall\n$seen $gold\n\n"
         ":: Island\nAlone.\n",
     "harlowe/lazerwalker__playfab-twine"},
    {"Snowman",
     ":: StoryData\n" + kData + "Snowman\", \"format-version\": \"2.0.2\"}\n\n" +
         ":: Start {\"position\":\"10,20\"}\n<% s.seen = true %> [[Hall]] [[Gone]]\n\n"
         ":: Hall\n<%= s.seen %> <%= s.gold %>\n\n"
         ":: Island\nAlone.\n",
     "snowman/islemaster__safari-colas"},
};

// Replaces each edited line of `text` as the editor would.
std::string apply_line_edits(std::string text, const json& edits) {
    // Splitting on every line feed keeps a trailing empty line: "a\nb\n" gives "a", "b" and "", so
    // joining restores the text exactly.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    // Each edit swaps one whole line for another, so the line count stays the same and the numbers
    // of later edits remain valid in whatever order they come.
    for (const auto& edit : edits) {
        const int line = edit["range"]["start"]["line"];
        // The range must run from column 0 to the end of that same line; otherwise replacing the
        // whole line would not be what an editor does with this edit.
        EXPECT_EQ(edit["range"]["start"]["character"], 0);
        EXPECT_EQ(edit["range"]["end"]["line"], line);
        EXPECT_EQ(edit["range"]["end"]["character"], lines.at(line).size());  // ASCII lines
        lines.at(line) = edit["newText"];
    }
    std::string out;
    // The separator goes before each line but the first, so no extra line feed appears at the end.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

class ExtensionCommandsE2E : public ::testing::TestWithParam<Story> {
protected:
    // The story is written before the server starts so that the first indexing pass finds it, and
    // the test body runs only if that pass completes. The handler then plays the editor: it
    // records each workspace/applyEdit and answers according to `refuse`, and answers other
    // requests with null.
    void SetUp() override {
        root = dir.path + "/story";
        uri = uri_of(root + "/story.tw");
        write_file(root + "/story.tw", GetParam().text);
        server.emplace(dir, uri_of(root));
        ASSERT_EQ(server->wait_done(), kIndexingComplete);
        server->client.set_request_handler([this](const json& request) -> json {
            if (request["method"] != "workspace/applyEdit") return nullptr;
            std::lock_guard lock(mutex);
            // Recorded before the refusal check, so refused edits count in `edits_seen` too.
            edits_seen.push_back(request["params"]);
            if (refuse) return json{{"applied", false}, {"failureReason", "the file is read-only"}};
            return json{{"applied", true}};
        });
    }

    // Sends one request for the fixture's workspace and returns its `result`. A missing reply or
    // an error is noted as a non-fatal failure, since the ASSERT macros cannot be used in a
    // function that returns a value; the caller then goes on with null.
    json call(const std::string& method, json params) {
        params["workspace_uri"] = uri_of(root);
        auto reply = server->client.request(method, params);
        EXPECT_TRUE(reply) << method;
        if (!reply) return json();
        EXPECT_FALSE(reply->contains("error")) << reply->dump();
        return (*reply)["result"];
    }

    // Finds a graph node by exact id. An absent node comes back as null, which the graph test uses
    // to show that Gone has no node.
    static json node(const json& graph, const std::string& id) {
        for (const auto& n : graph["nodes"]) {
            if (n["id"] == id) return n;
        }
        return json();
    }

    TempDir dir;
    std::string root;
    std::string uri;
    // Optional because the server can only be built in SetUp, once the folder and the story file
    // exist.
    std::optional<IndexedServer> server;
    std::mutex mutex;
    // Shared by the request handler and the test body, so both take `mutex` before touching it.
    std::vector<json> edits_seen;
    std::atomic<bool> refuse{false};
};

}  // namespace

TEST_P(ExtensionCommandsE2E, GraphWithBrokenEdgeAndUnreachablePassage) {
    const json graph = call("tolm/graph", json::object());
    EXPECT_EQ(graph["layout"], "dagre");
    bool broken = false;
    for (const auto& e : graph["edges"]) {
        // `broken` stays false both when the edge is missing and when it has another type, so one
        // check covers both.
        if (e["source"] == "Start" && e["target"] == "Gone") broken = e["edge_type"] == "broken";
    }
    EXPECT_TRUE(broken) << graph["edges"].dump();
    // A missing target appears as the end of a broken edge, not as a node of its own.
    EXPECT_TRUE(node(graph, "Gone").is_null());
    EXPECT_EQ(node(graph, "Island")["is_unreachable"], true);
    const json start = node(graph, "Start");
    EXPECT_EQ(start["is_start"], true);
    // Hall and Gone: the broken link counts towards the out-degree as well.
    EXPECT_EQ(start["out_degree"], 2);
    EXPECT_EQ(start["position_x"], 10.0);
    EXPECT_EQ(start["file"], uri);
    EXPECT_FALSE(node(graph, "Hall").contains("position_x"));  // absent, not null
}

TEST_P(ExtensionCommandsE2E, PositionUpdateAppliedThenRefused) {
    const std::string text = GetParam().text;
    const json document{{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", text}};
    server->client.notify("textDocument/didOpen", json{{"textDocument", document}});

    // Two updates of Start in one request: one edit of its header line.
    json updates = json::array({{{"passage_name", "Start"}, {"position_x", 1}, {"position_y", 2}},
                                {{"passage_name", "Start"}, {"position_x", 30.5}, {"position_y", 40}, {"group", "g"}},
                                {{"passage_name", "Hall"}, {"position_x", 5}, {"position_y", 6}}});
    json result = call("tolm/updatePositions", {{"updates", updates}});
    // The count is of updates, not of edited lines: three updates, two of them for Start, end up
    // as two line edits.
    EXPECT_EQ(result, (json{{"success", true}, {"updated_count", 3}, {"errors", json::array()}}));
    json applied;
    {
        // The lock is confined to this block because the handler takes the same mutex; holding it
        // through the later updatePositions call would block the handler's answer.
        std::lock_guard lock(mutex);
        ASSERT_EQ(edits_seen.size(), 1u);
        applied = edits_seen[0]["edit"]["changes"][uri];
    }
    ASSERT_EQ(applied.size(), 2u);
    // The last update for Start wins: 1,2 is dropped for 30.5,40, and the old 10,20 is replaced.
    // The fraction is kept, while 40 is written without decimals.
    EXPECT_EQ(applied[0]["newText"], ":: Start {\"group\":\"g\",\"position\":\"30.5,40\"}");
    EXPECT_EQ(applied[1]["newText"], ":: Hall {\"position\":\"5,6\"}");
    // The editor applied it and reports the new text.
    const std::string edited = apply_line_edits(text, applied);
    // A change without a range replaces the whole document. The file on disk is left alone, so the
    // new positions in the graph must come from this text.
    server->client.notify("textDocument/didChange", json{{"textDocument", {{"uri", uri}, {"version", 2}}},
                                                         {"contentChanges", json::array({{{"text", edited}}})}});
    json graph = call("tolm/graph", json::object());
    EXPECT_EQ(node(graph, "Start")["position_x"], 30.5);
    EXPECT_EQ(node(graph, "Start")["group"], "g");
    EXPECT_EQ(node(graph, "Hall")["position_y"], 6.0);

    // Refused: reported as a failure, and the server keeps the text the editor has.
    refuse = true;
    // Start exists and Nowhere does not, yet the one error expected is the editor's refusal, with
    // its failureReason passed on.
    result = call("tolm/updatePositions",
                  {{"updates", json::array({{{"passage_name", "Start"}, {"position_x", 99}, {"position_y", 99}},
                                            {{"passage_name", "Nowhere"}, {"position_x", 0}, {"position_y", 0}}})}});
    EXPECT_EQ(result, (json{{"success", false},
                            {"updated_count", 0},
                            {"errors", {"Failed to apply workspace edit: the file is read-only"}}}));
    graph = call("tolm/graph", json::object());
    // Still the value from the accepted edit, not 99.
    EXPECT_EQ(node(graph, "Start")["position_x"], 30.5);
    std::lock_guard lock(mutex);
    EXPECT_EQ(edits_seen.size(), 2u);
}

TEST_P(ExtensionCommandsE2E, VariableFlowWatchListsAndPassageDiagnostics) {
    const std::string format = GetParam().format;
    // The name matches no variable, yet the SugarCube branch expects the full list:
    // `variable_name` does not narrow the reply.
    const json flow = call("tolm/variableFlow", {{"variable_name", "$nothing"}});
    if (format == "SugarCube") {
        std::map<std::string, json> vars;
        for (const auto& v : flow["variables"]) vars[v["name"]] = v;
        ASSERT_TRUE(vars.count("$hero") && vars.count("$bag") && vars.count("$seen")) << flow.dump();
        const json& hero = vars["$hero"];
        EXPECT_EQ(hero["kind"], "object");
        EXPECT_EQ(hero["initialized_at_start"], true);
        std::vector<std::string> props;
        for (const auto& p : hero["properties"]) props.push_back(p["full_name"]);
        // Properties come sorted by name, though the story writes `name` before `hp`; the checks
        // on index 0 below therefore concern `hp`.
        EXPECT_EQ(props, (std::vector<std::string>{"$hero.hp", "$hero.name"}));
        EXPECT_EQ(hero["properties"][0]["state_path"], "State.variables.hero.hp");
        EXPECT_TRUE(hero["properties"][0]["element_shape"].is_null());
        EXPECT_FALSE(hero["properties"][0].contains("coverage"));
        EXPECT_EQ(vars["$bag"]["kind"], "array");
        EXPECT_TRUE(vars["$bag"]["element_shape"].is_null());
        EXPECT_EQ(vars["$seen"]["written_in"][0]["passage_name"], "Start");
    } else {
        EXPECT_EQ(flow, (json{{"variables", json::array()}}));  // no tree for this format
    }

    // Hall reads two story variables; a filter keeps one of them.
    const json all = call("tolm/watchVariables", {{"at_passage", "Hall"}});
    EXPECT_EQ(all["at_passage"], "Hall");
    ASSERT_GE(all["read_in_passage"].size(), 2u) << all.dump();
    // Names are taken from the reply because Snowman spells these variables `s.seen` and `s.gold`.
    // Hall reads seen first and gold second, and the entry checks below confirm which is which.
    const std::string seen = all["read_in_passage"][0]["name"];
    const std::string gold = all["read_in_passage"][1]["name"];
    ASSERT_NE(seen, gold);
    // Written on the way in: initialised on entry; never written: possibly unset.
    std::set<std::string> entry;
    for (const auto& v : all["initialized_at_entry"]) {
        entry.insert(v["name"].get<std::string>());
        // The name is copied from the entry itself, so the comparison pins the other fields and
        // rules out extra ones.
        const json expected{{"name", v["name"]}, {"is_temporary", false}, {"file_uri", uri}, {"last_written_in", nullptr}};
        EXPECT_EQ(v, expected);
    }
    EXPECT_TRUE(entry.count(seen) && !entry.count(gold)) << all.dump();
    // Exactly one entry, so SugarCube's temporary `_i` must not be listed here.
    EXPECT_EQ(all["potentially_uninitialized"].size(), 1u);
    EXPECT_EQ(all["potentially_uninitialized"][0]["name"], gold);
    const json filtered = call("tolm/watchVariables", {{"at_passage", "Hall"}, {"filter", {gold}}});
    EXPECT_EQ(filtered["read_in_passage"].size(), 1u);
    EXPECT_EQ(filtered["read_in_passage"][0]["name"], gold);
    EXPECT_TRUE(filtered["initialized_at_entry"].empty());
    // An empty filter selects nothing, unlike a filter that is left out, which selects everything.
    const json none = call("tolm/watchVariables", {{"at_passage", "Hall"}, {"filter", json::array()}});
    EXPECT_TRUE(none["read_in_passage"].empty() && none["potentially_uninitialized"].empty());

    const json start = call("tolm/passageDiagnostics", {{"passage_name", "Start"}});
    EXPECT_EQ(start["file_uri"], uri);
    EXPECT_EQ(start["is_reachable"], true);
    EXPECT_EQ(start["outgoing_links"],
              json::array({{{"passage_name", "Hall"}, {"display_text", nullptr}, {"target_exists", true}},
                           {{"passage_name", "Gone"}, {"display_text", nullptr}, {"target_exists", false}}}));
    bool broken = false;
    for (const auto& d : start["diagnostics"]) broken |= d["kind"] == "BrokenLink";
    EXPECT_TRUE(broken) << start["diagnostics"].dump();
    const json hall = call("tolm/passageDiagnostics", {{"passage_name", "Hall"}});
    EXPECT_EQ(hall["incoming_links"][0]["passage_name"], "Start");
    if (format == "SugarCube") {
        // `_i` is reported under temporary variables, so just $seen and $gold remain here.
        ASSERT_EQ(hall["variable_references"].size(), 2u) << hall.dump();
        EXPECT_EQ(hall["variable_references"][0]["variable_name"], "$gold");  // same line: by name
        // Lines count from 0 over the whole file: the StoryData header is 0, StoryInit 3, Start 6,
        // Hall 10, and its text 11.
        EXPECT_EQ(hall["variable_references"][0]["line"], 11);
        EXPECT_EQ(hall["temporary_variables"][0]["name"], "_i");
    } else {
        EXPECT_TRUE(hall["variable_references"].empty() && hall["temporary_variables"].empty());
    }
    EXPECT_EQ(call("tolm/passageDiagnostics", {{"passage_name", "Island"}})["is_reachable"], false);

    // Passage names are case-sensitive, so "start" does not find Start. The reply is a normal
    // result with every field filled in and a NotFound diagnostic, not a protocol error.
    const json unknown = call("tolm/passageDiagnostics", {{"passage_name", "start"}});
    EXPECT_EQ(unknown, (json{{"passage_name", "start"},
                             {"file_uri", ""},
                             {"is_reachable", false},
                             {"is_special", false},
                             {"is_metadata", false},
                             {"outgoing_links", json::array()},
                             {"incoming_links", json::array()},
                             {"diagnostics",
                              {{{"kind", "NotFound"}, {"message", "Passage 'start' not found in workspace"}}}},
                             {"variable_references", json::array()},
                             {"temporary_variables", json::array()}}));
}

TEST_P(ExtensionCommandsE2E, ProfileOfARealStory) {
    const std::string folder = std::string(TOLM_CORPUS_DIR) + "/" + GetParam().corpus;
    if (auto why = tolm_test::missing_corpus(folder)) GTEST_SKIP() << *why;
    TempDir logs;
    // A second server, opened directly on the corpus folder. `call` is not used here because it
    // always addresses the fixture's own server and workspace.
    IndexedServer real(logs, uri_of(folder));
    ASSERT_EQ(real.wait_done(std::chrono::seconds(60)), kIndexingComplete);
    auto reply = real.client.request("tolm/profile", json{{"workspace_uri", uri_of(folder)}});
    ASSERT_TRUE(reply);
    const json& p = (*reply)["result"];
    EXPECT_EQ(p["format"], std::string(GetParam().format));
    EXPECT_EQ(p["has_story_data"], true);
    EXPECT_TRUE(p["ifid"].is_string());
    // Only lower bounds from here on, as the exact figures depend on the corpus story.
    EXPECT_GT(p["passage_count"].get<int>(), 5);
    EXPECT_GE(p["document_count"].get<int>(), 1);
    EXPECT_GT(p["total_links"].get<int>(), 0);
    EXPECT_GT(p["total_word_count"].get<int>(), 100);
    EXPECT_GE(p["structural_balance"]["connected_components"].get<int>(), 1);
    const auto& d = p["link_distribution"];
    // The four buckets must split the non-metadata passages without gap or overlap: with 20
    // passages, 3 of them metadata, they add up to 17.
    EXPECT_EQ(d["zero_links"].get<int>() + d["few_links"].get<int>() + d["moderate_links"].get<int>() +
                  d["many_links"].get<int>(),
              p["passage_count"].get<int>() - p["metadata_passage_count"].get<int>());
}

// Runs each test once per story. The format name becomes the suffix of the test name, so it must
// be unique and free of characters gtest does not accept there.
INSTANTIATE_TEST_SUITE_P(Formats, ExtensionCommandsE2E, ::testing::ValuesIn(kStories),
                         [](const auto& info) { return std::string(info.param.format); });
