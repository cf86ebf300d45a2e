#pragma once
// Log events with a level and a target (the module path of the code that
// logs, e.g. "tolm_server::handlers::lifecycle"). A filter of directives
// ("target=level" entries, matched by module-path prefix, plus a base level)
// decides what is written. Lines look like
//   2024-05-01T10:00:00.123456Z  INFO tolm_server: Starting ...
// and go to standard error and, when open, the log file; no colour.
//
// This header depends on nothing of the project, only on fmt.
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm_server::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "error", "warn" (or "warning"), "info", "debug", "trace", "off"; any case.
std::optional<Level> parse_level(std::string_view text);
// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Directive {
    std::string target;  // empty: the base level for every target
    Level level = Level::Error;
};

// "level" or "target=level"; nothing when the text does not parse.
std::optional<Directive> parse_directive(std::string_view text);

// True when `directive_target` names `target` or one of its enclosing modules:
// "tolm_server" matches "tolm_server" and "tolm_server::state", not "tolm_serverx".
bool target_matches(std::string_view directive_target, std::string_view target);

class Filter {
public:
    // Reads a comma-separated list of directives (the SPDLOG_LEVEL variable);
    // entries that do not parse are skipped. Unset or empty: ERROR for all.
    static Filter from_spec(const char* spec);

    // A directive for a target that already has one replaces it.
    void add_directive(Directive directive);
    // The most specific matching directive decides; else the base level.
    Level max_level(std::string_view target) const;
    bool enabled(Level level, std::string_view target) const {
        return level != Level::Off && level <= max_level(target);
    }
    // The most verbose level that any target gets.
    Level most_verbose() const;

private:
    Level base_ = Level::Error;
    std::vector<Directive> directives_;
};

// "2024-05-01T10:00:00.123456Z" (UTC, microseconds).
std::string format_time(std::chrono::system_clock::time_point time);
// One log line without its newline.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message);

// Installs the process-wide outputs: standard error, and the log file when
// `file_fd` is open (the outputs take ownership of it). Until this is called
// events are dropped.
void install(Filter filter, int file_fd);
// Sends whatever is logged through spdlog's loggers to these outputs too.
// Their levels follow the outputs' filters (kept so by `install`), so that
// what no output writes is not even formatted.
void route_spdlog();
// Drops the outputs again (closes the file).
void uninstall();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void event(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    event(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    event(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    event(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    event(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    event(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace tolm_server::log
