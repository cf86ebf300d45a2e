/*
 * Checks Content-Length framing over real file descriptors, in both directions. On the reading
 * side, each input goes through a temporary file, and the messages and errors that come out are
 * compared, in order, with an expected list, so recovery after a bad frame is tested along with
 * its detection. On the writing side, the transport writes into a pipe, and the bytes read from
 * the other end are compared with the exact frame. A descriptor of -1 stands in for the direction
 * a test does not use.
 */
#include "server/jsonrpc/stdio_transport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolm_server::jsonrpc;

namespace {

// Feeds `input` through a real file descriptor and returns what the reader
// produced: "M:<body>" for a message, "E" for a framing error; reading stops
// at the end of input.
std::vector<std::string> read_all(const std::string& input) {
    std::FILE* file = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), file);
    // The transport reads the descriptor, not the FILE buffer, so the bytes must be flushed to it
    // and the offset moved back to the start first.
    std::fflush(file);
    std::rewind(file);
    StdioTransport transport(fileno(file), -1);
    std::vector<std::string> out;
    // The bound ends the loop even if end of input is never reported. An error does not stop it,
    // so messages after a bad frame are collected too.
    for (int i = 0; i < 100; ++i) {
        ReadResult r = transport.read_message();
        if (r.kind == ReadResult::Kind::EndOfInput) break;
        out.push_back(r.kind == ReadResult::Kind::Message ? "M:" + r.text : "E");
    }
    std::fclose(file);
    return out;
}

// The length counts bytes, not characters: a two-byte letter in quotes and brackets makes a body
// of 6.
std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(StdioTransport, FramingTable) {
    const std::string huge = std::to_string((std::size_t{256} << 20) + 1);
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    };
    // Where a body is left unread, its bytes run straight into the next header. With length 3,
    // "[1,2]" yields "[1,", and the remaining "2]" shares a line with the next Content-Length: one
    // error is expected, then "[8]".
    const std::vector<Case> cases = {
        {"one message", frame("{}"), {"M:{}"}},
        {"two messages back to back", frame("[1]") + frame("[2]"), {"M:[1]", "M:[2]"}},
        {"empty input", "", {}},
        {"other headers tolerated",
         "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}",
         {"M:{}"}},
        {"header name in any case, blanks around the value", "content-LENGTH:   2  \r\n\r\n{}", {"M:{}"}},
        {"bare newlines", "Content-Length: 2\n\n{}", {"M:{}"}},
        {"stray blank lines between messages", "\r\n\r\n" + frame("{}"), {"M:{}"}},
        {"zero length body", "Content-Length: 0\r\n\r\n", {"M:"}},
        {"body with multi-byte text", frame("[\"\xC3\xA9\"]"), {"M:[\"\xC3\xA9\"]"}},
        {"missing Content-Length, then a good message", "Content-Type: x\r\n\r\n" + frame("{}"), {"E", "M:{}"}},
        {"non-numeric length", "Content-Length: ab\r\n\r\n{}" + frame("[3]"), {"E", "M:[3]"}},
        {"negative length", "Content-Length: -2\r\n\r\n{}" + frame("[3]"), {"E", "M:[3]"}},
        {"length over the cap is refused unread", "Content-Length: " + huge + "\r\n\r\n{}" + frame("[4]"),
         {"E", "M:[4]"}},
        {"length too large for any integer", "Content-Length: 99999999999999999999999\r\n\r\n" + frame("[5]"),
         {"E", "M:[5]"}},
        {"conflicting lengths", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}" + frame("[6]"), {"E", "M:[6]"}},
        {"garbage line instead of headers", "hello world\r\n" + frame("[7]"), {"E", "M:[7]"}},
        {"length shorter than the body: the tail is skipped",
         "Content-Length: 3\r\n\r\n[1,2]" + frame("[8]"), {"M:[1,", "E", "M:[8]"}},
        {"header line far too long", std::string(20000, 'x') + "\r\n" + frame("[9]"), {"E", "M:[9]"}},
        {"end of input inside the headers", "Content-Length: 2\r\n", {}},
        {"end of input inside the body", "Content-Length: 10\r\n\r\n{}", {}},
        {"garbage only", "\x01\x02 nothing useful here", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_all(c.input), c.expected) << c.name;
    }
}

TEST(StdioTransport, LargeBodyArrivesWhole) {
    const std::string body = "\"" + std::string(300000, 'a') + "\"";
    EXPECT_EQ(read_all(frame(body) + frame("{}")), (std::vector<std::string>{"M:" + body, "M:{}"}));
}

TEST(StdioTransport, WritesOneFramedMessage) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    StdioTransport transport(-1, fds[1]);
    EXPECT_TRUE(transport.write_message("{\"a\":1}"));
    // Without this close, the read loop below would never see end of file and would block.
    close(fds[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    EXPECT_EQ(got, "Content-Length: 7\r\n\r\n{\"a\":1}");
}

TEST(StdioTransport, WriteToAClosedOutputFails) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // By default, writing to a pipe with no reader raises SIGPIPE and kills the process; ignored,
    // the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    StdioTransport transport(-1, fds[1]);
    EXPECT_FALSE(transport.write_message("{}"));
    close(fds[1]);
}

// Parts larger than the pipe holds go out in several writes, whole and in order.
TEST(StdioTransport, WritesLargePartsThroughASlowReader) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    StdioTransport transport(-1, fds[1]);
    const std::string a = "{\"data\":[" + std::string(200000, '1');
    const std::string b(300000, '2');
    std::string got;
    // The pipe must be drained during the write, or a blocking write of about 500,000 bytes would
    // stall once it filled.
    std::thread reader([&] {
        char buf[1000];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(transport.write_message_parts({a, "", b, "]}"}));
    // Closing the write end lets the reader's loop finish, so it must come before the join; `got`
    // is compared only after that.
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(got, frame(a + b + "]}"));
}
