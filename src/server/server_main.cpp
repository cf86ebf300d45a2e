/*
 * Assembles the server for one connection and provides the helpers start-up needs. The
 * parameterless run() wraps standard input and output in a transport, routes failures to the crash
 * hook and hands over to the other run(), which builds dispatcher and state, binds the routes and
 * then serves. The remaining functions are independent of that path and keep no shared state.
 */
#include "server/server_main.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "server/crash_hook.hpp"
#include "server/jsonrpc/stdio_transport.hpp"
#include "server/routes.hpp"
#include "server/state.hpp"

namespace tolm_server {

jsonrpc::ServeEnd TolmServer::run() {
    jsonrpc::StdioTransport transport(STDIN_FILENO, STDOUT_FILENO);
    jsonrpc::Dispatcher::Options options;
    options.on_failure = [](const std::string& description) { crash_hook::report(description); };
    return run(transport, std::move(options));
}

jsonrpc::ServeEnd TolmServer::run(jsonrpc::Transport& transport, jsonrpc::Dispatcher::Options options) {
    jsonrpc::Dispatcher dispatcher(transport, std::move(options));
    // The state takes its client and task group from the dispatcher, so it is declared second and
    // destroyed first. Routes are bound before serve() starts handling messages.
    state::ServerState state(dispatcher.client(), dispatcher.tasks());
    register_routes(dispatcher, state);
    return dispatcher.serve();
}

bool has_stdio_flag(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--stdio") return true;
    }
    return false;
}

std::string quote_path(std::string_view path) {
    std::string out = "\"";
    // Reading bytes as unsigned keeps those from 0x80 up out of the control range below, so UTF-8
    // text passes through unchanged.
    for (unsigned char c : path) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string temp_directory() {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : dir.string();
}

int open_log_file(const std::string& path, std::string& error) {
    // O_NONBLOCK keeps a planted FIFO from blocking the open; O_NOFOLLOW
    // refuses a planted symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // Checking the open descriptor instead of the path means the file tested is the one later
    // truncated. A failed fstat gives the same error text.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "Not a regular file";
        return -1;
    }
    // Truncate only once we know it is our own kind of file.
    if (::ftruncate(fd, 0) != 0) {
        // The text is copied before close, which may overwrite errno.
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode served only the open; the caller gets a blocking descriptor and must close
    // it.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string_view os_name() {
#if defined(__APPLE__)
    return "macos";
#elif defined(__linux__)
    return "linux";
#elif defined(_WIN32)
    return "windows";
#else
    return "unknown";
#endif
}

std::string_view arch_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

}  // namespace tolm_server
