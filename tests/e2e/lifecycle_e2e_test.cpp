// Lifecycle over the real binary: capabilities and legend, registrations,
// the client-ready hand-shake, custom requests and refresh coalescing.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

// Records the server's own requests and answers each with null.
struct RecordingClient {
    explicit RecordingClient(const TempDir& dir) : client(in_dir(dir)) {
        client.set_request_handler([this](const json& request) {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            return json(nullptr);
        });
    }
    std::vector<json> requests_of(const std::string& method) {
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
    EXPECT_EQ(caps["textDocumentSync"], json::parse(R"({"change":2,"openClose":true,"save":{"includeText":false},
        "willSave":false,"willSaveWaitUntil":false})"));
    EXPECT_EQ(caps["completionProvider"]["triggerCharacters"],
              json::parse(R"(["[","$","_","<",".","\"","?"])"));
    EXPECT_EQ(caps["signatureHelpProvider"]["triggerCharacters"], json::parse(R"([" ",","])"));
    EXPECT_EQ(caps["documentOnTypeFormattingProvider"],
              json::parse(R"({"firstTriggerCharacter":"]","moreTriggerCharacter":[">"]})"));
    EXPECT_EQ(caps["documentLinkProvider"], json::object());
    EXPECT_FALSE(caps.contains("positionEncoding"));
    EXPECT_FALSE(caps.contains("executeCommandProvider"));
    const json& legend = caps["semanticTokensProvider"]["legend"];
    ASSERT_EQ(legend["tokenTypes"].size(), 30u);
    EXPECT_EQ(legend["tokenTypes"][16], "namespace");
    EXPECT_EQ(legend["tokenTypes"][18], "prose");
    EXPECT_EQ(legend["tokenTypes"][29], "inlineCode");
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
    ASSERT_TRUE(rc.wait_requests("client/registerCapability", 2));
    auto regs = rc.requests_of("client/registerCapability");
    EXPECT_EQ(regs[0]["params"]["registrations"][0]["id"], "tolm-didChangeConfiguration");
    const json& watch = regs[1]["params"]["registrations"][0];
    EXPECT_EQ(watch["id"], "tolm-watch-twee-files");
    EXPECT_EQ(watch["registerOptions"]["watchers"], json::parse(R"([{"globPattern":"**/*.tw","kind":7},
        {"globPattern":"**/*.twee","kind":7},{"globPattern":"**/*.js","kind":7}])"));

    auto ready = rc.client.request("tolm/clientReady");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["result"], json({{"acknowledged", true}}));
    bool complete = false;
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

    const std::regex ifid_form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    auto a = client.request("tolm/generateIfid", json{{"workspace_uri", ""}});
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
        EXPECT_TRUE((*r)["result"].is_object()) << method << ": " << r->dump();
    }
    auto unknown = client.request("tolm/nothing");
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["error"]["code"], -32601);
}

TEST(LifecycleE2E, RefreshRequestsAreCoalesced) {
    TempDir dir;
    RecordingClient rc(dir);
    ASSERT_TRUE(rc.client.request("initialize", initialize_params()));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(rc.client.request("tolm/formatSwitchComplete", json{{"workspace_uri", ""}, {"switched_count", i}}));
    }
    ASSERT_TRUE(rc.wait_requests("workspace/semanticTokens/refresh", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    rc.wait_requests("workspace/semanticTokens/refresh", 2, std::chrono::milliseconds(100));
    auto refreshes = rc.requests_of("workspace/semanticTokens/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_TRUE(refreshes[0]["params"].is_null());
    // A change after the first refresh went out schedules another one.
    ASSERT_TRUE(rc.client.request("tolm/formatSwitchComplete", json{{"workspace_uri", ""}, {"switched_count", 1}}));
    EXPECT_TRUE(rc.wait_requests("workspace/semanticTokens/refresh", 2));
}
