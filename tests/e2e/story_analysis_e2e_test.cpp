// What the editor is shown about a story as a whole, over the real binary:
// the variables set on entering passages of a loop (inlay hints and watch
// lists), a story without its start passage, the findings about the
// StoryData passage, a Harlowe passage whose only hook names no passage,
// and the profile counted as the graph and the diagnostics count.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
    "\"start\": \"Start\"}\n\n";

// StoryInit sets $gold; Start, Hall and Room each set one more; Room reads
// them and $key, which nothing sets. With `back_edge` Room also links back
// to Hall, on the line of its link to End, so both stories keep their lines.
std::string loop_story(bool back_edge) {
    return kStoryData +
           ":: StoryInit\n<<set $gold to 5>>\n\n"
           ":: Start\n<<set $name to \"Ann\">>\n[[Hall]]\n\n"
           ":: Hall\n<<set $lamp to true>>\n[[Room]]\n\n"
           ":: Room\n<<print $gold + $name + $lamp + $key>>\n[[End]]" +
           (back_edge ? " [[Hall]]" : "") +
           "\n\n"
           ":: End\nThe end.\n";
}

struct Story {
    Story(const TempDir& dir, const std::string& name, const std::string& text) {
        const auto folder = std::filesystem::path(dir.path) / name;
        write_file(folder / "story.twee", text);
        root = uri_of(folder.string());
        uri = root + "/story.twee";
        server.emplace(dir, root);
        EXPECT_EQ(server->wait_done(), kIndexingComplete);
    }
    json ask(const std::string& method, json params) {
        auto reply = server->client.request(method, params);
        EXPECT_TRUE(reply) << method;
        if (!reply) return nullptr;
        EXPECT_FALSE(reply->contains("error")) << method << ": " << *reply;
        return (*reply)["result"];
    }
    json hints() {
        return ask("textDocument/inlayHint", {{"textDocument", {{"uri", uri}}}, {"range", range(0, 0, 100, 0)}});
    }
    json watch(const std::string& passage) {
        json result = ask("tolm/watchVariables", {{"at_passage", passage}, {"workspace_uri", root}});
        // The order of the names is the server's own; every entry names the
        // passage's file, which is checked and left out.
        for (auto& [key, list] : result.items()) {
            if (!list.is_array()) continue;
            for (auto& entry : list) {
                EXPECT_EQ(entry["file_uri"], uri) << entry;
                entry.erase("file_uri");
            }
            std::sort(list.begin(), list.end(), [](const json& a, const json& b) { return a["name"] < b["name"]; });
        }
        return result;
    }
    // The codes of every diagnostic published for the story's file.
    std::vector<std::string> codes() {
        std::vector<std::string> out;
        const auto published = server->diagnostics();
        for (const auto& d : published.at(uri)) out.push_back(d["code"]);
        return out;
    }
    std::string root, uri;
    std::optional<IndexedServer> server;
};

std::vector<std::string> names_in(const json& list) {
    std::vector<std::string> out;
    for (const auto& v : list) out.push_back(v["name"]);
    return out;
}

}  // namespace

// A loop that writes nothing new shows the editor what the same story shows
// without its back edge: Room is entered with everything set on the way.
TEST(StoryAnalysisE2E, LoopShowsWhatTheStoryWithoutItsBackEdgeShows) {
    TempDir dir;
    Story looped(dir, "looped", loop_story(true));
    Story straight(dir, "straight", loop_story(false));

    const json hints = looped.hints();
    EXPECT_EQ(hints, straight.hints());
    ASSERT_TRUE(hints.is_array()) << hints;
    const auto room = std::find_if(hints.begin(), hints.end(), [](const json& h) { return h["position"]["line"] == 14; });
    ASSERT_NE(room, hints.end()) << hints;
    EXPECT_EQ((*room)["label"], "// init: $gold, $lamp, $name");
    const auto hall = std::find_if(hints.begin(), hints.end(), [](const json& h) { return h["position"]["line"] == 10; });
    ASSERT_NE(hall, hints.end()) << hints;
    EXPECT_EQ((*hall)["label"], "// init: $gold, $name");

    for (const char* passage : {"Hall", "Room", "End"}) {
        EXPECT_EQ(looped.watch(passage), straight.watch(passage)) << passage;
    }
    const json room_watch = looped.watch("Room");
    EXPECT_EQ(names_in(room_watch["initialized_at_entry"]), (std::vector<std::string>{"$gold", "$lamp", "$name"}));
    EXPECT_EQ(names_in(room_watch["potentially_uninitialized"]), std::vector<std::string>{"$key"});
}

