// Lifecycle over the real binary: capabilities and legend, registrations,
// the client-ready hand-shake, custom requests, refresh coalescing, requests
// sent only as the client announced them, and clients that never answer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

// Records the server's own requests and answers each with null (an edit
// with "applied"), or not at all when `answer` is false.
struct RecordingClient {
    // The handler is installed in the body, not in the initialiser list, because client is
    // declared before mutex and requests, which the handler uses. It also captures this, so the
    // object has to stay where it was built.
    explicit RecordingClient(const TempDir& dir, bool answer = true) : client(in_dir(dir)) {
        client.set_request_handler([this, answer](const json& request) {
            std::lock_guard lock(mutex);
            // Recorded before the answer is chosen, so the requests that a silent client leaves
            // unanswered are counted too.
            requests.push_back(request);
            if (!answer) return LspTestClient::no_answer();
            return request["method"] == "workspace/applyEdit" ? json{{"applied", true}} : json(nullptr);
        });
    }
    // Waits for the log message that ends the first indexing.
    bool wait_indexed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return client
            .wait_for(
                [](const json& m) {
                    // Replies carry no method, so value() with a default lets them pass as
                    // non-matches, and params is read only once the method has matched.
                    return m.value("method", "") == "window/logMessage" &&
                           m["params"]["message"] == "Workspace indexing complete";
                },
                timeout)
            .has_value();
    }
    // Waits until every notification sent so far has been handled.
    void settle() {
        // Closing a document that was never opened makes the server publish diagnostics for its
        // URI. That message comes after the work sent earlier, so it serves as a barrier. The
        // counter gives each call its own URI (barrier-1, barrier-2), so a message left from an
        // earlier call can't end a later wait.
        const std::string marker = "untitled:barrier-" + std::to_string(++barriers);
        client.notify("textDocument/didClose", json{{"textDocument", {{"uri", marker}}}});
        EXPECT_TRUE(client.wait_for([&](const json& m) {
            return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == marker;
        }));
    }
    std::vector<std::string> methods() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r["method"]);
        return out;
    }
    int barriers = 0;
    std::vector<json> requests_of(const std::string& method) {
        // Returns copies made under the lock, so a caller can index and inspect them while the
        // handler goes on recording.
        std::lock_guard lock(mutex);
        std::vector<json> out;
        for (const auto& r : requests) {
            if (r["method"] == method) out.push_back(r);
        }
        return out;
    }
    // Waits until `count` requests of `method` have come.
    bool wait_requests(const std::string& method, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // The count covers everything recorded since the client was built, not since this call: to
        // wait for one more request after the first, pass 2. More than count also succeeds, so a
        // test that needs an exact number must check requests_of itself.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // Requests are answered while the client reads; a short request keeps it reading.
            client.wait_for_notification("$/never", std::chrono::milliseconds(20));
            if (requests_of(method).size() >= count) return true;
        }
        return false;
    }

    LspTestClient client;
    std::mutex mutex;
    std::vector<json> requests;
};

}  // namespace

