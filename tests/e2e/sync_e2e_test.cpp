// Document synchronisation over the real binary: typing, UTF-16 edits, lone
// surrogates and lone carriage returns, malformed changes, closing, files
// changed on disk, pulled severities, strict edit order and the rule that
// nothing is opened or changed after shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData = "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"start\":\"Start\"}\n\n";

json ranged_change(int l1, int c1, int l2, int c2, const std::string& text) {
    return json{{"range", range(l1, c1, l2, c2)}, {"text", text}};
}

struct Fixture {
    Fixture() : root(dir.path + "/story"), main_path(root + "/main.tw"), main_uri(uri_of(main_path)) {
        write_file(main_path, main_text);
    }
    TempDir dir;
    std::string root;
    std::string main_path;
    std::string main_uri;
    // Lines: 0-2 StoryData, 3 "::Start", 4 the link line.
    std::string main_text = kStoryData + "::Start\nGo to [[Next]].\n";
};

}  // namespace

TEST(SyncE2E, TypingTheMissingPassageClearsTheBrokenLink) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    server.open(f.main_uri, f.main_text);
    server.settle();
    ASSERT_EQ(with_code(server.last(f.main_uri), "BrokenLink").size(), 1u) << server.last(f.main_uri).dump();

    // Type "\n::Next\nHi" one keystroke at a time at the end (line 5 is empty).
    int version = 2;
    for (const json& change : typing_changes(5, 0, "\n::Next\nHi")) {
        server.change(f.main_uri, version++, json::array({change}));
    }
    server.settle();
    EXPECT_TRUE(with_code(server.last(f.main_uri), "BrokenLink").empty()) << server.last(f.main_uri).dump();

    // Closing without saving: the story holds the file's text again, so the
    // typed passage is gone and the link is broken, for other files too.
    server.close(f.main_uri);
    server.settle();
    EXPECT_EQ(with_code(server.last(f.main_uri), "BrokenLink").size(), 1u) << server.last(f.main_uri).dump();
    const std::string other = uri_of(f.root + "/other.tw");
    server.open(other, "::Other\n[[Next]]\n");
    server.settle();
    EXPECT_EQ(with_code(server.last(other), "BrokenLink").size(), 1u) << server.last(other).dump();
}

TEST(SyncE2E, Utf16EditRenamesAPassageWithAnEmojiInItsName) {
    Fixture f;
    f.main_text = kStoryData + "::Start\n[[\xF0\x9F\x8E\x89Party]] and [[\xF0\x9F\x8E\x89" "Fest]]\n::\xF0\x9F\x8E\x89Party\nYay\n";
    write_file(f.main_path, f.main_text);
    SyncServer server(f.dir, f.root);
    server.open(f.main_uri, f.main_text);
    server.settle();
    auto broken = with_code(server.last(f.main_uri), "BrokenLink");
    ASSERT_EQ(broken.size(), 1u) << server.last(f.main_uri).dump();
    EXPECT_NE(broken[0]["message"].get<std::string>().find("\xF0\x9F\x8E\x89" "Fest"), std::string::npos);

    // Line 5 is "::🎉Party": the emoji takes UTF-16 columns 2-3, "Party" 4-9.
    server.change(f.main_uri, 2, json::array({ranged_change(5, 4, 5, 9, "Fest")}));
    server.settle();
    broken = with_code(server.last(f.main_uri), "BrokenLink");
    ASSERT_EQ(broken.size(), 1u) << server.last(f.main_uri).dump();
    EXPECT_NE(broken[0]["message"].get<std::string>().find("\xF0\x9F\x8E\x89Party"), std::string::npos)
        << broken[0].dump();
}

TEST(SyncE2E, FilesCreatedChangedAndDeletedOnDisk) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    const std::string extra_path = f.root + "/extra.tw";
    const std::string extra = uri_of(extra_path);

    write_file(extra_path, "::Extra\n[[Nowhere]]\n");
    server.watched(extra, 1);
    server.settle();
    EXPECT_EQ(with_code(server.last(extra), "BrokenLink").size(), 1u) << server.last(extra).dump();

    write_file(extra_path, "::Extra\n[[Start]]\n\n::Next\nFound.\n");
    server.watched(extra, 2);
    server.settle();
    EXPECT_TRUE(with_code(server.last(extra), "BrokenLink").empty()) << server.last(extra).dump();
    // The new file's passage mends the main file's link.
    EXPECT_TRUE(with_code(server.last(f.main_uri), "BrokenLink").empty()) << server.last(f.main_uri).dump();

    // Events for other extensions are skipped.
    const std::size_t before = server.count_published(f.main_uri);
    server.watched(uri_of(f.root + "/notes.txt"), 1);
    server.settle();
    EXPECT_EQ(server.count_published(f.main_uri), before);

    std::filesystem::remove(extra_path);
    server.watched(extra, 3);
    server.settle();
    EXPECT_EQ(server.last(extra), json::array());
}

