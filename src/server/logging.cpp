/*
 * Filters log events by level and target, lays them out as lines and writes them to file
 * descriptors. `install` publishes a list of outputs, each a sink with its own filter; `write`
 * takes a snapshot of that list and passes the event to the sinks whose filter admits it. After
 * `route_spdlog`, events from spdlog's own loggers enter through a forwarding sink and take the
 * same path. The levels of those loggers are derived from the filters, and derived again on each
 * `install`, so the two calls may come in either order.
 */
#include "server/logging.hpp"

#include "core/module_logger.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/spdlog.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace tolm_server::log {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

// Strips spaces and tabs only; a line break stays and makes the level or target fail to parse.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Everything else, such as a space or a second '=', makes the whole directive fail to parse.
bool is_target_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
}

// Mapped case by case because the scales run opposite ways: `Level` grows with verbosity, while
// spdlog's values grow with severity.
spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Trace: return spdlog::level::trace;
        case Level::Off: break;
    }
    return spdlog::level::off;
}

// spdlog's critical has no counterpart here, so it falls to the default and is written as ERROR.
Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return Level::Trace;
        case spdlog::level::debug: return Level::Debug;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::warn: return Level::Warn;
        default: return Level::Error;
    }
}

// Writes the project's line layout for every sink.
class LineFormatter : public spdlog::formatter {
public:
    // The event's target travels in the logger name. The newline is added here because
    // `format_line` leaves it out.
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        const std::string line = format_line(msg.time, from_spdlog(msg.level),
                                             std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                             std::string_view(msg.payload.data(), msg.payload.size()));
        dest.append(line.data(), line.data() + line.size());
        dest.push_back('\n');
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// A sink over a file descriptor that we opened ourselves (standard error, or
// the log file opened without following links).
class FdSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // `owned` decides whether the destructor closes the descriptor: false for standard error,
    // which must outlive the sink, true for the log file.
    FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {
        set_formatter_(std::make_unique<LineFormatter>());
    }
    ~FdSink() override {
        if (owned_) ::close(fd_);
    }

protected:
    // Runs under the mutex of `base_sink`, so lines from several threads do not mix within one
    // sink. A write may take only part of the buffer, hence the loop over the rest.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        const char* p = buf.data();
        std::size_t left = buf.size();
        while (left > 0) {
            // The leading :: picks the system call; a plain `write` here would name the logging
            // function of this namespace.
            const ssize_t n = ::write(fd_, p, left);
            if (n <= 0) return;  // a failing output loses the line, nothing more
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    void flush_() override {}

private:
    int fd_;
    bool owned_;
};

struct Output {
    std::shared_ptr<spdlog::sinks::sink> sink;
    Filter filter;  // each output keeps its own copy
};

// Guards the pointer only. The list behind it is never changed once published: `install` swaps in
// a new one, so readers can walk their copy without the lock.
std::mutex g_mutex;
std::shared_ptr<const std::vector<Output>> g_outputs;

// The returned copy keeps the sinks alive. If `uninstall` runs meanwhile, the log file is closed
// only when the last such copy is gone.
std::shared_ptr<const std::vector<Output>> outputs() {
    std::lock_guard lock(g_mutex);
    return g_outputs;
}

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
    const std::string l = lower(trim(text));
    if (l == "error" || l == "err" || l == "critical") return Level::Error;
    if (l == "warn" || l == "warning") return Level::Warn;
    if (l == "info") return Level::Info;
    if (l == "debug") return Level::Debug;
    if (l == "trace") return Level::Trace;
    if (l == "off") return Level::Off;
    return std::nullopt;
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

// Without '=' the text is a base level: "info" gives {"", Info}. Otherwise the first '=' splits
// it, and blanks around both halves are dropped, so "tolm_server = debug" gives {"tolm_server",
// Debug}.
std::optional<Directive> parse_directive(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        auto level = parse_level(text);
        if (!level) return std::nullopt;
        return Directive{"", *level};
    }
    const std::string_view target = trim(text.substr(0, eq));
    auto level = parse_level(text.substr(eq + 1));
    // "=debug" is refused, since an empty target would otherwise turn it into a base level.
    if (target.empty() || !level) return std::nullopt;
    if (!std::all_of(target.begin(), target.end(), is_target_char)) return std::nullopt;
    return Directive{std::string(target), *level};
}

bool target_matches(std::string_view directive_target, std::string_view target) {
    if (target.size() < directive_target.size() || target.substr(0, directive_target.size()) != directive_target) {
        return false;
    }
    // After the prefix the target must end or go on with "::", so a directive matches whole module
    // names only.
    return target.size() == directive_target.size() || target.substr(directive_target.size()).starts_with("::");
}

// Entries apply from left to right, so a later one wins over an earlier one for the same target.
// Empty entries, as in "info,,", fail to parse and are skipped.
Filter Filter::from_spec(const char* spec) {
    Filter filter;
    if (spec == nullptr) return filter;
    std::string_view rest(spec);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        if (auto directive = parse_directive(entry)) filter.add_directive(std::move(*directive));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return filter;
}

// Replacing in place keeps each target unique in the list, which `max_level` relies on to have one
// longest match.
void Filter::add_directive(Directive directive) {
    if (directive.target.empty()) {
        base_ = directive.level;
        return;
    }
    for (auto& d : directives_) {
        if (d.target == directive.target) {
            d.level = directive.level;
            return;
        }
    }
    directives_.push_back(std::move(directive));
}