TEST(LifecycleE2E, InitializeAnnouncesCapabilitiesAndLegend) {
    TempDir dir;
    LspTestClient client(in_dir(dir));
    auto init = client.request("initialize", initialize_params());
    ASSERT_TRUE(init);
    const json& result = (*init)["result"];
    EXPECT_EQ(result["serverInfo"], json({{"name", "Tolm Language Server"}, {"version", "2.0.0"}}));
    const json& caps = result["capabilities"];
    // Change kind 2 is incremental sync: the client sends edited ranges, as the didChange
    // notifications further down do, and not whole texts.
    EXPECT_EQ(caps["textDocumentSync"], json::parse(R"({"change":2,"openClose":true,"save":{"includeText":false},
        "willSave":false,"willSaveWaitUntil":false})"));
    EXPECT_EQ(caps["completionProvider"]["triggerCharacters"],
              json::parse(R"(["[","$","_","<",".","\"","?"])"));
    EXPECT_EQ(caps["signatureHelpProvider"]["triggerCharacters"], json::parse(R"([" ",","])"));
    EXPECT_EQ(caps["documentOnTypeFormattingProvider"],
              json::parse(R"({"firstTriggerCharacter":"]","moreTriggerCharacter":[">"]})"));
    EXPECT_EQ(caps["documentLinkProvider"], json::object());
    // With no positionEncoding in the reply, the protocol's default, UTF-16, applies to character
    // offsets.
    EXPECT_FALSE(caps.contains("positionEncoding"));
    EXPECT_FALSE(caps.contains("executeCommandProvider"));
    const json& legend = caps["semanticTokensProvider"]["legend"];
    // Token data refers to types by their index in this list, so moving an entry would recolour
    // tokens without any error. The size is checked first because the last index read below is 29.
    ASSERT_EQ(legend["tokenTypes"].size(), 30u);
    EXPECT_EQ(legend["tokenTypes"][16], "namespace");
    EXPECT_EQ(legend["tokenTypes"][18], "prose");
    EXPECT_EQ(legend["tokenTypes"][29], "inlineCode");
    // Modifiers are sent as a bit set in which the index gives the bit: index 7 stands for 1 << 7
    // = 128.
    ASSERT_EQ(legend["tokenModifiers"].size(), 18u);
    EXPECT_EQ(legend["tokenModifiers"][7], "blockDepth1");
    EXPECT_EQ(caps["semanticTokensProvider"]["full"], true);
    EXPECT_EQ(caps["semanticTokensProvider"]["range"], false);
}