// The editor holds the list it was last sent: a keystroke or a file changed
// on disk that leaves a document's list as it was sends nothing for it; one
// that moves its ranges (a line added above them) sends it again. Opening a
// document sends its list whether or not it changed. The lists held are a
// fresh server's.
TEST(SyncE2E, AnUnchangedListIsNotSentAgain) {
    Fixture f;
    const std::string other_path = f.root + "/other.tw";
    const std::string other = uri_of(other_path);
    write_file(other_path, "::Other\n[[Gone]]\n");
    SyncServer server(f.dir, f.root);
    server.open(f.main_uri, f.main_text);
    server.settle();
    const auto broken_line = [&](const std::string& uri) {
        const auto broken = with_code(server.last(uri), "BrokenLink");
        return broken.size() == 1 ? broken[0]["range"]["start"]["line"].get<int>() : -1;
    };
    // The finding is on the header of the passage that holds the link.
    ASSERT_EQ(broken_line(f.main_uri), 3) << server.last(f.main_uri).dump();
    ASSERT_EQ(broken_line(other), 0) << server.last(other).dump();
    std::size_t sent = server.count_published(f.main_uri);

    // A letter typed after the link and deleted again.
    server.change(f.main_uri, 2, json::array({ranged_change(4, 15, 4, 15, "x")}));
    server.change(f.main_uri, 3, json::array({ranged_change(4, 15, 4, 16, "")}));
    server.settle();
    EXPECT_EQ(server.count_published(f.main_uri), sent);

    // A line added above the header moves the range.
    server.change(f.main_uri, 4, json::array({ranged_change(3, 0, 3, 0, "\n")}));
    server.settle();
    EXPECT_EQ(server.count_published(f.main_uri), ++sent);
    EXPECT_EQ(broken_line(f.main_uri), 4) << server.last(f.main_uri).dump();

    // The other file changed on disk, its finding where it was.
    const std::size_t other_sent = server.count_published(other);
    write_file(other_path, "::Other\n[[Gone]] again\n");
    server.watched(other, 2);
    server.settle();
    EXPECT_EQ(server.count_published(other), other_sent);

    // Closed, the document is its file's text again: the range moves back.
    server.close(f.main_uri);
    server.settle();
    EXPECT_EQ(server.count_published(f.main_uri), ++sent);
    EXPECT_EQ(broken_line(f.main_uri), 3) << server.last(f.main_uri).dump();
    server.open(f.main_uri, f.main_text);
    server.settle();
    EXPECT_EQ(server.count_published(f.main_uri), ++sent);

    TempDir logs;
    SyncServer fresh(logs, f.root);
    fresh.settle();
    for (const auto& uri : {f.main_uri, other}) EXPECT_EQ(server.last(uri), fresh.last(uri)) << uri;
}

