/*
 * Runs a server binary as a child process and speaks JSON-RPC with it over its standard input and
 * output. The constructor spawns the child and starts two reader threads: one cuts standard output
 * into messages, answers the server's own requests and queues the rest in an inbox, the other
 * gathers standard error as text. Callers send under one mutex, then search or wait on the inbox,
 * which a second mutex and a condition variable guard. The destructor closes the child's input
 * first, so that the child can exit and both readers reach end of file before they are joined.
 */
#include "lsp_test_client.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tolm_test {

namespace {

// A pipe may take only part of the data, so this loops until all is written. An error other than
// EINTR ends it silently; the caller notices only by the missing reply.
void write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// SIGPIPE is ignored for the whole test process, so a write to a child that has exited fails with
// EPIPE instead of killing the test run.
LspTestClient::LspTestClient(Options options, std::string binary) : options_(options) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's ends out of the child; the copies made by dup2 below lack
    // the flag and survive. A child holding the write end of its own input would never see it
    // close.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> args = {binary};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change from here until the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        // Entries are compared by the name before "=", so an option "HOME=/tmp/x" replaces the
        // inherited "HOME=/home/u" rather than standing beside it as a duplicate.
        for (const auto& o : options.env) overridden = overridden || o.substr(0, o.find('=')) == name;
        if (!overridden) env.push_back(entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The child's ends must be closed here too: while this process held a write end, the readers
    // would never get end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_fd_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
    // Set before the reader thread starts, since that thread calls it. Until replaced, it answers
    // each server request with a null result.
    request_handler_ = [](const json&) { return json(nullptr); };
    stdout_thread_ = std::thread([this] { read_stdout(); });
    stderr_thread_ = std::thread([this] { read_stderr(); });
}

LspTestClient::~LspTestClient() {
    close_stdin();
    if (!wait_exit(std::chrono::seconds(5)) && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (stdout_thread_.joinable()) stdout_thread_.join();
    if (stderr_thread_.joinable()) stderr_thread_.join();
    ::close(out_fd_);
    ::close(err_fd_);
}

void LspTestClient::send_raw(const std::string& bytes) {
    // Held for the whole message, because the reader thread also sends replies and two messages
    // must not interleave.
    std::lock_guard lock(write_mutex_);
    if (in_fd_ >= 0) write_all(in_fd_, bytes);
}

void LspTestClient::send(const json& message) {
    const std::string body = message.dump();
    send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void LspTestClient::notify(const std::string& method, std::optional<json> params) {
    json m = {{"jsonrpc", "2.0"}, {"method", method}};
    if (params) m["params"] = *params;
    send(m);
}

std::optional<json> LspTestClient::request(const std::string& method, std::optional<json> params,
                                           std::chrono::milliseconds timeout) {
    const int id = next_id_++;
    json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (params) m["params"] = *params;
    send(m);
    return wait_for_response(id, timeout);
}

// A reply that comes after the timeout stays in the inbox, where a later wait for the same id
// finds it.
std::optional<json> LspTestClient::wait_for_response(const json& id, std::chrono::milliseconds timeout) {
    return take([&](const json& m) { return !m.contains("method") && m.contains("id") && m["id"] == id; },
                timeout);
}

// Also finds a notification that arrived before the call, the oldest first, and removes it.
std::optional<json> LspTestClient::wait_for_notification(const std::string& method,
                                                         std::chrono::milliseconds timeout) {
    return take([&](const json& m) { return !m.contains("id") && m.value("method", "") == method; }, timeout);
}

void LspTestClient::set_request_handler(std::function<json(const json&)> handler) {
    std::lock_guard lock(mutex_);
    request_handler_ = std::move(handler);
}

std::optional<json> LspTestClient::take(const std::function<bool(const json&)>& match,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
            if (match(*it)) {
                json found = std::move(*it);
                inbox_.erase(it);
                return found;
            }
        }
        // Checked after the search, so messages that came before the output closed are still
        // handed out.
        if (stdout_closed_) return std::nullopt;
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A message may have arrived between the deadline and getting the lock back, hence one
            // last search.
            for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
                if (match(*it)) {
                    json found = std::move(*it);
                    inbox_.erase(it);
                    return found;
                }
            }
            return std::nullopt;
        }
    }
}

void LspTestClient::read_stdout() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        // Parse every complete message in the buffer.
        for (;;) {
            const std::size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) break;
            const std::size_t at = buffer.find("Content-Length: ");
            if (at != 0) {
                // Standard output carries the protocol alone: anything before
                // a header (a stray log line, say) would break a real editor.
                ADD_FAILURE() << "server wrote bytes outside a message: "
                              << buffer.substr(0, at == std::string::npos ? end : at);
                // With no header before the blank line, everything through it is dropped.
                // Otherwise only the stray bytes go: for "log\nContent-Length: 2", `at` is 4 and
                // the next pass starts at the header.
                if (at == std::string::npos || at > end) {
                    buffer.erase(0, end + 4);
                    continue;
                }
                buffer.erase(0, at);
                continue;
            }
            const std::size_t length = std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
            // For "Content-Length: 2" `end` is 17, the body starts at 21, and 23 bytes are needed
            // before parsing.
            if (buffer.size() < end + 4 + length) break;
            const auto arrived = std::chrono::steady_clock::now();
            json message = json::parse(std::string_view(buffer).substr(end + 4, length), nullptr, false);
            buffer.erase(0, end + 4 + length);
            if (options_.observer) options_.observer(message, arrived);
            if (message.contains("method") && message.contains("id")) {
                // Copied under the lock but called without it, so the handler may use methods that
                // lock. It runs on the reader thread: waiting there for a response would stall
                // until the timeout.
                std::function<json(const json&)> handler;
                {
                    std::lock_guard lock(mutex_);
                    handler = request_handler_;
                }
                json result = handler(message);
                // A handler leaves a request unanswered by returning a discarded value.
                if (!result.is_discarded()) send(json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}});
                continue;
            }
            std::lock_guard lock(mutex_);
            // Copied before the move below; this record outlives both `take` and `drop_received`.
            if (message.contains("method") && options_.keep_notifications) notifications_.push_back(message);
            inbox_.push_back(std::move(message));
            cv_.notify_all();
        }
        const ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::lock_guard lock(mutex_);
    // Wakes waiting callers at once, so they need not sit out their timeout after the server is
    // gone.
    stdout_closed_ = true;
    cv_.notify_all();
}

// Read continuously, since a full pipe would block the server on its next log line.
void LspTestClient::read_stderr() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(err_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard lock(mutex_);
        stderr_.append(chunk, static_cast<std::size_t>(n));
    }
}

void LspTestClient::close_stdin() {
    std::lock_guard lock(write_mutex_);
    if (in_fd_ >= 0) {
        ::close(in_fd_);
        // Makes a second call do nothing and later sends drop their bytes.
        in_fd_ = -1;
    }
}

std::optional<int> LspTestClient::wait_exit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so the status is kept for later calls.
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (r < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string LspTestClient::stderr_text() const {
    std::lock_guard lock(mutex_);
    return stderr_;
}

bool LspTestClient::wait_stderr_contains(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (stderr_text().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void LspTestClient::drop_received() {
    std::lock_guard lock(mutex_);
    inbox_.clear();
}

std::vector<json> LspTestClient::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

}  // namespace tolm_test
