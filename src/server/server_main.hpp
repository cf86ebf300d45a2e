#pragma once
// Building the protocol service and serving one connection, plus the small
// process-level helpers of start-up. main() stays a thin sequence of calls.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "server/jsonrpc/dispatcher.hpp"
#include "server/jsonrpc/transport.hpp"

namespace tolm_server {

inline constexpr std::string_view kServerVersion = "2.0.0";
inline constexpr std::string_view kLogFileName = "tolm-server.log";
inline constexpr std::string_view kLogDirective = "tolm_server=debug";
inline constexpr std::string_view kLogTarget = "tolm_server";


class TolmServer {
public:
    // Serves standard input and output until "exit" or the end of input.
    static jsonrpc::ServeEnd run();
    // Serves `transport`; tests drive the whole server in process with a
    // FakeTransport through this.
    static jsonrpc::ServeEnd run(jsonrpc::Transport& transport, jsonrpc::Dispatcher::Options options = {});
};

// True when one argument is exactly "--stdio" (the program path included in
// the search, as the command line is read whole).
bool has_stdio_flag(const std::vector<std::string>& args);

// The path in double quotes with backslash escapes, for messages.
std::string quote_path(std::string_view path);

// The system temporary directory ($TMPDIR or /tmp).
std::string temp_directory();

// Opens (creating or truncating) the log file for writing without following
// a symbolic link, with mode 0600 for a new file. Returns the descriptor, or
// -1 with `error` set to the system's error text.
int open_log_file(const std::string& path, std::string& error);

// The operating system and processor names, e.g. "linux" and "x86_64".
std::string_view os_name();
std::string_view arch_name();

}  // namespace tolm_server