// The story format follows a StoryData edit, a StoryData file changed on
// disk and the project configuration: every file is parsed again with the
// new format, which the editor is told.
TEST(SyncE2E, EveryFileFollowsAChangedStoryFormat) {
    Fixture f;
    const std::string data_path = f.root + "/data.tw";
    const std::string data_uri = uri_of(data_path);
    const auto story_data = [](const char* format) {
        return std::string("::StoryData {\"position\":\"1,1\"}\n{\"format\":\"") + format +
               "\",\"start\":\"Start\"}\n";
    };
    write_file(data_path, story_data("SugarCube"));
    f.main_text = "::Start\n<<link \"Go\" \"Hall\">><</link>>\n::Hall\nx\n";
    write_file(f.main_path, f.main_text);
    SyncServer server(f.dir, f.root);
    server.settle();
    const auto announced = [&] { return server.params_of("tolm/formatDetected").back()["format"]; };
    const auto hall_unreachable = [&] { return with_code(server.last(f.main_uri), "UnreachablePassage").size(); };
    ASSERT_EQ(announced(), "SugarCube");
    EXPECT_EQ(hall_unreachable(), 0u) << server.last(f.main_uri).dump();

    server.open(data_uri, story_data("SugarCube"));
    server.change(data_uri, 2, json::array({json{{"text", story_data("Harlowe")}}}));
    server.settle();
    EXPECT_EQ(announced(), "Harlowe");
    EXPECT_EQ(hall_unreachable(), 1u) << server.last(f.main_uri).dump();

    server.close(data_uri);
    // Closing reads the file: it is written again only once that is done.
    server.settle();
    write_file(data_path, story_data("SugarCube"));
    server.watched(data_uri, 2);
    server.settle();
    EXPECT_EQ(announced(), "SugarCube");
    EXPECT_EQ(hall_unreachable(), 0u) << server.last(f.main_uri).dump();

    write_file(f.root + "/.vscode/tolm.json", "{\"format\":\"harlowe\"}");
    server.client.notify("workspace/didChangeConfiguration", json{{"settings", json::object()}});
    server.settle();
    EXPECT_EQ(announced(), "Harlowe");
    EXPECT_EQ(hall_unreachable(), 1u) << server.last(f.main_uri).dump();
    EXPECT_EQ(server.params_of("tolm/formatDetected").size(), 4u);
}

TEST(SyncE2E, PulledSeverityOffRemovesADiagnostic) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    server.settle();
    ASSERT_EQ(with_code(server.last(f.main_uri), "BrokenLink").size(), 1u);

    json asked;
    server.client.set_request_handler([&asked](const json& request) -> json {
        if (request["method"] == "workspace/configuration") {
            asked = request["params"];
            return json::array({"off"});
        }
        return nullptr;
    });
    server.client.notify("workspace/didChangeConfiguration", json{{"settings", json::object()}});
    // The answer is applied when it comes, after the notification.
    EXPECT_TRUE(server.settle_until([&] { return with_code(server.last(f.main_uri), "BrokenLink").empty(); }))
        << server.last(f.main_uri).dump();
    ASSERT_EQ(asked["items"].size(), 11u);
    EXPECT_EQ(asked["items"][0], json({{"section", "tolm.diagnostics.broken-link"}}));
    EXPECT_EQ(asked["items"][10], json({{"section", "tolm.diagnostics.large-passage"}}));
}

TEST(SyncE2E, TwoHundredEditsInOrderMatchTheFinalTextOpenedAfresh) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    const std::string uri = uri_of(f.root + "/typed.tw");
    std::string text = "::Typed\n";
    server.open(uri, text);

    // Small ranged insertions and deletions at pseudo-random places of an
    // ASCII text; the client keeps its own copy.
    std::mt19937 rng(7);
    const std::string alphabet = "[[ab]]\n:: Start";
    auto position_of = [&](std::size_t offset) {
        int line = 0, column = 0;
        for (std::size_t i = 0; i < offset; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return std::pair{line, column};
    };
    for (int version = 2; version < 202; ++version) {
        const std::size_t at = rng() % (text.size() + 1);
        std::size_t end = at;
        std::string insert;
        if (rng() % 4 == 0 && at < text.size()) {
            end = at + 1;
        } else {
            insert = std::string(1, alphabet[rng() % alphabet.size()]);
        }
        auto [l1, c1] = position_of(at);
        auto [l2, c2] = position_of(end);
        server.change(uri, version, json::array({ranged_change(l1, c1, l2, c2, insert)}));
        text.replace(at, end - at, insert);
    }
    server.settle();
    const json edited = server.last(uri);

    server.close(uri);
    server.open(uri, text, 500);
    server.settle();
    EXPECT_EQ(server.last(uri), edited) << text;
}

TEST(SyncE2E, RangedEditsForAFileNotYetInTheWorkspaceKeepTheRestOfTheText) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    const std::string uri = "untitled:Scratch";
    // Edits typed for a document the workspace has never seen: each ranged
    // change lands in the text the ones before it left, none replaces it.
    server.change(uri, 2,
                  json::array({ranged_change(0, 0, 0, 0, "::Scratch\n[[Gone]]\n"), ranged_change(1, 0, 1, 0, "Hi ")}));
    server.settle();
    EXPECT_EQ(with_code(server.last(uri), "BrokenLink").size(), 1u) << server.last(uri).dump();
    server.change(uri, 3, json::array({ranged_change(2, 0, 2, 0, "::Gone\n")}));
    server.settle();
    EXPECT_TRUE(with_code(server.last(uri), "BrokenLink").empty()) << server.last(uri).dump();
}