TEST(LifecycleE2E, InitializedRegistersThenIndexesAfterClientReady) {
    TempDir dir;
    RecordingClient rc(dir);
    ASSERT_TRUE(rc.client.request("initialize", initialize_params()));
    rc.client.notify("initialized");
    auto message = rc.client.wait_for_notification("window/logMessage");
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["params"]["message"], "Tolm Language Server initialized — waiting for clientReady…");
    // Both registrations must be in before they are read by position: the configuration one is
    // expected first, the file watchers second.
    ASSERT_TRUE(rc.wait_requests("client/registerCapability", 2));
    auto regs = rc.requests_of("client/registerCapability");
    EXPECT_EQ(regs[0]["params"]["registrations"][0]["id"], "tolm-didChangeConfiguration");
    const json& watch = regs[1]["params"]["registrations"][0];
    EXPECT_EQ(watch["id"], "tolm-watch-twee-files");
    // Kind 7 is the sum of create (1), change (2) and delete (4), so each pattern reports all
    // three events.
    EXPECT_EQ(watch["registerOptions"]["watchers"], json::parse(R"([{"globPattern":"**/*.tw","kind":7},
        {"globPattern":"**/*.twee","kind":7},{"globPattern":"**/*.js","kind":7}])"));

    auto ready = rc.client.request("tolm/clientReady");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["result"], json({{"acknowledged", true}}));
    bool complete = false;
    // Other log messages may come before the one that ends the indexing, so up to five are read,
    // each with its own five-second limit.
    for (int i = 0; i < 5 && !complete; ++i) {
        auto m = rc.client.wait_for_notification("window/logMessage", std::chrono::seconds(5));
        if (m && (*m)["params"]["message"] == "Workspace indexing complete") complete = true;
    }
    EXPECT_TRUE(complete);
    const std::string log = read_file(dir.path + "/tolm-server.log");
    EXPECT_NE(log.find("clientReady received — starting workspace indexing"), std::string::npos) << log;
}

TEST(LifecycleE2E, CustomRequestsAnswerRecordsOrParameterErrors) {
    TempDir dir;
    LspTestClient client(in_dir(dir));
    ASSERT_TRUE(client.request("initialize", initialize_params()));

    // The form of a random (version 4) UUID in capitals: the third group starts with 4 and the
    // fourth with 8, 9, A or B.
    const std::regex ifid_form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    auto a = client.request("tolm/generateIfid", json{{"workspace_uri", ""}});
    // Parameters may also come as an array, with the fields by position; here the single element
    // is workspace_uri.
    auto b = client.request("tolm/generateIfid", json::array({"file:///elsewhere"}));
    ASSERT_TRUE(a && b);
    const std::string ifid_a = (*a)["result"]["ifid"], ifid_b = (*b)["result"]["ifid"];
    EXPECT_TRUE(std::regex_match(ifid_a, ifid_form)) << ifid_a;
    EXPECT_NE(ifid_a, ifid_b);

    struct Case {
        const char* method;
        json params;
        const char* message;
    };
    // One case for each way parameters can fail to fit: a field left out, an array of the wrong
    // length, and a value that is neither object nor array. Clients see these messages word for
    // word, so they are compared in full; -32602 is JSON-RPC's "invalid params".
    const Case refusals[] = {
        {"tolm/generateIfid", json::object(), "missing field `workspace_uri`"},
        {"tolm/build", json::array({"a"}), "invalid length 1, expected struct TolmBuildParams with 8 elements"},
        {"tolm/graph", "x", "invalid type: string \"x\", expected struct TolmGraphParams"},
    };
    for (const auto& c : refusals) {
        auto r = client.request(c.method, c.params);
        ASSERT_TRUE(r) << c.method;
        EXPECT_EQ((*r)["error"]["code"], -32602) << c.method;
        EXPECT_EQ((*r)["error"]["message"], c.message) << c.method;
    }
    // Every custom method answers a record, never an error, for valid parameters.
    const std::vector<std::pair<std::string, json>> calls = {
        {"tolm/graph", {{"workspace_uri", ""}}},
        {"tolm/profile", {{"workspace_uri", ""}}},
        {"tolm/compilerDetect", {{"workspace_uri", ""}}},
        {"tolm/formats/list", {{"workspace_uri", ""}}},
        {"tolm/formatSwitchComplete", {{"workspace_uri", ""}, {"switched_count", 2}}},
    };
    for (const auto& [method, params] : calls) {
        auto r = client.request(method, params);
        ASSERT_TRUE(r) << method;
        // An error reply has no result, which reads as null here and fails the check, so this also
        // rules out errors.
        EXPECT_TRUE((*r)["result"].is_object()) << method << ": " << r->dump();
    }
    auto unknown = client.request("tolm/nothing");
    ASSERT_TRUE(unknown);
    // JSON-RPC's "method not found", as distinct from the parameter errors above.
    EXPECT_EQ((*unknown)["error"]["code"], -32601);
}

TEST(LifecycleE2E, RefreshRequestsAreCoalesced) {
    TempDir dir;
    RecordingClient rc(dir);
    ASSERT_TRUE(rc.client.request("initialize", initialize_params()));
    for (int i = 0; i < 10; ++i) {
        // Each request is answered before the next is sent, so the ten changes reach the server
        // one by one and the single refresh can't come from a batch on the client's side.
        ASSERT_TRUE(rc.client.request("tolm/formatSwitchComplete", json{{"workspace_uri", ""}, {"switched_count", i}}));
    }
    ASSERT_TRUE(rc.wait_requests("workspace/semanticTokens/refresh", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The result is ignored on purpose: the call keeps the client reading, so that a second
    // refresh sent during the sleep would be recorded before the exact count is taken.
    rc.wait_requests("workspace/semanticTokens/refresh", 2, std::chrono::milliseconds(100));
    auto refreshes = rc.requests_of("workspace/semanticTokens/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_TRUE(refreshes[0]["params"].is_null());
    // A change after the first refresh went out schedules another one.
    ASSERT_TRUE(rc.client.request("tolm/formatSwitchComplete", json{{"workspace_uri", ""}, {"switched_count", 1}}));
    // The first refresh is still in the record, so a count of 2 means one new request.
    EXPECT_TRUE(rc.wait_requests("workspace/semanticTokens/refresh", 2));
}

namespace {

// A story folder with one file of two passages, Start linking to Next.
struct OnePassageStory {
    OnePassageStory() : root(dir.path + "/story"), uri(uri_of(root + "/story.tw")) {
        write_file(root + "/story.tw", text);
    }
    // The order of these members matters: root is built from dir.path and uri from root, and text
    // has its value before the constructor's body writes it to disk.
    TempDir dir;
    std::string root;
    std::string uri;
    // Gone has no passage, so the story yields exactly one BrokenLink, and its two passages yield
    // two document symbols. Tests below count on both numbers.
    std::string text = "::Start\nGo [[Next]] or [[Gone]]\n\n::Next\nHi\n";
};

}  // namespace

// Refresh requests, registrations, configuration pulls and workspace edits
// go to a client only when it announced them; without them the server still
// indexes, publishes and answers.
TEST(LifecycleE2E, ServerRequestsFollowWhatTheClientAnnounced) {
    struct Case {
        const char* name;
        json capabilities;
        bool announced;
    };
    const Case cases[] = {
        {"a client that announces none of them (as Neovim 0.7)", json::object(), false},
        {"a client that announces them all", editor_capabilities(), true},
    };
    // Each case gets its own folder, server and record, so requests from one can't be counted in
    // the other. The log goes to story.dir, beside the story folder and not in it.
    for (const auto& c : cases) {
        OnePassageStory story;
        RecordingClient rc(story.dir);
        ASSERT_TRUE(rc.client.request("initialize", initialize_params(uri_of(story.root), nullptr, c.capabilities)))
            << c.name;
        rc.client.notify("initialized");
        ASSERT_TRUE(rc.client.request("tolm/clientReady")) << c.name;
        ASSERT_TRUE(rc.wait_indexed()) << c.name;

        rc.client.notify("textDocument/didOpen",
                         json{{"textDocument",
                               {{"uri", story.uri}, {"languageId", "twee"}, {"version", 1}, {"text", story.text}}}});
        for (int version = 2; version < 8; ++version) {
            rc.client.notify("textDocument/didChange",
                             json{{"textDocument", {{"uri", story.uri}, {"version", version}}},
                                  {"contentChanges", json::array({{{"range", range(1, 0, 1, 0)}, {"text", "x"}}})}});
        }
        rc.client.notify("workspace/didChangeConfiguration", json{{"settings", json::object()}});
        ASSERT_TRUE(rc.client.request("tolm/formatSwitchComplete", json{{"workspace_uri", ""}, {"switched_count", 1}}));
        // For the announcing client the server sends workspace/applyEdit, and the handler's
        // "applied" reply lets this request report success.
        auto moved = rc.client.request(
            "tolm/updatePositions",
            json{{"workspace_uri", uri_of(story.root)},
                 {"updates", json::array({{{"passage_name", "Next"}, {"position_x", 1}, {"position_y", 2}}})}});
        ASSERT_TRUE(moved) << c.name;
        // Without this barrier the list read below could be one published before the last edit was
        // analysed.
        rc.settle();
        // The edits were analysed and published either way.
        json diagnostics;
        // Every publication for the story overwrites the one before, so the latest list is the one
        // checked.
        for (const auto& n : rc.client.notifications()) {
            if (n["method"] == "textDocument/publishDiagnostics" && n["params"]["uri"] == story.uri) {
                diagnostics = n["params"]["diagnostics"];
            }
        }
        EXPECT_EQ(with_code(diagnostics, "BrokenLink").size(), 1u) << c.name << ": " << diagnostics.dump();

        if (!c.announced) {
            // Long enough for a coalesced refresh to have gone out.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // The client answers and records requests while it reads, so after the sleep this
            // barrier makes it take in whatever the server has sent.
            rc.settle();
            // An empty list rules out server requests of any method, not just the four kinds
            // checked for the other client.
            EXPECT_EQ(rc.methods(), std::vector<std::string>{}) << c.name;
            // The refused edit must still be answered, with the reason in errors, so the caller
            // isn't left waiting.
            EXPECT_EQ((*moved)["result"]["success"], false) << c.name;
            EXPECT_EQ((*moved)["result"]["errors"],
                      json::array({"Failed to apply workspace edit: the client does not announce workspace/applyEdit"}))
                << c.name;
            const std::string log = read_file(story.dir.path + "/tolm-server.log");
            EXPECT_NE(log.find("File watchers not registered"), std::string::npos) << c.name;
            continue;
        }
        // Refreshes are delayed to be coalesced, so this one may still be on its way and has to be
        // waited for.
        EXPECT_TRUE(rc.wait_requests("workspace/semanticTokens/refresh", 1)) << c.name;
        EXPECT_EQ(rc.requests_of("client/registerCapability").size(), 2u) << c.name;
        EXPECT_TRUE(rc.wait_requests("workspace/configuration", 1)) << c.name;
        EXPECT_EQ(rc.requests_of("workspace/applyEdit").size(), 1u) << c.name;
        EXPECT_EQ((*moved)["result"]["success"], true) << c.name;
    }
}

// A client that announces everything and never answers a request: the
// workspace is still indexed, requests are answered at once after a
// configuration change, and a late answer to the configuration pull is
// applied when it comes.
TEST(LifecycleE2E, AClientThatNeverAnswersHoldsNothingUp) {
    OnePassageStory story;
    RecordingClient rc(story.dir, /*answer=*/false);
    ASSERT_TRUE(rc.client.request("initialize", initialize_params(uri_of(story.root))));
    rc.client.notify("initialized");
    ASSERT_TRUE(rc.client.request("tolm/clientReady"));
    ASSERT_TRUE(rc.wait_indexed()) << "registrations left unanswered must not stop the indexing";
    // Two were sent although the first got no answer, so the server doesn't wait for one
    // registration before making the next.
    EXPECT_EQ(rc.requests_of("client/registerCapability").size(), 2u);

    rc.client.notify("textDocument/didOpen",
                     json{{"textDocument",
                           {{"uri", story.uri}, {"languageId", "twee"}, {"version", 1}, {"text", story.text}}}});
    rc.settle();
    rc.client.notify("workspace/didChangeConfiguration", json{{"settings", json::object()}});
    // Timed from just after the configuration change, whose pull stays unanswered. The request may
    // take five seconds but the check allows three, so a server that stalls for a while and then
    // replies fails on the time, not on a missing reply.
    const auto asked = std::chrono::steady_clock::now();
    auto symbols = rc.client.request("textDocument/documentSymbol", json{{"textDocument", {{"uri", story.uri}}}},
                                     std::chrono::seconds(5));
    ASSERT_TRUE(symbols);
    EXPECT_EQ((*symbols)["result"].size(), 2u) << symbols->dump();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));

    ASSERT_TRUE(rc.wait_requests("workspace/configuration", 1));
    // The id of this pull is needed to answer it by hand, since the handler never does.
    const json pull = rc.requests_of("workspace/configuration").at(0);
    // The answer comes late: broken links off.
    rc.client.send(json{{"jsonrpc", "2.0"}, {"id", pull["id"]}, {"result", json::array({"off"})}});
    // Lists published before the late answer may still be queued and still hold the broken link,
    // so messages are read until one for the story comes without it. Fifty tries of at most one
    // second each bound the wait.
    bool cleared = false;
    for (int i = 0; i < 50 && !cleared; ++i) {
        auto published = rc.client.wait_for_notification("textDocument/publishDiagnostics", std::chrono::seconds(1));
        if (published && (*published)["params"]["uri"] == story.uri) {
            cleared = with_code((*published)["params"]["diagnostics"], "BrokenLink").empty();
        }
    }
    EXPECT_TRUE(cleared);
}
