/*
 * Checks how a crash report is named, stamped and stored, and that install() produces one for real
 * crashes. The building functions are called with fixed values, while the death test lets child
 * processes crash and then reads the log they left. Parent and children share only the temporary
 * directory, so that file is the evidence of what each child wrote.
 */
#include "server/crash_hook.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <fstream>
#include <sstream>

using namespace tolm_server::crash_hook;
namespace fs = std::filesystem;

namespace {
struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/tolm-crash-test-XXXXXX";
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};
std::string read_file(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(CrashHook, LogPathHasExactlyOneSlash) {
    EXPECT_EQ(crash_log_path("/tmp"), "/tmp/tolm-crash.log");
    EXPECT_EQ(crash_log_path("/tmp/"), "/tmp/tolm-crash.log");
    EXPECT_EQ(crash_log_path("/var/tmp///"), "/var/tmp/tolm-crash.log");
    EXPECT_EQ(crash_log_path("/"), "/tolm-crash.log");
    // The byte 0xff cannot occur in valid UTF-8, and a directory name holding it yields no path at
    // all.
    EXPECT_EQ(crash_log_path("/t\xff"), std::nullopt);
}

TEST(CrashHook, TimestampHasThreeMillisecondDigitsAndNeverGoesNegative) {
    using namespace std::chrono;
    // 1700000000042 ms is 1700000000 s and 42 ms, and the 42 is padded to 042. A time before the
    // epoch, such as -1500 ms, is clamped to 0.000.
    EXPECT_EQ(crash_timestamp(system_clock::time_point(milliseconds(1700000000042))), "1700000000.042");
    EXPECT_EQ(crash_timestamp(system_clock::time_point(milliseconds(5))), "0.005");
    EXPECT_EQ(crash_timestamp(system_clock::time_point(milliseconds(-1500))), "0.000");
}

TEST(CrashHook, LinesAreAppendedToAPrivateFile) {
    TempDir dir;
    const std::string path = dir.path + "/tolm-crash.log";
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1042));
    ASSERT_TRUE(append_crash_line(path, crash_message("first"), t));
    // The second call must add to the file that the first one created. Both lines carry the same
    // stamp, as 1042 ms prints as 1.042.
    ASSERT_TRUE(append_crash_line(path, crash_message("second"), t));
    EXPECT_EQ(read_file(path),
              "[1.042] PANIC in Tolm Language Server: first\n[1.042] PANIC in Tolm Language Server: second\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CrashHook, APlantedSymbolicLinkIsNotFollowed) {
    TempDir dir;
    const std::string victim = dir.path + "/victim";
    std::ofstream(victim) << "keep";
    const std::string path = dir.path + "/tolm-crash.log";
    fs::create_symlink(victim, path);
    EXPECT_FALSE(append_crash_line(path, "x", std::chrono::system_clock::now()));
    EXPECT_EQ(read_file(victim), "keep");
}

TEST(CrashHookDeathTest, UncaughtExceptionsAndFatalSignalsAreReportedAndLogged) {
    // The threadsafe style would run the test again from its start in the child, with a newly made
    // TempDir, and the parent would look for the log in the wrong place.
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's directory
    TempDir dir;
    const std::string dir_with_slash = dir.path + "//";
    // The exception leaves a thread function, so it reaches std::terminate without passing through
    // the test's own frames. The pattern is matched against the child's standard error.
    EXPECT_DEATH(
        {
            setenv("TMPDIR", dir_with_slash.c_str(), 1);
            install();
            std::thread([] { throw std::runtime_error("the message stays out"); }).join();
        },
        "PANIC in Tolm Language Server: .*uncaught exception of type std::runtime_error");
    EXPECT_DEATH(
        {
            setenv("TMPDIR", dir.path.c_str(), 1);
            install();
            raise(SIGSEGV);
        },
        "PANIC in Tolm Language Server: .*SIGSEGV");
    const std::string log = read_file(dir.path + "/tolm-crash.log");
    // Each child adds one line, so two crashes give two line breaks. The trailing slashes in the
    // first TMPDIR must still lead to the same file.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // The report names the exception's type, but its what() text must not reach the log.
    EXPECT_EQ(log.find("the message stays out"), std::string::npos);
    EXPECT_TRUE(log.starts_with("[")) << log;
    EXPECT_NE(log.find("] PANIC in Tolm Language Server: "), std::string::npos);
}