TEST(SyncE2E, DocumentsOpenedAndChangedAfterShutdownAreIgnored) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    server.open(f.main_uri, f.main_text);
    server.settle();
    const std::size_t main_before = server.count_published(f.main_uri);
    ASSERT_TRUE(server.client.request("shutdown", std::nullopt));

    const std::string fresh = uri_of(f.root + "/fresh.tw");
    server.open(fresh, "::Fresh\n[[Nowhere]]\n");
    server.change(f.main_uri, 9, json::array({ranged_change(5, 0, 5, 0, "\n::Next\n")}));
    server.settle();  // closing still works after shutdown
    EXPECT_EQ(server.count_published(fresh), 0u);
    EXPECT_EQ(server.count_published(f.main_uri), main_before);
}

namespace {

// The link range of the one broken link published for `uri`, and its target.
std::pair<json, std::string> broken_link(const SyncServer& server, const std::string& uri) {
    const auto broken = with_code(server.last(uri), "BrokenLink");
    if (broken.size() != 1) {
        ADD_FAILURE() << server.last(uri).dump();
        return {};
    }
    const std::string message = broken[0]["message"];
    const std::size_t open = message.find('\'');
    const std::size_t close = message.find('\'', open + 1);
    return {broken[0]["relatedInformation"][0]["location"]["range"], message.substr(open + 1, close - open - 1)};
}

// A "didChange" written by hand, so that its text can hold escapes a JSON
// writer would never produce.
std::string raw_change(const std::string& uri, int version, int line, int character, const std::string& escaped) {
    const std::string position = "{\"line\":" + std::to_string(line) + ",\"character\":" + std::to_string(character) + "}";
    const std::string body = R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
                             uri + R"(","version":)" + std::to_string(version) +
                             R"(},"contentChanges":[{"range":{"start":)" + position + R"(,"end":)" + position +
                             R"(},"text":")" + escaped + R"("}]}})";
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// For each broken-link diagnostic to `target`: the line of its passage's
// name and the ranges of its related locations.
std::multimap<int, std::vector<json>> related_of_broken_links(const json& list, const std::string& target) {
    std::multimap<int, std::vector<json>> out;
    for (const auto& d : with_code(list, "BrokenLink")) {
        if (d["message"] != "Link target '" + target + "' not found in workspace") continue;
        std::vector<json> ranges;
        for (const auto& r : d.value("relatedInformation", json::array())) {
            EXPECT_EQ(r["message"], "Link to '" + target + "'");
            ranges.push_back(r["location"]["range"]);
        }
        out.emplace(d["range"]["start"]["line"].get<int>(), std::move(ranges));
    }
    return out;
}

}  // namespace

// Half an emoji, as an editor sends it while the emoji is typed: the change
// is taken (U+FFFD for the lone surrogate), and later columns count as the
// editor counts them.
TEST(SyncE2E, ALoneSurrogateIsTakenAndColumnsStayTheEditors) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    const std::string uri = uri_of(f.root + "/typed.tw");
    server.open(uri, "::Typed\nab\n");
    struct Case {
        const char* name;
        std::string escaped;
    };
    const Case cases[] = {
        {"a high surrogate alone", "\\ud83d"},
        {"a low surrogate alone", "\\uDE00"},
        {"a high surrogate before a letter", "\\ud83dz"},
        {"a whole pair stays a pair", "\\ud83d\\ude00"},
    };
    int version = 1;
    for (const auto& c : cases) {
        // Line 1 is "ab": the text goes between "a" and "b".
        server.change(uri, ++version, json::array({{{"text", "::Typed\nab\n"}}}));
        server.client.send_raw(raw_change(uri, ++version, 1, 1, c.escaped));
        // The editor counts "a", the typed units and "b": the link goes after "b".
        const int units = c.escaped == "\\ud83dz" || c.escaped == "\\ud83d\\ude00" ? 2 : 1;
        server.change(uri, ++version, json::array({{{"range", range(1, 2 + units, 1, 2 + units)}, {"text", "[[Gone]]"}}}));
        server.settle();
        const auto [link, target] = broken_link(server, uri);
        EXPECT_EQ(target, "Gone") << c.name;
        EXPECT_EQ(link, range(1, 2 + units, 1, 2 + units + 8)) << c.name;
    }
    // The replacement character is in the text: a passage named after it links up.
    server.change(uri, ++version, json::array({{{"text", "::Typed\n[[x]]\n"}}}));
    server.client.send_raw(raw_change(uri, ++version, 1, 2, "\\ud83d"));
    server.settle();
    EXPECT_EQ(broken_link(server, uri).second, "\xEF\xBF\xBDx");
}

