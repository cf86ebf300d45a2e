#pragma once
// Running outside programs: started with posix_spawn from an argument vector
// (never through a shell), standard input from /dev/null, standard output and
// standard error captured whole, read concurrently as the child writes them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tolm_server::process {

struct ProcessSpec {
    // A path (anything holding '/') is run as given; a bare name is looked up
    // on the search path (PATH) of the server's own environment.
    std::string program;
    // The arguments after the program name; each element is one argument.
    std::vector<std::string> args;
    // The child's working directory; the server's own when absent.
    std::optional<std::filesystem::path> working_dir;
    // Variables set in the child on top of the server's own environment,
    // replacing variables of the same name.
    std::vector<std::pair<std::string, std::string>> extra_env;
};

struct ProcessOutput {
    int wait_status = 0;  // raw status from waitpid
    std::string stdout_bytes;
    std::string stderr_bytes;
    // True when the raw wait status is zero (exited normally with status 0).
    bool success() const { return wait_status == 0; }
};

// Runs the program to its end. The error is the system's text for why the
// program could not be started or waited for, e.g. "No such file or directory".
tolm_core::Result<ProcessOutput> run_process(const ProcessSpec& spec);

// Our own search of a PATH-style list (entries separated by ':', an empty
// entry meaning the current directory) for an executable regular file called
// `name`; gives "entry/name" of the first match.
std::optional<std::string> find_in_search_path(std::string_view name, std::string_view search_path);
// The same over the server's own PATH; nothing when PATH is unset.
std::optional<std::string> find_in_path(std::string_view name);

}  // namespace tolm_server::process
