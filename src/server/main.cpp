// Process entry: crash hook, logging, banner, command line, serving.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/crash_hook.hpp"
#include "server/logging.hpp"
#include "server/server_main.hpp"

int main(int argc, char** argv) {
    namespace log = tolm_server::log;
    // Comes first so that the hook is already in place during the setup that follows.
    tolm_server::crash_hook::install();
    std::signal(SIGPIPE, SIG_IGN);  // a closed client pipe ends the writes, not the process

    const std::string temp_dir = tolm_server::temp_directory();
    // A slash is added only when the directory lacks one: "/tmp" and "/tmp/" both give a single
    // slash before the file name.
    const std::string log_path =
        (temp_dir.ends_with('/') ? temp_dir : temp_dir + "/") + std::string(tolm_server::kLogFileName);
    std::string open_error;
    const int log_fd = tolm_server::open_log_file(log_path, open_error);

    log::Filter filter = log::Filter::from_spec(std::getenv("SPDLOG_LEVEL"));
    // The built-in directive is added on top of what the environment gave. If it does not parse,
    // startup goes on with an Info directive whose target is empty.
    if (auto directive = log::parse_directive(tolm_server::kLogDirective)) {
        filter.add_directive(*directive);
    } else {
        std::fprintf(stderr, "Invalid logging directive %s; logging INFO for every target\n",
                     std::string(tolm_server::kLogDirective).c_str());
        filter.add_directive(log::Directive{"", log::Level::Info});
    }
    // Failing to open the log file is reported but does not stop the server; the negative
    // descriptor still goes to log::install.
    if (log_fd < 0) {
        std::fprintf(stderr, "Cannot create log file at %s: %s\n", tolm_server::quote_path(log_path).c_str(),
                     open_error.c_str());
    }
    log::install(filter, log_fd);
    log::route_spdlog();

    const std::string_view target = tolm_server::kLogTarget;
    log::info(target, "Starting Tolm Language Server v{}", tolm_server::kServerVersion);
    log::info(target, "Log file: {}", log_path);
    log::info(target, "OS: {} {}", tolm_server::os_name(), tolm_server::arch_name());

    const std::vector<std::string> args(argv, argv + argc);
    // Checked after logging is set up, so a refused start has already logged its banner. The
    // message goes to stderr, since stdout carries the protocol in stdio mode.
    if (!tolm_server::has_stdio_flag(args)) {
        std::fputs("Tolm Language Server requires --stdio flag\n", stderr);
        return 1;
    }

    // Blocks for as long as the server runs. ExitWithoutShutdown is the one end that gives status
    // 1; other ends give 0.
    if (tolm_server::TolmServer::run() == tolm_server::jsonrpc::ServeEnd::ExitWithoutShutdown) {
        // The protocol's exit code for an "exit" that no "shutdown" preceded.
        log::warn(target, "Exit requested without a shutdown request; exiting with code 1");
        return 1;
    }
    log::info(target, "Server exited normally");
    return 0;
}