// A lone "\r" ends a line for the editor: incoming edits, diagnostics and
// semantic tokens all count it.
TEST(SyncE2E, ALoneCarriageReturnEndsALineEverywhere) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    const std::string uri = uri_of(f.root + "/old_mac.tw");
    // Editor lines: 0 "::Mac", 1 "first", 2 "second [[Gone]]", 3 "third".
    server.open(uri, "::Mac\nfirst\rsecond [[Gone]]\r\nthird\n");
    server.settle();
    EXPECT_EQ(broken_link(server, uri).first, range(2, 7, 2, 15));

    // "X" typed at line 2, column 10 lands inside the link's target.
    server.change(uri, 2, json::array({{{"range", range(2, 10, 2, 10)}, {"text", "X"}}}));
    server.settle();
    const auto [link, target] = broken_link(server, uri);
    EXPECT_EQ(target, "GXone");
    EXPECT_EQ(link, range(2, 7, 2, 16));

    auto tokens = server.client.request("textDocument/semanticTokens/full", json{{"textDocument", {{"uri", uri}}}});
    ASSERT_TRUE(tokens);
    const json& data = (*tokens)["result"]["data"];
    // Every token lies within its line (5, 5, 16 and 5 units long), and one
    // covers the link's target.
    const std::vector<int> lengths = {5, 5, 16, 5};
    int line = 0, column = 0;
    bool on_target = false;
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        line += data[i].get<int>();
        column = data[i].get<int>() == 0 ? column + data[i + 1].get<int>() : data[i + 1].get<int>();
        const int length = data[i + 2].get<int>();
        ASSERT_LT(line, 4) << data.dump();
        EXPECT_LE(column + length, lengths[line]) << "line " << line << ": " << data.dump();
        if (line == 2 && column <= 9 && 9 < column + length) on_target = true;
    }
    EXPECT_TRUE(on_target) << data.dump();
}

// Malformed changes are refused and the text is kept; a well-formed change
// for a document never opened is taken as the whole text.
TEST(SyncE2E, MalformedChangesAreRefusedAndTheTextKept) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    const std::string uri = uri_of(f.root + "/kept.tw");
    server.open(uri, "::Kept\n[[Gone]]\n");
    server.settle();
    ASSERT_EQ(broken_link(server, uri).second, "Gone");
    const std::size_t published = server.count_published(uri);

    const json malformed[] = {
        json::array({{{"text", 5}}}),
        json::array({{{"range", "all"}, {"text", ""}}}),
        json::array({json::object()}),
        json::array({7}),
        json{{"text", ""}},
    };
    int version = 1;
    for (const auto& changes : malformed) server.change(uri, ++version, changes);
    server.client.notify("textDocument/didChange", json{{"textDocument", {{"uri", uri}, {"version", ++version}}}});
    server.settle();
    EXPECT_EQ(broken_link(server, uri).second, "Gone");
    EXPECT_EQ(server.count_published(uri), published) << "nothing changed, nothing published";

    // A well-formed change before a malformed one is applied alone.
    server.change(uri, ++version,
                  json::array({{{"range", range(1, 2, 1, 2)}, {"text", "Far"}}, {{"text", nullptr}}, {{"text", ""}}}));
    server.settle();
    EXPECT_EQ(broken_link(server, uri).second, "FarGone");

    // For a document never opened: malformed changes create nothing, a
    // well-formed one is the document's whole text.
    const std::string never = uri_of(f.root + "/never.tw");
    server.change(never, 1, json::array({{{"text", 5}}}));
    server.change(never, 2, json::array({{{"range", range(0, 0, 0, 0)}}}));
    server.settle();
    EXPECT_EQ(server.count_published(never), 0u);
    server.change(never, 3, json::array({{{"text", "::Never\n[[Nowhere]]\n"}}}));
    server.settle();
    EXPECT_EQ(broken_link(server, never).second, "Nowhere");
}

