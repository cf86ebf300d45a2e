// Slow work must not hold other requests: a token request on a large file,
// a burst of edits, and the fixtures of stale links, duplicate names and
// closed buffers, over the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e_support.hpp"

using namespace tolm_test;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kStoryData =
    ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\",\"start\":\"P0\"}\n\n";

// About 1 MB of SugarCube passages with links, macros and an emoji.
std::string large_story() {
    std::string out = kStoryData;
    for (int i = 0; out.size() < 1'000'000; ++i) {
        out += ":: P" + std::to_string(i) + " [room]\nThe lamp \xF0\x9F\x94\xA6 hums. <<set $n to $n + 1>>"
               "<<if $n gt 3>>[[Back|P" + std::to_string(i / 2) + "]]<<else>>[[On->P" + std::to_string(i + 1) +
               "]]<</if>> You have $n coins and <<print $n * 2>> gems.\n\n";
    }
    return out;
}

struct Story {
    Story() : root(dir.path + "/story") {}
    std::string uri(const std::string& name) const { return uri_of(root + "/" + name); }
    void write(const std::string& name, const std::string& text) const { write_file(root + "/" + name, text); }
    TempDir dir;
    std::string root;
};

struct Server : IndexedServer {
    Server(const Story& story) : IndexedServer(story.dir, uri_of(story.root)) { wait_done(); }
    void open(const std::string& uri, const std::string& text) {
        client.notify("textDocument/didOpen",
                      json{{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}});
    }
    void change(const std::string& uri, int version, json changes) {
        client.notify("textDocument/didChange",
                      json{{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", std::move(changes)}});
    }
    void settle() {
        const std::string marker = "untitled:barrier-" + std::to_string(++barriers);
        client.notify("textDocument/didClose", json{{"textDocument", {{"uri", marker}}}});
        client.wait_for([&](const json& m) {
            return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == marker;
        });
    }
    void close_and_settle(const std::string& uri) {
        client.notify("textDocument/didClose", json{{"textDocument", {{"uri", uri}}}});
        settle();
    }
    json last(const std::string& uri) const {
        json out = json::array();
        for (const auto& n : client.notifications()) {
            if (n["method"] == "textDocument/publishDiagnostics" && n["params"]["uri"] == uri) {
                out = n["params"]["diagnostics"];
            }
        }
        return out;
    }
    void send_request(const json& id, const std::string& method, const json& params) {
        client.send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    }
    int barriers = 0;
};

json insert_at(int line, int character, const std::string& text) {
    return json{{"range", range(line, character, line, character)}, {"text", text}};
}

}  // namespace

// While the tokens of a 1 MB file are computed, an edit (a writer) and a
// request after it (a reader) go through at once; a cancelled token request
// ends with the cancellation error.
TEST(ResponsivenessE2E, PingAnsweredWhileLargeTokenRequestRunsAndCancellationEndsIt) {
    Story story;
    story.write("large.tw", large_story());
    story.write("small.tw", ":: Small\n[[P0]]\n");
    Server server(story);
    const json large{{"textDocument", {{"uri", story.uri("large.tw")}}}};

    long long full_run_ms = 0;  // how long the last uncancelled token request took
    for (int round = 0; round < 3; ++round) {
        const std::string tokens_id = "tokens-" + std::to_string(round);
        const auto tokens_sent = Clock::now();
        server.send_request(tokens_id, "textDocument/semanticTokens/full", large);
        server.change(story.uri("small.tw"), 2 + round, json::array({insert_at(1, 0, "x")}));
        const auto sent = Clock::now();
        auto ping = server.client.request("tolm/generateIfid", json{{"workspace_uri", uri_of(story.root)}});
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        ASSERT_TRUE(ping && ping->contains("result"));
        auto tokens = server.client.wait_for_response(tokens_id, std::chrono::seconds(30));
        const auto tokens_took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tokens_sent);
        ASSERT_TRUE(tokens && tokens->contains("result"));
        EXPECT_GT((*tokens)["result"]["data"].size(), 100'000u);
        full_run_ms = tokens_took.count();
        // A ping held behind the token request would wait about as long as it
        // runs; on a loaded machine both take longer, so compare the two.
        EXPECT_TRUE(waited.count() < 100 || waited.count() * 2 < tokens_took.count())
            << "round " << round << ": ping " << waited.count() << " ms, tokens " << tokens_took.count() << " ms";
    }

    server.send_request("cancelled", "textDocument/semanticTokens/full", large);
    const auto cancelled_at = Clock::now();
    server.client.notify("$/cancelRequest", json{{"id", "cancelled"}});
    auto answer = server.client.wait_for_response("cancelled", std::chrono::seconds(30));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelled_at);
    ASSERT_TRUE(answer && answer->contains("error")) << (answer ? answer->dump().substr(0, 200) : "none");
    EXPECT_EQ((*answer)["error"]["code"], -32800);
    EXPECT_TRUE(waited.count() < 100 || waited.count() * 2 < full_run_ms)
        << "cancelled after " << waited.count() << " ms, a full run takes " << full_run_ms << " ms";
}

// A burst of keystrokes is applied in order and analysed for the newest text;
// the editor gets the diagnostics of that text, and a request after the burst
// waits for the burst only.
TEST(ResponsivenessE2E, BurstOfEditsEndsWithTheNewestTextsDiagnostics) {
    Story story;
    story.write("story.tw", kStoryData + ":: P0\n[[Missing]]\n");
    Server server(story);
    const std::string uri = story.uri("story.tw");
    std::string text = kStoryData + ":: P0\n[[Missing]]\n";
    server.open(uri, text);
    server.settle();
    // Type a passage with a link at the end, twelve times, a key at a time.
    std::string typed;
    for (int repeat = 0; repeat < 12; ++repeat) typed += "\n:: Missing\nHere [[Gone]]";
    int version = 2;
    for (const json& change : typing_changes(5, 0, typed)) server.change(uri, version++, json::array({change}));
    server.settle();
    const json list = server.last(uri);
    EXPECT_TRUE(with_code(list, "BrokenLink").size() == 1 && list.dump().find("'Gone'") != std::string::npos)
        << list.dump();
    // Fewer publications than keystrokes: bursts were analysed once.
    std::size_t published = 0;
    for (const auto& n : server.client.notifications()) {
        if (n["method"] == "textDocument/publishDiagnostics" && n["params"]["uri"] == uri) ++published;
    }
    EXPECT_LT(published, typed.size());
}

// A header renamed in one file breaks the link of another file, also when the
// rename is one change of several in one notification.
TEST(ResponsivenessE2E, RenamedHeaderBreaksLinksOfOtherFiles) {
    for (bool several : {false, true}) {
        Story story;
        story.write("a.tw", ":: Start\n[[Target]]\n");
        const std::string b_text = ":: Target\nbar [[Other]]\n\n:: Other\nbaz\n";
        story.write("b.tw", b_text);
        Server server(story);
        server.open(story.uri("b.tw"), b_text);
        server.settle();
        ASSERT_TRUE(with_code(server.last(story.uri("a.tw")), "BrokenLink").empty());
        json changes = json::array({insert_at(0, 5, "X")});  // ":: TaXrget"
        if (several) changes = json::array({insert_at(4, 3, "!"), insert_at(0, 5, "X"), insert_at(1, 0, "y")});
        server.change(story.uri("b.tw"), 2, changes);
        server.settle();
        EXPECT_EQ(with_code(server.last(story.uri("a.tw")), "BrokenLink").size(), 1u)
            << "several: " << several << " " << server.last(story.uri("a.tw")).dump();
    }
}

// Two files defining Start: a trivial edit of one adds nothing to the other;
// the passage of the first file by URI counts.
TEST(ResponsivenessE2E, DuplicateNamesFollowOneRuleAfterEdits) {
    Story story;
    const std::string a = ":: Start\n[[FromA]]\n\n:: FromA\nA\n";
    const std::string b = ":: Start\n[[FromB]]\n\n:: FromB\nB\n";
    story.write("a.tw", a);
    story.write("b.tw", b);
    Server server(story);
    server.settle();
    const json before_b = server.last(story.uri("b.tw"));
    EXPECT_TRUE(with_code(before_b, "UnreachablePassage").empty()) << before_b.dump();
    ASSERT_EQ(with_code(server.last(story.uri("a.tw")), "DuplicatePassageName").size(), 1u);

    server.open(story.uri("a.tw"), a);
    server.change(story.uri("a.tw"), 2, json::array({insert_at(4, 1, "x")}));
    server.settle();
    EXPECT_EQ(server.last(story.uri("b.tw")), before_b);
    EXPECT_TRUE(with_code(server.last(story.uri("a.tw")), "UnreachablePassage").empty());
}

// A closed buffer that was never saved leaves the story.
TEST(ResponsivenessE2E, ClosedUnsavedBufferLeavesTheStory) {
    Story story;
    story.write("a.tw", ":: Start\n[[Big]]\n");
    Server server(story);
    server.open(story.uri("c.tw"), ":: Big\nText.\n");
    server.close_and_settle(story.uri("c.tw"));
    server.open(story.uri("b.tw"), ":: Big\nOther text.\n");
    server.settle();
    EXPECT_TRUE(with_code(server.last(story.uri("b.tw")), "DuplicatePassageName").empty())
        << server.last(story.uri("b.tw")).dump();
    EXPECT_EQ(server.last(story.uri("c.tw")), json::array());
}

// A request sent between two edits is answered on the text of the first:
// the outline lists exactly the passages of that text, none the second edit
// adds, and a rename finds no link the second edit adds. Sent back to back
// many times, as an editor sends them while typing.
TEST(ResponsivenessE2E, RequestsAreAnsweredOnTheTextTheyWereSentAgainst) {
    Story story;
    const std::string start = ":: A\nThe start. [[A]]\n";
    story.write("story.tw", kStoryData + start);
    Server server(story);
    const std::string uri = story.uri("story.tw");
    std::string text = kStoryData + start;
    server.open(uri, text);
    server.settle();
    const json doc{{"textDocument", {{"uri", uri}}}};
    const int header_line = 3;  // ":: A"
    int version = 2;
    // The passage names of the headers of a text, in order.
    auto headers = [](const std::string& t) {
        std::vector<std::string> names;
        for (std::size_t at = 0; at < t.size();) {
            const std::size_t end = std::min(t.find('\n', at), t.size());
            if (t.compare(at, 3, ":: ") == 0) names.push_back(t.substr(at + 3, end - at - 3));
            at = end + 1;
        }
        return names;
    };
    for (int i = 0; i < 50; ++i) {
        // The first edit: a letter typed in the passage's prose.
        server.change(uri, version++, json::array({insert_at(header_line + 1, 0, "x")}));
        text.insert(text.find("The start."), "x");
        const auto lines_before = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        const std::vector<std::string> listed_before = headers(text);
        const std::string outline_id = "outline-" + std::to_string(i);
        const std::string rename_id = "rename-" + std::to_string(i);
        server.send_request(outline_id, "textDocument/documentSymbol", doc);
        server.send_request(rename_id, "textDocument/rename",
                            json{{"textDocument", {{"uri", uri}}},
                                 {"position", {{"line", header_line}, {"character", 3}}},
                                 {"newName", "Renamed"}});
        // The second edit: a passage Z<i> linking to A, at the end.
        const std::string added = ":: Z" + std::to_string(i) + "\n[[A]]\n";
        server.change(uri, version++, json::array({insert_at(lines_before, 0, added)}));
        text += added;

        const auto outline = server.client.wait_for_response(outline_id);
        ASSERT_TRUE(outline && outline->contains("result")) << i;
        std::vector<std::string> listed;
        for (const auto& symbol : (*outline)["result"]) listed.push_back(symbol.value("name", ""));
        EXPECT_EQ(listed, listed_before) << "outline of request " << i;
        const auto rename = server.client.wait_for_response(rename_id);
        ASSERT_TRUE(rename && rename->contains("result")) << i;
        std::size_t edits_made = 0;
        for (const auto& [target, edits] : (*rename)["result"]["changes"].items()) {
            for (const auto& edit : edits) {
                EXPECT_LT(edit["range"]["start"]["line"].get<int>(), lines_before) << "rename of request " << i;
                ++edits_made;
            }
        }
        // The header, the passage's own link and one per earlier Z passage.
        EXPECT_EQ(edits_made, static_cast<std::size_t>(2 + i)) << rename->dump();
    }
}
