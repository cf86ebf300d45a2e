/*
 * Runs real child processes through run_process and checks what comes back: the arguments and
 * environment the child saw, its wait status, both captured streams, and the error text when
 * nothing could be started. A test writes a small shell script into its own temporary directory,
 * describes the run and compares the captured bytes exactly. The search path lookup is also tested
 * directly, on hand-built directory lists. The one state that tests could leave to each other is
 * this process's environment, so changes to it go through ScopedEnv.
 */
#include "server/process/child_process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "server/process/test_support.hpp"

namespace {

using tolm_server::process::find_in_search_path;
using tolm_server::process::ProcessSpec;
using tolm_server::process::run_process;
using tolm_test::TempDir;
using tolm_test::write_script;

TEST(ChildProcess, EachArgumentArrivesWholeAndNothingIsInterpretedByAShell) {
    TempDir dir;
    write_script(dir.path() / "echo-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    ProcessSpec spec;
    spec.program = (dir.path() / "echo-args").string();
    // A shell would change these: "two words" would split, "x; touch pwned" would run touch,
    // "$(id)" would be substituted and "*" would expand to file names. The empty string must still
    // arrive as an argument of its own, which the script prints as [].
    spec.args = {"two words", "x; touch pwned", "$(id)", "", "*", "a\nb"};
    spec.working_dir = dir.path();
    auto out = run_process(spec);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_TRUE(out->success());
    EXPECT_EQ(out->stdout_bytes, "[two words]\n[x; touch pwned]\n[$(id)]\n[]\n[*]\n[a\nb]\n");
    // The relative name in the touch command would resolve against the working directory, which is
    // this one, so a file here would prove that the argument had been run.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST(ChildProcess, EnvironmentWorkingDirectoryAndClosedInput) {
    TempDir dir;
    tolm_test::ScopedEnv inherited("TOLM_TEST_INHERITED", std::string("kept"));
    // The old value gives extra_env something to override. The script's last command counts the
    // entries of that name, and the expected 1 shows that the new value replaced the inherited one
    // instead of being added beside it.
    tolm_test::ScopedEnv replaced("TWEEGO_PATH", std::string("old"));
    write_script(dir.path() / "show",
                 "echo \"$TOLM_TEST_INHERITED|$TWEEGO_PATH|$(pwd)\"\n"
                 "cat\n"  // standard input is /dev/null, so this ends at once
                 "env | grep -c '^TWEEGO_PATH='\n");
    ProcessSpec spec;
    spec.program = (dir.path() / "show").string();
    spec.working_dir = dir.path();
    spec.extra_env = {{"TWEEGO_PATH", "/formats dir"}};
    auto out = run_process(spec);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->stdout_bytes, "kept|/formats dir|" + dir.path().string() + "\n1\n");
}

TEST(ChildProcess, ExitStatusAndStandardErrorAreKeptApart) {
    TempDir dir;
    write_script(dir.path() / "fail", "echo out; echo err >&2; exit 3\n");
    auto out = run_process({(dir.path() / "fail").string(), {}, std::nullopt, {}});
    // A nonzero exit is still a completed run: ok() holds because the program started, and
    // success() is what reports the exit status.
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_FALSE(out->success());
    // wait_status is in the encoded form that the wait macros read, so WEXITSTATUS has a meaning
    // only once WIFEXITED holds. The assertion stops the test before the next line otherwise.
    ASSERT_TRUE(WIFEXITED(out->wait_status));
    EXPECT_EQ(WEXITSTATUS(out->wait_status), 3);
    EXPECT_EQ(out->stdout_bytes, "out\n");
    EXPECT_EQ(out->stderr_bytes, "err\n");
}

TEST(ChildProcess, LargeOutputOnBothStreamsDoesNotStall) {
    // Far more than a pipe holds goes to standard error before anything goes to
    // standard output, then the other way round: a reader that drained one
    // stream to its end before the other would hang here.
    TempDir dir;
    write_script(dir.path() / "flood",
                 "head -c 1048576 /dev/zero >&2\n"
                 "head -c 1048576 /dev/zero\n"
                 "head -c 1048576 /dev/zero >&2\n");
    auto out = run_process({(dir.path() / "flood").string(), {}, std::nullopt, {}});
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_TRUE(out->success());
    // The sized constructor is needed because a literal would end at its first zero byte. Standard
    // error receives two of the script's three writes, hence 2 * 1048576 = 2097152 bytes there.
    EXPECT_EQ(out->stdout_bytes, std::string(1048576, '\0'));
    EXPECT_EQ(out->stderr_bytes, std::string(2 * 1048576, '\0'));
}

TEST(ChildProcess, ProgramsThatCannotStartGiveTheSystemsReason) {
    TempDir dir;
    // write_file sets no execute bit, unlike write_script, so the system refuses to run this file
    // although it exists and has a valid first line.
    tolm_test::write_file(dir.path() / "not-executable", "#!/bin/sh\necho hi\n");
    struct Case {
        std::string program;
        std::optional<std::filesystem::path> working_dir;
        std::string error;
    } cases[] = {
        {"", std::nullopt, "No such file or directory"},
        {(dir.path() / "missing").string(), std::nullopt, "No such file or directory"},
        {"tolm-no-such-program-anywhere", std::nullopt, "No such file or directory"},
        {(dir.path() / "not-executable").string(), std::nullopt, "Permission denied"},
        {"/bin/sh", dir.path() / "no-such-dir", "No such file or directory"},
    };
    for (const Case& c : cases) {
        // With these arguments /bin/sh would exit at once with success, so the last case can fail
        // only because of its working directory. That failure has to arrive as an error, not as
        // the exit status of a child.
        auto out = run_process({c.program, {"-c", "true"}, c.working_dir, {}});
        ASSERT_FALSE(out.ok()) << c.program;
        EXPECT_EQ(out.error(), c.error) << c.program;
    }
}

TEST(ChildProcess, BareNamesAreFoundOnTheSearchPath) {
    TempDir dir;
    write_script(dir.path() / "tolm-fake-tool", "echo found\n");
    // The name run below has no slash, so it is looked up through PATH, which has the script's
    // directory in front.
    tolm_test::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
    auto out = run_process({"tolm-fake-tool", {}, std::nullopt, {}});
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->stdout_bytes, "found\n");
}

TEST(SearchPath, FindsTheFirstExecutableRegularFile) {
    TempDir dir;
    auto a = dir.path() / "a";
    auto b = dir.path() / "b";
    auto c = dir.path() / "c";
    tolm_test::write_file(a / "tool", "not executable");
    std::filesystem::create_directories(b / "tool");  // a directory, not a program
    write_script(c / "tool", "true\n");
    std::string list = a.string() + ":" + b.string() + ":" + c.string();
    // a/tool is passed over because it has no execute bit, and b/tool because it is a directory,
    // even though directories normally carry execute bits. The search goes on past both and
    // returns c/tool.
    EXPECT_EQ(find_in_search_path("tool", list), (c / "tool").string());
    EXPECT_EQ(find_in_search_path("tool", a.string()), std::nullopt);
    EXPECT_EQ(find_in_search_path("tool", ""), std::nullopt);
    // c/tool does exist below this directory and is executable, so the empty result comes from the
    // slash in the name and not from a missing file.
    EXPECT_EQ(find_in_search_path("c/tool", dir.path().string()), std::nullopt);
    EXPECT_EQ(find_in_search_path("", c.string()), std::nullopt);
}

}  // namespace