// Changes queued behind a slow notification, one of them malformed: the
// malformed one is refused on its own and every well-formed one is applied,
// wherever the malformed one comes.
TEST(SyncE2E, AMalformedChangeAmongQueuedOnesLeavesTheOthersApplied) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    // About 1 MB: its parse keeps the notification thread busy while the
    // changes after it queue.
    const std::string big_uri = uri_of(f.root + "/big.tw");
    std::string big;
    for (int i = 0; big.size() < 1'000'000; ++i) {
        big += "::P" + std::to_string(i) + "\nThe lamp hums [[P" + std::to_string(i + 1) + "]] <<set $n to 1>>\n";
    }
    server.open(big_uri, big);
    server.settle();

    const json malformed = json::array({{{"text", 5}}});
    const json far = json::array({ranged_change(1, 2, 1, 2, "Far")});
    const json very = json::array({ranged_change(1, 2, 1, 2, "Very")});
    const std::vector<std::pair<const char*, std::vector<json>>> cases = {
        {"malformed first", {malformed, far, very}},
        {"malformed between", {far, malformed, very}},
        {"malformed last", {far, very, malformed}},
    };
    int big_version = 1;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string uri = uri_of(f.root + "/kept" + std::to_string(i) + ".tw");
        server.open(uri, "::Kept" + std::to_string(i) + "\n[[Gone]]\n");
        server.settle();
        server.change(big_uri, ++big_version, json::array({{{"text", big + std::to_string(big_version)}}}));
        int version = 1;
        for (const auto& changes : cases[i].second) server.change(uri, ++version, changes);
        server.settle();
        EXPECT_EQ(broken_link(server, uri).second, "VeryFarGone") << cases[i].first;
    }
}

// Inside one notification, the changes before a malformed one are applied;
// it and those after it are dropped.
TEST(SyncE2E, AMalformedChangeDropsTheChangesAfterItInItsNotification) {
    Fixture f;
    SyncServer server(f.dir, f.root);
    const std::string uri = uri_of(f.root + "/kept.tw");
    server.open(uri, "::Kept\n[[Gone]]\n");
    server.settle();
    server.change(uri, 2,
                  json::array({ranged_change(1, 2, 1, 2, "Far"), {{"range", {{"start", {{"line", 1}}}}}, {"text", "X"}},
                               ranged_change(1, 2, 1, 2, "Very")}));
    server.settle();
    EXPECT_EQ(broken_link(server, uri).second, "FarGone");
}

// A hub that many passages link to is renamed: the broken link of each
// passage lists that passage's own links to the hub, not every passage's.
TEST(SyncE2E, BrokenLinksToARenamedHubListOnlyTheirOwnLinks) {
    Fixture f;
    const std::string hub_path = f.root + "/hub.tw";
    const std::string hub_uri = uri_of(hub_path);
    const std::string hub_text = "::Hub\nThe centre. [[Start]]\n";
    write_file(hub_path, hub_text);
    // Lines 3-8: Start, its links, A, its links, B, its two links to Hub.
    f.main_text = kStoryData + "::Start\n[[Hub]] [[A]] [[B]]\n::A\nBack to [[Hub]] or [[B]].\n::B\n[[Hub]] and [[Hub]]\n";
    write_file(f.main_path, f.main_text);
    const std::string side_uri = uri_of(f.root + "/side.tw");
    write_file(f.root + "/side.tw", "::C\n[[Hub]]\n");
    SyncServer server(f.dir, f.root);
    ASSERT_TRUE(with_code(server.last(f.main_uri), "BrokenLink").empty()) << server.last(f.main_uri).dump();

    server.open(hub_uri, hub_text);
    server.change(hub_uri, 2, json::array({ranged_change(0, 2, 0, 5, "Hob")}));
    server.settle();
    const std::multimap<int, std::vector<json>> main_expected = {
        {3, {range(4, 0, 4, 7)}}, {5, {range(6, 8, 6, 15)}}, {7, {range(8, 0, 8, 7), range(8, 12, 8, 19)}}};
    EXPECT_EQ(related_of_broken_links(server.last(f.main_uri), "Hub"), main_expected)
        << server.last(f.main_uri).dump();
    const std::multimap<int, std::vector<json>> side_expected = {{0, {range(1, 0, 1, 7)}}};
    EXPECT_EQ(related_of_broken_links(server.last(side_uri), "Hub"), side_expected) << server.last(side_uri).dump();

    // A fresh server on the renamed hub publishes the same lists.
    write_file(hub_path, "::Hob\nThe centre. [[Start]]\n");
    const auto fresh = fresh_diagnostics(f.root);
    EXPECT_EQ(fresh.at(f.main_uri), server.last(f.main_uri));
    EXPECT_EQ(fresh.at(side_uri), server.last(side_uri));
}