// The editor asks for the lines it shows: only the passages whose header
// line lies in that range get a hint. After an edit that changes what a
// passage sets, the next answer follows it; prose edits change nothing.
TEST(StoryAnalysisE2E, HintsCoverTheRequestedLinesAndFollowEdits) {
    TempDir dir;
    const std::string text = loop_story(false);
    Story story(dir, "story", text);
    auto lines_and_labels = [&] {
        const json hints =
            story.ask("textDocument/inlayHint", {{"textDocument", {{"uri", story.uri}}}, {"range", range(10, 0, 15, 0)}});
        std::vector<std::pair<int, std::string>> out;
        if (hints.is_array()) {
            for (const auto& h : hints) out.emplace_back(h["position"]["line"], h["label"]);
        }
        return out;
    };
    using Shown = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(lines_and_labels(), (Shown{{10, "// init: $gold, $name"}, {14, "// init: $gold, $lamp, $name"}}));

    story.server->client.notify(
        "textDocument/didOpen",
        json{{"textDocument", {{"uri", story.uri}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}});
    auto change = [&](int version, int line, int from, int to, const std::string& with) {
        story.server->client.notify(
            "textDocument/didChange",
            json{{"textDocument", {{"uri", story.uri}, {"version", version}}},
                 {"contentChanges", json::array({{{"range", range(line, from, line, to)}, {"text", with}}})}});
    };
    change(2, 11, 6, 11, "$torch");  // Hall: <<set $lamp to true>> sets $torch instead
    EXPECT_EQ(lines_and_labels(), (Shown{{10, "// init: $gold, $name"}, {14, "// init: $gold, $name, $torch"}}));
    change(3, 19, 4, 4, " very");  // End: "The very end."
    EXPECT_EQ(lines_and_labels(), (Shown{{10, "// init: $gold, $name"}, {14, "// init: $gold, $name, $torch"}}));
}

// Without its start passage a story is not flooded with one unreachable
// passage per passage; the missing start is the one finding, and the
// passages are still entered with what StoryInit sets.
TEST(StoryAnalysisE2E, StoryWithoutStartPassageReportsTheMissingStartOnce) {
    TempDir dir;
    const std::string no_start = ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", "
                                 "\"format\": \"SugarCube\"}\n\n"
                                 ":: StoryInit\n<<set $gold to 5>>\n\n"
                                 ":: Begin\n[[Hall]]\n\n"
                                 ":: Hall\n$gold [[Begin]]\n\n"
                                 ":: Orphan\nAlone. [[Hall]]\n";
    Story story(dir, "story", no_start);
    const auto codes = story.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "UnreachablePassage"), 0) << story.server->diagnostics()[story.uri];

    const json data = story.ask("tolm/passageDiagnostics", {{"passage_name", "StoryData"}, {"workspace_uri", story.root}});
    EXPECT_EQ(data["diagnostics"],
              json::array({{{"kind", "MissingStartPassage"}, {"message", "Start passage 'Start' not found in workspace"}}}));
    EXPECT_EQ(story.ask("tolm/passageDiagnostics", {{"passage_name", "Orphan"}, {"workspace_uri", story.root}})["is_reachable"],
              true);
    EXPECT_EQ(story.ask("tolm/profile", {{"workspace_uri", story.root}})["unreachable_passage_count"], 0);

    const json hints = story.hints();
    ASSERT_TRUE(hints.is_array()) << hints;
    for (int line : {6, 9, 12}) {
        const auto at = std::find_if(hints.begin(), hints.end(), [&](const json& h) { return h["position"]["line"] == line; });
        ASSERT_NE(at, hints.end()) << line << " " << hints;
        EXPECT_EQ((*at)["label"], "// init: $gold");
    }
}

// A Harlowe passage whose only bracketed text is a hook after a changer
// names no passage: it leads nowhere, and the editor is told so.
TEST(StoryAnalysisE2E, HarlowePassageWithOnlyAHookIsADeadEnd) {
    TempDir dir;
    Story story(dir, "story",
                ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"Harlowe\", "
                "\"start\": \"Start\"}\n\n"
                ":: Start\n(set: $won to true) [[Won]]\n\n"
                ":: Won\n(if: $won)[Yay]\n");
    std::vector<json> dead_ends = with_code(story.server->diagnostics()[story.uri], "DeadEndPassage");
    ASSERT_EQ(dead_ends.size(), 1u) << story.server->diagnostics()[story.uri];
    EXPECT_EQ(dead_ends[0]["message"], "Passage 'Won' has no outgoing links (dead end)");
    EXPECT_EQ(dead_ends[0]["range"], range(6, 3, 6, 6));
}

