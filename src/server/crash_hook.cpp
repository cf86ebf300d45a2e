/*
 * Writes a failure as one prefixed line to standard error and to a log file. install fixes the log
 * path and then sets the terminate and signal handlers. report builds strings and serves ordinary
 * code and the terminate handler, while report_parts writes from stack buffers and serves the
 * signal handler, where allocating could deadlock. Both read g_crash_log_path, and an empty path
 * turns the file off.
 */
#include "server/crash_hook.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <typeinfo>

#include "core/text.hpp"

namespace tolm_server::crash_hook {

namespace {

constexpr char kPrefix[] = "PANIC in Tolm Language Server: ";

// Fixed at install time so that the signal handler needs no allocation.
char g_crash_log_path[4096] = {0};

// Continues after a partial write and repeats one interrupted by a signal; any other failure drops
// the rest silently.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void write_str(int fd, const char* s) { write_all(fd, s, std::strlen(s)); }

int open_crash_log(const char* path) {
    // O_APPEND puts each write at the current end of the file, O_NOFOLLOW refuses a symbolic link
    // as the last path component, and O_NONBLOCK keeps the open from hanging if the path is a FIFO
    // without a reader.
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
}

// Formats an unsigned number into `buf` (no allocation); returns its length.
std::size_t format_unsigned(unsigned long long value, char* buf, int min_digits) {
    char tmp[32];
    int n = 0;
    do {
        // Digits come out lowest first and are reversed below: 7 with min_digits 3 gives 7, 0, 0
        // in tmp and 007 in buf, with no terminating zero.
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n < min_digits) tmp[n++] = '0';
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return static_cast<std::size_t>(n);
}

// Returns the length and adds no terminator: 1234 gives 1.234 and 5 gives 0.005.
std::size_t format_timestamp(char* buf, long long millis_since_epoch) {
    if (millis_since_epoch < 0) millis_since_epoch = 0;
    std::size_t n = format_unsigned(static_cast<unsigned long long>(millis_since_epoch / 1000), buf, 1);
    buf[n++] = '.';
    n += format_unsigned(static_cast<unsigned long long>(millis_since_epoch % 1000), buf + n, 3);
    return n;
}

// Async-signal-safe report of a message already split into parts.
void report_parts(const char* const* parts, int count) {
    write_str(2, kPrefix);
    for (int i = 0; i < count; ++i) write_str(2, parts[i]);
    write_str(2, "\n");
    if (g_crash_log_path[0] == '\0') return;
    const int fd = open_crash_log(g_crash_log_path);
    if (fd < 0) return;
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    char stamp[48];
    stamp[0] = '[';
    std::size_t n = 1 + format_timestamp(stamp + 1, static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    stamp[n++] = ']';
    stamp[n++] = ' ';
    write_all(fd, stamp, n);
    write_str(fd, kPrefix);
    for (int i = 0; i < count; ++i) write_str(fd, parts[i]);
    write_str(fd, "\n");
    ::close(fd);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// Needs at most 19 bytes for a 64-bit value: 0x, 16 digits and the terminator. 255 gives 0xff and
// zero gives 0x0.
void format_hex(char* buf, unsigned long long value) {
    static const char digits[] = "0123456789abcdef";
    char tmp[20];
    int n = 0;
    do {
        tmp[n++] = digits[value & 15];
        value >>= 4;
    } while (value > 0);
    buf[0] = '0';
    buf[1] = 'x';
    for (int i = 0; i < n; ++i) buf[2 + i] = tmp[n - 1 - i];
    buf[2 + n] = '\0';
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    char address[24];
    format_hex(address, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
    const char* parts[] = {"FailureInfo { kind: fatal signal ", signal_name(sig), ", location: address ", address,
                           ", can_unwind: false }"};
    report_parts(parts, 5);
    // The handler was installed with SA_RESETHAND: raising again ends the
    // process as the default action would.
    ::raise(sig);
}

std::string exception_type_name() {
    // Null when std::terminate was called with no exception being handled, which is reported as
    // none.
    std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return "none";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type->name();
    // The demangled name is malloc memory that the caller owns; free accepts the null left by a
    // failure.
    std::free(demangled);
    return name;
}

[[noreturn]] void on_terminate() {
    static std::atomic<bool> entered{false};
    // Only the first entry reports; a further one, from another thread or from a failure while
    // reporting, goes straight to abort.
    if (!entered.exchange(true)) {
        report("FailureInfo { kind: uncaught exception of type " + exception_type_name() +
               ", location: unknown, can_unwind: false }");
    }
    // abort() must not pass through our SIGABRT handler a second time.
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

}  // namespace

std::string crash_message(std::string_view description) {
    return std::string(kPrefix) + std::string(description);
}

std::optional<std::string> crash_log_path(std::string_view temp_dir) {
    if (!tolm_core::text::is_valid_utf8(temp_dir)) return std::nullopt;
    while (!temp_dir.empty() && temp_dir.back() == '/') temp_dir.remove_suffix(1);
    return std::string(temp_dir) + "/tolm-crash.log";
}

std::string crash_timestamp(std::chrono::system_clock::time_point time) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    char buf[48];
    const std::size_t n = format_timestamp(buf, static_cast<long long>(millis));
    return std::string(buf, n);
}

bool append_crash_line(const std::string& path, std::string_view message, std::chrono::system_clock::time_point time) {
    const int fd = open_crash_log(path.c_str());
    if (fd < 0) return false;
    const std::string line = "[" + crash_timestamp(time) + "] " + std::string(message) + "\n";
    // The whole line goes out in a single appending write. A short write counts as failure and is
    // not continued, since a second piece could land after another writer's line.
    const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
    return n == static_cast<ssize_t>(line.size());
}

void report(std::string_view description) {
    // Building the strings can throw, and the caller may be the terminate handler, so nothing may
    // escape from here.
    try {
        const std::string message = crash_message(description);
        const std::string line = message + "\n";
        write_all(2, line.data(), line.size());
        if (g_crash_log_path[0] != '\0') {
            append_crash_line(g_crash_log_path, message, std::chrono::system_clock::now());
        }
    } catch (...) {
    }
}

void install() {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    const std::string temp_text = ec ? std::string("/tmp") : temp.string();
    // The strict comparison leaves room for the terminating zero. A path of 4096 bytes or more, or
    // a directory name that is not UTF-8, leaves the buffer empty and the file log off.
    if (auto path = crash_log_path(temp_text); path && path->size() < sizeof g_crash_log_path) {
        std::memcpy(g_crash_log_path, path->c_str(), path->size() + 1);
    }
    std::set_terminate(on_terminate);

    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    ::sigaltstack(&ss, nullptr);  // so that a stack overflow can still be reported

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    // SA_SIGINFO selects the three-argument handler set through sa_sigaction, and SA_ONSTACK makes
    // it run on the alternate stack; without that flag the buffer above would go unused.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &action, nullptr);
}

}  // namespace tolm_server::crash_hook
