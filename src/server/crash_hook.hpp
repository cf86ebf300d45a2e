#pragma once
// The process-wide crash hook: every failure that would end the process
// (an uncaught exception reaching std::terminate, or a fatal signal) is
// written as "PANIC in Tolm Language Server: {}" to standard error and as a
// line "[{}] {}" to tolm-crash.log in the temporary directory. Contained
// failures (a handler that threw) can be recorded the same way with report().
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tolm_server::crash_hook {

// Installs the terminate handler and the fatal-signal handlers and fixes the
// crash log path. Call once, first thing in main.
void install();

// Writes one failure to standard error and to the crash log. Never throws.
void report(std::string_view description);

// Pieces, exposed for tests.
std::string crash_message(std::string_view description);
// "{temp_dir without trailing '/'}/tolm-crash.log"; nothing when the
// directory name is not valid UTF-8.
std::optional<std::string> crash_log_path(std::string_view temp_dir);
// Seconds since 1970 UTC, '.', milliseconds in three digits; a time before
// 1970 counts as zero.
std::string crash_timestamp(std::chrono::system_clock::time_point time);
// Appends "[{timestamp}] {message}\n" to `path` (opened without following
// symbolic links, created with mode 0600). Returns false on any failure.
bool append_crash_line(const std::string& path, std::string_view message,
                       std::chrono::system_clock::time_point time);

}  // namespace tolm_server::crash_hook