// A story that loses its start passage by an edit, and gains it back, shows
// in every file what a fresh server shows for the same texts: the passages
// of the other file, unreachable while the start exists, are no longer
// reported once it is gone, and are again once it is back.
TEST(StoryAnalysisE2E, LosingAndRegainingTheStartPublishesWhatAFreshServerDoes) {
    TempDir dir;
    const auto folder = std::filesystem::path(dir.path) / "story";
    const auto story_text = [](const std::string& start) {
        return kStoryData + ":: StoryInit\n<<set $gold to 5>>\n\n:: " + start + "\n[[Hall]]\n\n:: Hall\n$gold [[" + start +
               "]]\n";
    };
    write_file(folder / "story.twee", story_text("Start"));
    write_file(folder / "rooms.twee", ":: Orphan\nAlone. [[Cellar]]\n\n:: Cellar\nDark. [[Hall]]\n");
    const std::string root = uri_of(folder.string());
    const std::string story = root + "/story.twee";
    const std::string rooms = root + "/rooms.twee";
    SyncServer edited(dir, folder.string());
    edited.settle();
    ASSERT_EQ(with_code(edited.diagnostics()[rooms], "UnreachablePassage").size(), 2u) << json(edited.diagnostics()).dump();
    edited.open(story, story_text("Start"));

    int version = 1;
    for (const std::string start : {"Begin", "Start"}) {
        edited.change(story, ++version, json::array({{{"text", story_text(start)}}}));
        edited.settle();
        write_file(folder / "story.twee", story_text(start));
        TempDir fresh_dir;
        IndexedServer fresh(fresh_dir, root);
        ASSERT_EQ(fresh.wait_done(), kIndexingComplete);
        const auto expected = fresh.diagnostics();
        for (const auto& uri : {story, rooms}) {
            EXPECT_EQ(edited.last(uri), expected.at(uri)) << start << " " << uri;
        }
        EXPECT_EQ(with_code(edited.last(rooms), "UnreachablePassage").size(), start == "Start" ? 2u : 0u) << start;
    }
}

