/*
 * Checks the start-up helpers one by one and then a whole session. The helpers get arguments and
 * files directly, while the later tests put a FakeTransport where the client connection would be.
 * In the session test the server runs on its own thread and the test acts as the client, waiting
 * for each response before it sends the next message. The messages follow the protocol's order,
 * from initialize through shutdown to exit.
 */
#include "server/server_main.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "server/jsonrpc/fake_transport.hpp"
#include "server/lsp_ext/requests.hpp"
#include "server/routes.hpp"
#include "server/state.hpp"

using namespace tolm_server;
using jsonrpc::json;
namespace fs = std::filesystem;

TEST(StartUp, StdioFlagMustMatchExactly) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
    };
    // The whole string is compared, so another case, a suffix or a trailing space is refused. The
    // last entry is built with length 8, the seven characters of the flag and a zero byte, which a
    // comparison of C strings would wrongly accept.
    const Case cases[] = {
        {{"tolm-server", "--stdio"}, true},
        {{"tolm-server", "--verbose", "--stdio", "extra"}, true},
        {{"tolm-server"}, false},
        {{"tolm-server", "--STDIO"}, false},
        {{"tolm-server", "--stdio=1"}, false},
        {{"tolm-server", "-stdio"}, false},
        {{"tolm-server", "--stdio "}, false},
        {{"tolm-server", std::string("--stdio\0", 8)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_stdio_flag(c.args), c.accepted) << c.args.back();
}

TEST(StartUp, QuotedPathEscapes) {
    EXPECT_EQ(quote_path("/tmp/tolm-server.log"), "\"/tmp/tolm-server.log\"");
    // The quote and the backslash each gain a backslash, and the line break becomes a backslash
    // and the letter n, so the quoted path stays on one line.
    EXPECT_EQ(quote_path("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}

TEST(StartUp, LogFileIsTruncatedPrivateAndNeverThroughALink) {
    char tmpl[] = "/tmp/tolm-log-test-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/tolm-server.log";
    std::ofstream(path) << "old content";
    std::string error;
    int fd = open_log_file(path, error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
    EXPECT_EQ(fs::file_size(path), 0u);

    // A mode given to open applies only to a file that it creates, so the old file has to go
    // before the permissions can be checked.
    fs::remove(path);
    fd = open_log_file(path, error);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fs::remove(path);
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, path);
    // Opening must fail with a reason instead of truncating the link's target, which keeps the 8
    // bytes of "precious".
    EXPECT_EQ(open_log_file(path, error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fs::file_size(victim), 8u);

    fs::remove(path);
    // Opening a FIFO for writing normally waits for a reader. None exists here, so an open that
    // waited would hang the test.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // must not block
    EXPECT_EQ(open_log_file(path, error), -1);
    fs::remove_all(dir);
}

TEST(StartUp, CustomMethodsAreRegisteredInOrder) {
    jsonrpc::FakeTransport transport;
    jsonrpc::Dispatcher dispatcher(transport);
    // The state is built from the dispatcher's client and tasks, so the dispatcher has to be
    // declared first and is destroyed last.
    state::ServerState state(dispatcher.client(), dispatcher.tasks());
    register_routes(dispatcher, state);
    std::vector<std::string> custom;
    for (const auto& m : dispatcher.request_methods()) {
        if (m.starts_with("tolm/")) custom.push_back(m);
    }
    EXPECT_EQ(custom, std::vector<std::string>(lsp_ext::kCustomRequestMethods.begin(),
                                               lsp_ext::kCustomRequestMethods.end()));
    // The fixed count catches a method dropped from both the list and the routes, which the
    // comparison above would not notice.
    EXPECT_EQ(custom.size(), 15u);
}

TEST(StartUp, ServesAConnectionInProcess) {
    jsonrpc::FakeTransport transport;
    // Without the explicit async policy the call could be deferred until get(), and the first wait
    // for a response would have no server to answer it. The transport is declared first because
    // the thread uses it by reference.
    auto served = std::async(std::launch::async, [&] { return TolmServer::run(transport); });
    transport.push(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
    auto init = transport.wait_for_response(1);
    ASSERT_TRUE(init);
    EXPECT_EQ((*init)["result"]["serverInfo"], json({{"name", "Tolm Language Server"}, {"version", "2.0.0"}}));
    // This is a notification without an id, so there is no response to wait for.
    transport.push(json{{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
    transport.push(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tolm/clientReady"}, {"params", json::object()}});
    EXPECT_TRUE(transport.wait_for_response(2));
    transport.push(json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
    // at() throws if the member is absent, so the response must carry an explicit null result.
    EXPECT_EQ(transport.wait_for_response(3)->at("result"), nullptr);
    transport.push(json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    // get() blocks until run returns, so this also shows that the exit message ends the serving
    // loop.
    EXPECT_EQ(served.get(), jsonrpc::ServeEnd::Exit);
}