// `Level` values grow with verbosity, so the maximum is the most verbose.
Level Filter::most_verbose() const {
    Level most = base_;
    for (const auto& d : directives_) most = std::max(most, d.level);
    return most;
}

// The longest matching target wins, even when it is quieter. With
// "tolm_server=debug,tolm_server::state=warn", the target "tolm_server::state::x" gets Warn and
// "tolm_server::x" gets Debug. Equal lengths cannot compete: two prefixes of one target with the
// same length are the same text.
Level Filter::max_level(std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        if (target_matches(d.target, target) && (!best || d.target.size() > best->target.size())) best = &d;
    }
    return best ? best->level : base_;
}

std::string format_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    long frac = static_cast<long>(micros % 1000000);
    // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1
    // microsecond, secs 0 and frac -1 become secs -1 and frac 999999, printed as
    // 1969-12-31T23:59:59.999999Z.
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message) {
    // Levels are right-aligned to five characters, so the targets line up: " INFO" under "ERROR".
    return fmt::format("{} {:>5} {}: {}", format_time(time), level_name(level), target, message);
}

namespace {
// Set once spdlog has been routed here; until then `follow_filters` leaves spdlog's loggers alone.
// It is a plain bool without a lock, so `install` and `route_spdlog` must not run at the same
// time.
bool g_routed = false;
void follow_filters();
}  // namespace

void install(Filter filter, int file_fd) {
    auto outs = std::make_shared<std::vector<Output>>();
    outs->push_back(Output{std::make_shared<FdSink>(2, false), filter});
    if (file_fd >= 0) outs->push_back(Output{std::make_shared<FdSink>(file_fd, true), filter});
    {
        // The lock must end before `follow_filters`, which takes the same non-recursive mutex
        // through `outputs`.
        std::lock_guard lock(g_mutex);
        g_outputs = std::move(outs);
    }
    follow_filters();
}

namespace {
// Hands events logged through spdlog's own loggers (the model and format
// modules log that way) to the outputs above, so that nothing they log can
// reach standard output, where the protocol runs.
class ForwardSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    // Passes on the bare payload, not a formatted line, because the receiving sinks do the layout.
    // Events from the unnamed default logger get the target "tolm_core".
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        if (target.empty()) target = "tolm_core";
        write(from_spdlog(msg.level), target, std::string_view(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
};

// The most verbose level an output writes for `target`.
Level level_for(const std::vector<Output>* outs, std::string_view target) {
    // Without outputs the result stays Off, which silences the logger.
    Level most = Level::Off;
    if (outs) {
        for (const auto& out : *outs) most = std::max(most, out.filter.max_level(target));
    }
    return most;
}

// Sets the levels of spdlog's loggers from the filters: a logger made later
// from the default one (named after its target) starts at the most verbose
// level of any target and is set to its own when made by `module_logger`.
void follow_filters() {
    if (!g_routed) return;
    const auto outs = outputs();
    Level most = Level::Off;
    if (outs) {
        for (const auto& out : *outs) most = std::max(most, out.filter.most_verbose());
    }
    spdlog::default_logger()->set_level(to_spdlog(most));
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
        // The unnamed default logger is skipped: it has just been given the most verbose level,
        // and its empty name would match no directive.
        if (!l->name().empty()) l->set_level(to_spdlog(level_for(outs.get(), l->name())));
    });
}
}  // namespace

// The new default logger has an empty name, which `ForwardSink` and the loops over the loggers use
// to recognise it.
void route_spdlog() {
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<ForwardSink>());
    spdlog::set_default_logger(logger);
    // Loggers registered before now write on their own; point them here too.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) {
        if (!l->name().empty()) {
            // The sink list is changed without a lock, so no other thread may be logging through
            // these loggers at this point.
            l->sinks().clear();
            l->sinks().push_back(std::make_shared<ForwardSink>());
        }
    });
    // The outputs are looked up when the callback runs, not now, so a logger made after a later
    // `install` gets its level from the new filters.
    tolm_core::set_module_log_level([](const std::string& target) {
        return to_spdlog(level_for(outputs().get(), target));
    });
    // Must be set before the call below, which otherwise returns at once.
    g_routed = true;
    follow_filters();
}

// The levels of spdlog's loggers stay as they are; what they still let through is dropped in
// `write`, which finds no outputs.
void uninstall() {
    std::lock_guard lock(g_mutex);
    g_outputs.reset();
}

// One willing output is enough; `write` then asks each filter again.
bool enabled(Level level, std::string_view target) {
    const auto outs = outputs();
    if (!outs) return false;
    return std::any_of(outs->begin(), outs->end(), [&](const Output& o) { return o.filter.enabled(level, target); });
}

void write(Level level, std::string_view target, std::string_view message) {
    const auto outs = outputs();
    if (!outs || level == Level::Off) return;
    // Holds views of the target and message, not copies, so both must stay valid until the loop
    // ends. The time is taken here, also for events forwarded from spdlog.
    const spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                       spdlog::string_view_t(message.data(), message.size()));
    for (const auto& out : *outs) {
        if (out.filter.enabled(level, target)) out.sink->log(msg);
    }
}

}  // namespace tolm_server::log
