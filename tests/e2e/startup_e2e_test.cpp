// The real binary over real pipes: start-up, lifecycle, end of input and
// garbage on standard input.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.hpp"

using tolm_test::json;
using tolm_test::LspTestClient;
namespace fs = std::filesystem;

using tolm_test::in_dir;
using tolm_test::initialize_params;
using tolm_test::read_file;
using tolm_test::TempDir;

namespace {

// One message framed as it goes over the wire.
std::string framed(const std::string& body) {
    // The length is the byte count of the body, which is what the header has to state; for UTF-8
    // text outside ASCII that is more than the number of characters.
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string framed(const json& message) { return framed(message.dump()); }

// "params" is written in every case: left out by the caller it becomes {}, and passing nullptr
// puts an explicit null on the wire, as the shutdown requests below do.
json request_message(int id, const std::string& method, const json& params = json::object()) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

// Without an "id" the message gets no response, so a test can only see its effect through other
// output, such as a later answer, a server notification or the exit code.
json notification_message(const std::string& method, const json& params = json::object()) {
    return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

}  // namespace

TEST(StartupE2E, MissingStdioFlagPrintsTheMessageAndExitsWithOne) {
    TempDir dir;
    // No flag at all, the flag in the wrong case, and the flag with a value attached: all three
    // must be turned down alike, so a near match does not count.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--STDIO"}, {"--stdio=1"}}) {
        LspTestClient client(in_dir(dir, args));
        EXPECT_EQ(client.wait_exit(), 1);
        EXPECT_TRUE(client.wait_stderr_contains("Tolm Language Server requires --stdio flag\n"));
    }
    // All three runs share one folder and the last has exited by now. If starts appended to the
    // file, it would hold nine lines here instead of three.
    const std::string log = read_file(dir.path + "/tolm-server.log");
    EXPECT_NE(log.find(" INFO tolm_server: Starting Tolm Language Server v2.0.0\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" INFO tolm_server: Log file: " + dir.path + "/tolm-server.log\n"), std::string::npos);
    // The text after the prefix depends on the machine running the test, so only the prefix is
    // compared.
    EXPECT_NE(log.find(" INFO tolm_server: OS: "), std::string::npos);
    // Each start empties the file: only one start's three lines are left.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

TEST(StartupE2E, InitializeShutdownExit) {
    TempDir dir;
    LspTestClient client(in_dir(dir));
    auto init = client.request("initialize", initialize_params());
    ASSERT_TRUE(init);
    EXPECT_TRUE((*init)["result"].contains("capabilities"));
    client.notify("initialized");
    auto custom = client.request("tolm/clientReady");
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom->contains("result"));
    auto shutdown = client.request("shutdown", std::nullopt);
    ASSERT_TRUE(shutdown);
    EXPECT_TRUE((*shutdown)["result"].is_null());
    client.notify("exit", std::nullopt);
    EXPECT_EQ(client.wait_exit(), 0);
    // The log is read only after the process has ended, so the closing line is already in it.
    const std::string log = read_file(dir.path + "/tolm-server.log");
    EXPECT_NE(log.find("Server exited normally"), std::string::npos) << log;
}

// The log file of a temporary folder is emptied at every start: a second
// server started with the same folder leaves the first one's lines out.
TEST(StartupE2E, EachStartEmptiesTheLogFileOfItsTemporaryFolder) {
    TempDir dir;
    // Reads the file afresh at each call and counts the start lines in it at that moment.
    const auto starts = [&] {
        const std::string log = read_file(dir.path + "/tolm-server.log");
        std::size_t n = 0;
        // Searching on from at + 1 steps past the match just counted; searching from the same
        // position would find it again and never end.
        for (auto at = log.find("Starting Tolm Language Server"); at != std::string::npos;
             at = log.find("Starting Tolm Language Server", at + 1)) {
            ++n;
        }
        return n;
    };
    LspTestClient first(in_dir(dir));
    ASSERT_TRUE(first.request("initialize", initialize_params()));
    EXPECT_EQ(starts(), 1u);
    // The first server has not been told to stop, so this start empties a log whose earlier writer
    // is still running. Appending would make the next count 2.
    LspTestClient second(in_dir(dir));
    ASSERT_TRUE(second.request("initialize", initialize_params()));
    EXPECT_EQ(starts(), 1u);
    // Equal first and last positions mean that the line ending in the log's file name does not
    // occur twice.
    EXPECT_EQ(read_file(dir.path + "/tolm-server.log").find("tolm-server.log\n"),
              read_file(dir.path + "/tolm-server.log").rfind("tolm-server.log\n"));
}

TEST(StartupE2E, EndOfInputEndsTheServerNormally) {
    TempDir dir;
    LspTestClient client(in_dir(dir));
    ASSERT_TRUE(client.request("initialize", initialize_params()));
    // Neither "shutdown" nor "exit" was sent. End of input still gives status 0, whereas a bare
    // "exit" gives 1.
    client.close_stdin();
    EXPECT_EQ(client.wait_exit(), 0);
}

TEST(StartupE2E, RequestsBeforeInitializeAreRefused) {
    TempDir dir;
    LspTestClient client(in_dir(dir));
    auto early = client.request("tolm/graph", json{{"workspace_uri", ""}});
    ASSERT_TRUE(early);
    // -32002 is the protocol's ServerNotInitialized code. The refusal leaves the server running,
    // so the test ends it by closing its input.
    EXPECT_EQ((*early)["error"]["code"], -32002);
    client.close_stdin();
    EXPECT_EQ(client.wait_exit(), 0);
}

TEST(StartupE2E, GarbageOnStandardInputIsAnsweredOrSkipped) {
    TempDir dir;
    LspTestClient client(in_dir(dir));
    client.send_raw("this is not a header\r\n\r\n");
    // With no usable length the reader cannot know that {} is a body; if those two bytes are not
    // skipped, they stand in front of the next header line.
    client.send_raw("Content-Length: banana\r\n\r\n{}");
    // If this length were believed, the reader would wait for bytes that never come and swallow
    // every later message as part of the body.
    client.send_raw("Content-Length: 99999999999999\r\n\r\n{\"jsonrpc\":\"2.0\"}");
    client.send_raw("Content-Length: 5\r\n\r\n{bad}");  // not JSON: -32700 with id null
    // The length is right for these four bytes, but they are not valid UTF-8, so the framing holds
    // and the content fails.
    client.send_raw("Content-Length: 4\r\n\r\n\xff\xfe\xfd\xfc");
    // A well-formed frame with a second header before the blank line. Its body is valid JSON, but
    // an array and not a message object.
    client.send_raw("Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n[]");
    // A body that cannot be parsed yields no id to echo, so the error is looked up under null.
    auto parse_error = client.wait_for_response(nullptr);
    ASSERT_TRUE(parse_error);
    EXPECT_EQ((*parse_error)["error"]["code"], -32700);
    // Still serving after all of it.
    auto init = client.request("initialize", initialize_params());
    ASSERT_TRUE(init);
    EXPECT_TRUE(init->contains("result"));
    auto unknown = client.request("no/such/method");
    ASSERT_TRUE(unknown);
    // -32601 is MethodNotFound. Getting it here, and not -32002, also shows that the server counts
    // as initialized after the garbage.
    EXPECT_EQ((*unknown)["error"]["code"], -32601);
    ASSERT_TRUE(client.request("shutdown", std::nullopt));
    client.notify("exit", std::nullopt);
    EXPECT_EQ(client.wait_exit(), 0);
}

TEST(StartupE2E, ExitWithoutShutdownEndsWithCodeOne) {
    struct Case {
        const char* name;
        // Sent as requests in this order, each one answered before the next goes out, so the state
        // at "exit" is settled.
        std::vector<std::string> before_exit;
        int code;
    };
    // What counts is the state when "exit" arrives. In the last case the shutdown would give 0,
    // but the initialize after it starts a new session that was not shut down, so the code is 1
    // again.
    const Case cases[] = {
        {"exit alone", {}, 1},
        {"exit after initialize", {"initialize"}, 1},
        {"exit after shutdown", {"initialize", "shutdown"}, 0},
        {"exit after a new initialize that followed a shutdown", {"initialize", "shutdown", "initialize"}, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LspTestClient client(in_dir(dir));
        for (const auto& method : c.before_exit) {
            ASSERT_TRUE(client.request(method, method == "initialize" ? initialize_params() : json(nullptr))) << c.name;
        }
        client.notify("exit", std::nullopt);
        EXPECT_EQ(client.wait_exit(), c.code) << c.name;
        const std::string log = read_file(dir.path + "/tolm-server.log");
        // Checked in both directions: the line must be there when the code is 0 and must be absent
        // when it is 1.
        EXPECT_EQ(log.find("Server exited normally") != std::string::npos, c.code == 0) << c.name << ": " << log;
    }
}

TEST(StartupE2E, APlantedLinkDoesNotMakeTheServerTruncateAnotherFile) {
    TempDir dir;
    const std::string victim = dir.path + "/victim.txt";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the server starts.
    std::ofstream(victim) << "precious";
    // The link sits at the log's own path. An open that follows links and truncates would empty
    // the victim through it.
    fs::create_symlink(victim, dir.path + "/tolm-server.log");
    LspTestClient client(in_dir(dir));
    EXPECT_TRUE(client.wait_stderr_contains("Cannot create log file at \"" + dir.path + "/tolm-server.log\": "));
    // The server goes on without a log file.
    ASSERT_TRUE(client.request("initialize", initialize_params()));
    client.close_stdin();
    EXPECT_EQ(client.wait_exit(), 0);
    EXPECT_EQ(read_file(victim), "precious");
}

TEST(StartupE2E, ARequestFollowedAtOnceByTheEndOfInputIsAnswered) {
    TempDir dir;
    LspTestClient client(in_dir(dir));
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
    client.send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    // Input closes without waiting for the answer, so the server may meet the request and the end
    // of input together and must still finish the request first.
    client.close_stdin();
    auto init = client.wait_for_response(1);
    ASSERT_TRUE(init);
    EXPECT_TRUE((*init)["result"].contains("capabilities"));
    EXPECT_EQ(client.wait_exit(), 0);
}

TEST(StartupE2E, DeeplyNestedMessagesAreRefusedAndServingGoesOn) {
    TempDir dir;
    LspTestClient client(in_dir(dir));
    ASSERT_TRUE(client.request("initialize", initialize_params()));
    client.notify("initialized");
    // Opens depth brackets, then closes as many: nested(3, '[', ']') gives [[[]]]. The text is
    // balanced, so depth is the only thing unusual about it.
    const auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    // A request: refused with its own id. A notification: dropped.
    client.send_raw(framed(R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":)" +
                          nested(1'000'000, '[', ']') + "}"));
    auto refused = client.wait_for_response(7);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"]["code"], -32600);
    std::string deep_objects;
    // Each round adds five bytes and one level. With the 1 in the middle and the closing braces,
    // the value is 6,000,001 bytes long.
    for (int i = 0; i < 1'000'000; ++i) deep_objects += R"({"a":)";
    deep_objects += "1" + std::string(1'000'000, '}');
    // Nothing answers a notification, so the request with id 8 sent next is what shows that the
    // server got past this one.
    client.send_raw(framed(R"({"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":)" +
                          deep_objects + "}}"));
    client.send_raw(framed(R"({"jsonrpc":"2.0","id":8,"method":"textDocument/completion","params":{"context":)" +
                          deep_objects + "}}"));
    auto completion = client.wait_for_response(8);
    ASSERT_TRUE(completion);
    EXPECT_EQ((*completion)["error"]["code"], -32600);
    auto alive = client.request("tolm/generateIfid", json{{"workspace_uri", ""}});
    ASSERT_TRUE(alive);
    EXPECT_TRUE((*alive)["result"].contains("ifid"));
    ASSERT_TRUE(client.request("shutdown", std::nullopt));
    client.notify("exit", std::nullopt);
    EXPECT_EQ(client.wait_exit(), 0);
}

// A script or a health check writes its whole conversation at once. Every
// message is handled in the order written: what follows "initialize" sees
// the initialised server, every request before "exit" is answered, and the
// exit status tells whether "shutdown" came first.
TEST(StartupE2E, AConversationWrittenAtOnceIsHandledInOrder) {
    const json ifid = json{{"workspace_uri", ""}};
    struct Case {
        const char* name;
        bool shutdown;
        int code;
    };
    for (const Case c : {Case{"with shutdown", true, 0}, Case{"without shutdown", false, 1}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LspTestClient client(in_dir(dir));
        std::string all = framed(request_message(1, "initialize", initialize_params())) +
                          framed(notification_message("initialized")) +
                          framed(request_message(2, "tolm/generateIfid", ifid));
        // Id 3 exists only in the run with shutdown; the later check for its answer is under the
        // same condition.
        if (c.shutdown) all += framed(request_message(3, "shutdown", nullptr));
        all += framed(notification_message("exit", nullptr));
        client.send_raw(all);
        // Exit is awaited before any answer is looked up, so each answer must have been written
        // before the process ended.
        EXPECT_EQ(client.wait_exit(), c.code);
        const auto init = client.wait_for_response(1);
        ASSERT_TRUE(init);
        EXPECT_TRUE((*init)["result"].contains("capabilities")) << *init;
        const auto generated = client.wait_for_response(2);
        ASSERT_TRUE(generated);
        EXPECT_TRUE((*generated)["result"].contains("ifid")) << *generated;
        if (c.shutdown) {
            const auto shutdown = client.wait_for_response(3);
            ASSERT_TRUE(shutdown);
            // The key is tested first because reading a missing key of a const json object is
            // undefined.
            EXPECT_TRUE(shutdown->contains("result") && (*shutdown)["result"].is_null()) << *shutdown;
        }
        // "initialized", written before its answer came, was handled.
        EXPECT_TRUE(client.wait_for_notification("window/logMessage"));
    }
}

// Written at once: the first requests and "initialized" right after
// "initialize", the indexing runs; then a request, "shutdown", requests
// after it (a second "shutdown" too, refused as InvalidRequest) and "exit".
TEST(StartupE2E, PipelinedStartIndexesAndRequestsAfterShutdownAreRefused) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string main_uri = tolm_test::uri_of(root + "/main.tw");
    // The link names a passage that does not exist, which is the source of the single BrokenLink
    // expected below.
    tolm_test::write_file(root + "/main.tw", ":: Start\n[[Missing]]\n");
    LspTestClient client(in_dir(dir));
    client.send_raw(framed(request_message(1, "initialize", initialize_params(tolm_test::uri_of(root)))) +
                    framed(request_message(2, "tolm/generateIfid", json{{"workspace_uri", ""}})) +
                    framed(notification_message("initialized")) +
                    framed(request_message(3, "tolm/clientReady")));
    for (int id : {1, 2, 3}) {
        const auto answer = client.wait_for_response(id);
        ASSERT_TRUE(answer) << id;
        EXPECT_TRUE(answer->contains("result")) << *answer;
    }
    // Waiting for this file's diagnostics makes sure it has been analysed before its symbols are
    // asked for. The default "" lets responses, which have no method, fail the first test without
    // "params" being read.
    const auto published = client.wait_for([&](const json& m) {
        return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == main_uri;
    });
    ASSERT_TRUE(published);
    EXPECT_EQ(tolm_test::with_code((*published)["params"]["diagnostics"], "BrokenLink").size(), 1u);

    const json document{{"textDocument", {{"uri", main_uri}}}};
    // The same symbol request goes out on both sides of the shutdown, so its position alone
    // decides between an answer for id 4 and a refusal for id 6.
    client.send_raw(framed(request_message(4, "textDocument/documentSymbol", document)) +
                    framed(request_message(5, "shutdown", nullptr)) +
                    framed(request_message(6, "textDocument/documentSymbol", document)) +
                    framed(request_message(7, "shutdown", nullptr)) + framed(notification_message("exit", nullptr)));
    // The refused second shutdown does not undo the first, so the status stays 0.
    EXPECT_EQ(client.wait_exit(), 0);
    const auto symbols = client.wait_for_response(4);
    ASSERT_TRUE(symbols);
    ASSERT_TRUE((*symbols)["result"].is_array()) << *symbols;
    ASSERT_EQ((*symbols)["result"].size(), 1u) << *symbols;
    EXPECT_EQ((*symbols)["result"][0]["name"], "Start");
    const auto shutdown = client.wait_for_response(5);
    ASSERT_TRUE(shutdown);
    EXPECT_TRUE(shutdown->contains("result")) << *shutdown;
    for (int id : {6, 7}) {
        const auto refused = client.wait_for_response(id);
        ASSERT_TRUE(refused) << id;
        // The defaults turn an answer without an error into code 0, which fails the comparison and
        // prints the message.
        EXPECT_EQ(refused->value("error", json::object()).value("code", 0), -32600) << *refused;
    }
}