// The findings about the story as a whole reach the editor: on the name of
// the first StoryData passage (files in name order), and for the folder
// when there is none. Each goes away with its cause, as a fresh server shows.
TEST(StoryAnalysisE2E, StoryDataFindingsAreShownWhereTheEditorShowsThem) {
    TempDir dir;
    const auto folder = std::filesystem::path(dir.path) / "story";
    const std::string data = ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": "
                             "\"SugarCube\", \"start\": \"Opening\"}\n\n";
    const auto story_text = [&](const std::string& first) { return data + ":: " + first + "\n[[Hall]]\n"; };
    write_file(folder / "a.twee", story_text("Start"));
    write_file(folder / "b.twee", data + ":: Hall\nA hall. [[Start]]\n");
    const std::string root = uri_of(folder.string());
    const std::string a = root + "/a.twee";
    const std::string b = root + "/b.twee";
    SyncServer edited(dir, folder.string());
    edited.settle();
    const json story_data_name = range(0, 3, 0, 12);
    EXPECT_EQ(with_code(edited.last(a), "DuplicateStoryData"),
              std::vector<json>{json({{"code", "DuplicateStoryData"},
                                      {"message", "Found 2 StoryData passages; expected exactly 1"},
                                      {"range", story_data_name},
                                      {"severity", 1},
                                      {"source", "tolm"}})});
    EXPECT_EQ(with_code(edited.last(a), "MissingStartPassage"),
              std::vector<json>{json({{"code", "MissingStartPassage"},
                                      {"message", "Start passage 'Opening' not found in workspace"},
                                      {"range", story_data_name},
                                      {"severity", 1},
                                      {"source", "tolm"}})});
    EXPECT_TRUE(with_code(edited.last(b), "DuplicateStoryData").empty()) << edited.last(b);
    EXPECT_TRUE(edited.last(root).is_null()) << "nothing for the folder while a file holds StoryData";

    // The start passage appears, then the second StoryData goes; then the
    // last one goes too, and the folder is told the story has none. Each
    // time every list equals a fresh server's.
    edited.open(a, story_text("Start"));
    edited.open(b, data + ":: Hall\nA hall. [[Start]]\n");
    int version = 1;
    const std::vector<std::pair<std::string, std::string>> steps = {
        {story_text("Opening"), data + ":: Hall\nA hall. [[Opening]]\n"},
        {story_text("Opening"), ":: Hall\nA hall. [[Opening]]\n"},
        {":: Opening\n[[Hall]]\n", ":: Hall\nA hall. [[Opening]]\n"},
        {story_text("Start"), ":: Hall\nA hall. [[Opening]]\n"},
    };
    for (const auto& [text_a, text_b] : steps) {
        ++version;
        edited.change(a, version, json::array({{{"text", text_a}}}));
        edited.change(b, version, json::array({{{"text", text_b}}}));
        edited.settle();
        write_file(folder / "a.twee", text_a);
        write_file(folder / "b.twee", text_b);
        TempDir fresh_dir;
        IndexedServer fresh(fresh_dir, root);
        ASSERT_EQ(fresh.wait_done(), kIndexingComplete);
        const auto expected = fresh.diagnostics();
        for (const auto& uri : {a, b, root}) {
            const json held = edited.last(uri).is_null() ? json::array() : edited.last(uri);
            EXPECT_EQ(held, expected.count(uri) ? expected.at(uri) : json::array()) << version << " " << uri;
        }
        if (text_a.rfind(":: StoryData", 0) != 0) {
            EXPECT_EQ(edited.last(root),
                      json::array({{{"code", "MissingStoryData"},
                                    {"message",
                                     "Missing StoryData passage. Falling back to core Twine engine (no "
                                     "format-specific features)."},
                                    {"range", range(0, 0, 0, 0)},
                                    {"severity", 2},
                                    {"source", "tolm"}}}));
        }
    }
    // StoryData is back: the folder's list was cleared.
    EXPECT_EQ(edited.last(root), json::array());
    EXPECT_EQ(with_code(edited.last(a), "MissingStartPassage").size(), 1u) << edited.last(a);

    // The StoryData goes again, then every story file is deleted: a folder
    // without story files is no story, and a fresh server says nothing of it.
    edited.change(a, ++version, json::array({{{"text", ":: Opening\n"}}}));
    edited.settle();
    ASSERT_EQ(with_code(edited.last(root), "MissingStoryData").size(), 1u) << edited.last(root);
    for (const auto& uri : {a, b}) edited.close(uri);
    std::filesystem::remove(folder / "a.twee");
    std::filesystem::remove(folder / "b.twee");
    edited.watched(a, 3);
    edited.watched(b, 3);
    edited.settle();
    EXPECT_EQ(edited.last(root), json::array());
}

// The profile counts what the graph and the diagnostics count: a passage
// that only <<include>> shows inside another is no dead end, and a passage
// name defined twice is one passage, as it is one node of the graph.
TEST(StoryAnalysisE2E, ProfileCountsWhatTheGraphAndTheDiagnosticsCount) {
    TempDir dir;
    Story story(dir, "story",
                kStoryData +
                    ":: Start\n<<include \"Part\">> [[Room]] [[Hall]]\n\n"
                    ":: Part\nShown inside Start.\n\n"
                    ":: Room\nA dead end.\n\n"
                    ":: Hall\nOne. [[Room]]\n\n"
                    ":: Hall\nThe same name again.\n");
    const json profile = story.ask("tolm/profile", {{"workspace_uri", story.root}});
    const auto codes = story.codes();
    EXPECT_EQ(profile["dead_end_count"], std::count(codes.begin(), codes.end(), "DeadEndPassage"));
    EXPECT_EQ(profile["dead_end_count"], 1);  // Room
    const json graph = story.ask("tolm/graph", {{"workspace_uri", story.root}});
    EXPECT_EQ(profile["passage_count"], graph["nodes"].size()) << graph["nodes"];
    EXPECT_EQ(profile["passage_count"], 5);  // StoryData, Start, Part, Room, Hall
    const json& links = profile["link_distribution"];
    EXPECT_EQ(links["zero_links"].get<int>() + links["few_links"].get<int>() + links["moderate_links"].get<int>() +
                  links["many_links"].get<int>(),
              4);
    EXPECT_DOUBLE_EQ(profile["structural_balance"]["dead_end_ratio"].get<double>(), 1.0 / 4);
}