// With a broken StoryData passage (a renamed header, JSON that does not
// parse) the server shows what a fresh server shows for the same texts: no
// story metadata, so no story format and the default start passage; once
// mended, the metadata is back. A deleted StoryData file takes it away too.
TEST(SyncE2E, ABrokenStoryDataShowsWhatAFreshServerShows) {
    Fixture f;
    const std::string good = "::StoryData\n{\"format\":\"SugarCube\",\"start\":\"Begin\"}\n";
    const std::string data_path = f.root + "/data.tw";
    const std::string data_uri = uri_of(data_path);
    write_file(data_path, good);
    // SugarCube from Begin reaches Hall through <<link>>; without metadata
    // the story starts at Start, which has no links.
    f.main_text = "::Begin\n<<link \"Go\" \"Hall\">><</link>>\n::Hall\nx\n::Start\nNo way on.\n";
    write_file(f.main_path, f.main_text);
    SyncServer server(f.dir, f.root);
    const auto announced = [&] { return server.params_of("tolm/formatDetected").back()["format"]; };
    const auto expect_fresh = [&](const std::string& what) {
        const auto fresh = fresh_diagnostics(f.root);
        EXPECT_EQ(fresh.at(f.main_uri), server.last(f.main_uri)) << what;
        json data_list = fresh.count(data_uri) ? fresh.at(data_uri) : json::array();
        EXPECT_EQ(data_list, server.last(data_uri).is_null() ? json::array() : server.last(data_uri)) << what;
    };
    ASSERT_EQ(announced(), "SugarCube");

    struct Case {
        const char* what;
        std::string text;
        const char* format;
    };
    const std::vector<Case> cases = {
        {"renamed header", "::StoryDat\n{\"format\":\"SugarCube\",\"start\":\"Begin\"}\n", "Core"},
        {"mended", good, "SugarCube"},
        {"JSON that does not parse", "::StoryData\n{\"format\":\"SugarCube\",\"start\":\"Begin\"\n", "Core"},
        {"mended again", good, "SugarCube"},
    };
    server.open(data_uri, good);
    int version = 2;
    for (const auto& c : cases) {
        server.change(data_uri, version++, json::array({json{{"text", c.text}}}));
        server.settle();
        EXPECT_EQ(announced(), c.format) << c.what;
        write_file(data_path, c.text);
        expect_fresh(c.what);
    }

    server.close(data_uri);
    std::filesystem::remove(data_path);
    server.watched(data_uri, 3);
    server.settle();
    EXPECT_EQ(announced(), "Core");
    expect_fresh("deleted StoryData file");
}

// A never saved buffer that held the only StoryData passage leaves the story
// when it is closed, and the story's format with it.
TEST(SyncE2E, ClosingANeverSavedStoryDataBufferGoesBackToTheFormerFormat) {
    Fixture f;
    f.main_text = "::Start\n[[oops\n";
    write_file(f.main_path, f.main_text);
    SyncServer server(f.dir, f.root);
    server.settle();
    const auto announced = [&] { return server.params_of("tolm/formatDetected").back()["format"]; };
    const json before = server.last(f.main_uri);
    ASSERT_EQ(announced(), "Core");

    const std::string buffer_uri = uri_of(f.root + "/unsaved.tw");
    server.open(buffer_uri, "::StoryData\n{\"format\":\"Harlowe\",\"format-version\":\"3.3.9\",\"start\":\"Start\"}\n");
    server.settle();
    ASSERT_EQ(announced(), "Harlowe");
    // Harlowe reads the unclosed link.
    EXPECT_NE(server.last(f.main_uri), before);

    server.close(buffer_uri);
    server.settle();
    EXPECT_EQ(announced(), "Core");
    EXPECT_EQ(server.last(f.main_uri), before);
    EXPECT_EQ(server.last(f.main_uri), fresh_diagnostics(f.root).at(f.main_uri));
}
