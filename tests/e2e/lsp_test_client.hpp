#pragma once
// A small language-server client for end-to-end tests: spawns the real server
// binary with pipes, sends and receives framed messages with time limits, and
// answers the server's own requests while it waits for a response.
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace tolm_test {

using json = nlohmann::json;

class LspTestClient {
public:
    struct Options {
        std::vector<std::string> args = {"--stdio"};
        // Extra environment entries ("NAME=value"), e.g. TMPDIR.
        std::vector<std::string> env;
        // Keep every notification for `notifications()`; long runs turn it off.
        bool keep_notifications = true;
        // Called on the reading thread for every message from the server (a
        // server request included) with the moment its last byte was read.
        std::function<void(const json& message, std::chrono::steady_clock::time_point at)> observer;
    };

    // Starts TOLM_SERVER_BINARY (or `binary`); fails the process on spawn errors.
    explicit LspTestClient(Options options, std::string binary = TOLM_SERVER_BINARY);
    ~LspTestClient();  // closes the pipes; kills the server if it still runs
    LspTestClient(const LspTestClient&) = delete;
    LspTestClient& operator=(const LspTestClient&) = delete;

    void send(const json& message);
    void send_raw(const std::string& bytes);
    void notify(const std::string& method, std::optional<json> params = json::object());
    // Sends a request and waits for its response, answering server requests
    // meanwhile; nothing after `timeout`.
    std::optional<json> request(const std::string& method, std::optional<json> params = json::object(),
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the response with this id (answering server requests meanwhile).
    std::optional<json> wait_for_response(const json& id,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for a server notification with this method.
    std::optional<json> wait_for_notification(const std::string& method,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits for the first message from the server that `match` accepts.
    std::optional<json> wait_for(const std::function<bool(const json&)>& match,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return take(match, timeout);
    }
    // Forgets the messages received but not yet taken.
    void drop_received();

    // Answers the server's requests; the default answers every one with null.
    // A handler that returns no_answer() leaves the request unanswered (the
    // test may answer it later with send()).
    void set_request_handler(std::function<json(const json& request)> handler);
    static json no_answer() { return json(json::value_t::discarded); }

    void close_stdin();
    // The exit status once the server has ended within `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string stderr_text() const;
    pid_t pid() const { return pid_; }
    // Waits until standard error holds `text`.
    bool wait_stderr_contains(const std::string& text,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every notification received so far.
    std::vector<json> notifications() const;

private:
    std::optional<json> take(const std::function<bool(const json&)>& match, std::chrono::milliseconds timeout);
    void read_stdout();
    void read_stderr();

    Options options_;
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<int> status_;
    int next_id_ = 1000;
    std::function<json(const json&)> request_handler_;

    mutable std::mutex mutex_;
    std::mutex write_mutex_;  // the reader thread answers server requests while tests write
    std::condition_variable cv_;
    std::deque<json> inbox_;
    std::vector<json> notifications_;
    std::string stderr_;
    bool stdout_closed_ = false;
    std::thread stdout_thread_;
    std::thread stderr_thread_;
};

}  // namespace tolm_test
