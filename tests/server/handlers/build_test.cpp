/*
 * Runs the build, play and compiler detection handlers against small shell scripts in place of
 * Tweego, so that a test can read back the arguments, environment and working directory a run
 * received. BuildTest lays out a workspace, a storage directory and the script below one temporary
 * directory; a test changes the snapshot (project state) or the request (editor values), calls
 * build(), and compares the recorded lines, the response and the files on disk. The BuildHelpers
 * tests call the string and path helpers directly, and CompilerDetectTest checks which compiler is
 * reported and with what version.
 */
#include "server/handlers/build.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "server/handlers/helpers/compiler.hpp"
#include "server/process/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolm_server::handlers::build;
using tolm_core::passage::StoryFormat;
using tolm_server::lsp_ext::TolmBuildOutput;
using tolm_server::lsp_ext::TolmBuildParams;
using tolm_server::lsp_ext::TolmCompilerDetectParams;
using tolm_server::lsp_ext::TolmPlayParams;
using tolm_test::ScopedEnv;
using tolm_test::TempDir;
using tolm_test::write_file;
using tolm_test::write_script;
using Line = std::pair<std::string, bool>;

// A stand-in for Tweego: reports a version, echoes each argument, the
// environment value and its working directory, writes the -o file and prints
// a statistics line; `tail` adds behaviour (standard error, exit status).
std::string fake_compiler(const std::string& tail = "") {
    // The version reply exits first, so asking for the version adds no argument lines. Brackets
    // show where an argument begins and ends: "a b" passed whole prints arg[a b]. The
    // ${TWEEGO_PATH-(unset)} form prints (unset) only when the variable is absent, not when it is
    // empty. The second loop remembers the previous argument, so out becomes the one right after
    // -o. The tail runs last, after the output file and the statistics line exist, and without it
    // the script exits with 0.
    return "if [ \"$1\" = \"--version\" ]; then printf 'Tweego, v2.1.1 (fake)\\nsecond line\\n'; exit 0; fi\n"
           "for a in \"$@\"; do printf 'arg[%s]\\n' \"$a\"; done\n"
           "echo \"TWEEGO_PATH=${TWEEGO_PATH-(unset)}\"\n"
           "echo \"cwd=$(pwd)\"\n"
           "out=; prev=\n"
           "for a in \"$@\"; do [ \"$prev\" = \"-o\" ] && out=$a; prev=$a; done\n"
           "[ -n \"$out\" ] && echo '<html></html>' > \"$out\"\n"
           "echo 'Passages: 12 | Words: 3400'\n" +
           tail;
}

class BuildTest : public ::testing::Test {
protected:
    // The build directory below ws() is left out on purpose of the layout: the script cannot
    // create it, so an output file there shows that run_build did.
    void SetUp() override {
        fs::create_directories(ws());
        fs::create_directories(storage());
        fs::create_directories(tmp.path() / "emptybin");
        write_script(compiler(), fake_compiler());
        snapshot.root = *tolm_core::uri::Url::from_file_path(ws().string());
        snapshot.global_storage_path = storage().string();
    }

    fs::path ws() const { return tmp.path() / "ws"; }
    fs::path storage() const { return tmp.path() / "storage"; }
    // This directory is not on the test's PATH, so the script is found only when a request or the
    // configuration names it.
    fs::path compiler() const { return tmp.path() / "bin" / "fake-tweego"; }
    std::string s(const fs::path& p) const { return p.string(); }

    void cache_format(const std::string& entry, const std::string& dir_name) {
        write_file(storage() / "storyformats" / entry / dir_name / "format.js", "window.storyFormat({});");
    }

    // Reads snapshot.root when called, so a test that changes the root must do so before making
    // the request.
    TolmBuildParams request_with_compiler() const {
        TolmBuildParams request;
        request.workspace_uri = snapshot.root.as_str();
        request.compiler_path = s(compiler());
        return request;
    }

    // Clears the record first, so lines and texts() describe the latest build only. The flag kept
    // with each line tells whether it was reported as an error.
    tolm_server::lsp_ext::TolmBuildResponse build(const TolmBuildParams& request) {
        lines.clear();
        return run_build(snapshot, request, [this](const TolmBuildOutput& o) { lines.emplace_back(o.line, o.is_error); });
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.first);
        return out;
    }

    // Must stay above path, whose initialiser already uses the temporary directory.
    TempDir tmp;
    // No real Tweego anywhere on the search path during these tests.
    ScopedEnv path{"PATH", (tmp.path() / "emptybin").string() + ":/usr/bin:/bin"};
    BuildSnapshot snapshot{*tolm_core::uri::Url::from_file_path("/"), {}, {}, {}, {}, {}};
    std::vector<Line> lines;
};

TEST_F(BuildTest, DefaultBuildReportsEveryDecisionThenTheCompilerOutput) {
    snapshot.story_format = StoryFormat::SugarCube;
    snapshot.format_version = "2.37.3";
    // The colon cannot stay in a file name, so the output below is "My Story_ Chapter 1.html".
    snapshot.story_title = "My Story: Chapter 1";
    cache_format("sugarcube-2@2.37.3", "sugarcube-2");
    fs::path cache = storage() / "storyformats" / "sugarcube-2@2.37.3";
    fs::path out = ws() / "build" / "My Story_ Chapter 1.html";

    auto response = build(request_with_compiler());

    // The whole list is compared in order, so one added, lost or moved line fails the test. The
    // source defaults to the workspace root and the output to build below it, which is why the
    // warning appears. No start passage is set, hence no --start argument, and the script's
    // "Passages: 12 | Words: 3400" arrives rewritten as the last line.
    std::vector<Line> expected = {
        {"Tolm: Tweego binary: " + s(compiler()), false},
        {"Tolm: Source directory setting: '(empty — using workspace root)' (from default (workspace root) — no "
         "sourceDir set)",
         false},
        {"Tolm: Compiling source from: " + s(ws()), false},
        {"Tolm: Story formats: using managed cache at " + s(cache) + " (format=Some(SugarCube) version=2.37.3)",
         false},
        {"Tolm: Output directory: 'build' (from default)", false},
        {"Tolm: Output file: " + s(out), false},
        {"Tolm: WARNING: Output file '" + s(out) + "' is inside the source directory '" + s(ws()) +
             "'. Tweego will refuse this build. Fix: set 'tolm.build.sourceDir' to a subdirectory (e.g. 'src') so "
             "build/ is outside the source tree, OR set 'tolm.build.outputDir' to a path outside the workspace.",
         true},
        {"Tolm: Story formats search path = " + s(cache), false},
        {"arg[-l]", false},
        {"arg[-o]", false},
        {"arg[" + s(out) + "]", false},
        {"arg[" + s(ws()) + "]", false},
        {"TWEEGO_PATH=" + s(cache), false},
        {"cwd=" + s(ws()), false},
        {"Tolm: Build stats — 12 passages, 3400 words", false},
    };
    EXPECT_EQ(lines, expected);
    // The warning is flagged as an error line but neither fails the build nor enters
    // response.errors.
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.output_path, s(out));
    EXPECT_TRUE(response.errors.empty());
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(BuildTest, RequestValuesAreUsedAsGivenAndEachArgumentStaysWhole) {
    fs::create_directories(ws() / "src");
    fs::path formats = tmp.path() / "my formats";
    fs::create_directories(formats);
    snapshot.config.build.flags = {"--log-stats", "-t"};
    TolmBuildParams request = request_with_compiler();
    // Passed through a shell, this value would create a file named pwned in the working directory;
    // the last check of the test looks for it.
    request.start_passage = "Start; touch pwned";
    // The blanks and the leading "./" are dropped to give ws()/src, while the progress line quotes
    // the value untouched.
    request.source_dir = "  ./src ";
    request.output_dir = "../dist";  // outside the workspace, but the editor asked for it
    request.storyformats_path = s(formats);
    request.flags = std::vector<std::string>{"--twine2-compat", "a b"};

    auto response = build(request);

    // The ".." stays in the reported path: the request's output directory is joined but not
    // normalised, unlike the project file's values in the next test.
    fs::path out = ws() / "../dist" / "index.html";
    EXPECT_THAT(texts(), ::testing::IsSupersetOf(std::vector<std::string>{
                             "Tolm: Source directory setting: '  ./src ' (from VS Code setting (tolm.build.sourceDir) "
                             "or .vscode/tolm.json)",
                             "Tolm: Compiling source from: " + s(ws() / "src"),
                             "Tolm: Story formats: using configured path " + s(formats),
                             "Tolm: Output directory: '../dist' (from VS Code setting (tolm.build.outputDir))",
                             "Tolm: Output file: " + s(out),
                         }));
    std::vector<std::string> args;
    for (const auto& t : texts())
        if (t.rfind("arg[", 0) == 0) args.push_back(t);
    // The start passage comes first and the source directory last; the request's flags precede
    // those of the project file, and neither list replaces the other.
    EXPECT_EQ(args, (std::vector<std::string>{"arg[--start]", "arg[Start; touch pwned]", "arg[-l]", "arg[-o]",
                                              "arg[" + s(out) + "]", "arg[--twine2-compat]", "arg[a b]",
                                              "arg[--log-stats]", "arg[-t]", "arg[" + s(ws() / "src") + "]"}));
    EXPECT_THAT(texts(), ::testing::Contains("TWEEGO_PATH=" + s(formats)));
    for (const auto& l : lines) EXPECT_FALSE(l.second) << l.first;  // no warning: output is outside the sources
    EXPECT_TRUE(response.success);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(ws() / "pwned"));
}

TEST_F(BuildTest, ProjectFileDirectoriesThatLeaveTheWorkspaceFallBackToDefaults) {
    // One step into src and two up end beside the workspace, so the value is refused although it
    // begins inside. The output directory is absolute and lies elsewhere. Each falls back on its
    // own and the build goes on.
    snapshot.config.build.source_dir = "src/../../outside";
    snapshot.config.build.output_dir = "/tmp/elsewhere";
    auto response = build(request_with_compiler());
    EXPECT_THAT(lines, ::testing::IsSupersetOf(std::vector<Line>{
                           {"Tolm: WARNING: Source directory 'src/../../outside' from .vscode/tolm.json lies outside "
                            "the workspace. Using workspace root instead.",
                            true},
                           {"Tolm: Source directory setting: '(empty — using workspace root)' (from default "
                            "(workspace root) — no sourceDir set)",
                            false},
                           {"Tolm: Compiling source from: " + s(ws()), false},
                           {"Tolm: WARNING: Output directory '/tmp/elsewhere' from .vscode/tolm.json lies outside the "
                            "workspace. Using the default 'build' instead.",
                            true},
                           {"Tolm: Output directory: 'build' (from default)", false},
                           {"Tolm: Output file: " + s(ws() / "build" / "index.html"), false},
                       }));
    EXPECT_EQ(response.output_path, s(ws() / "build" / "index.html"));

    // An absolute folder is that folder, not one below the workspace: it
    // leads outside.
    snapshot.config.build.source_dir = "/story/./src/";
    build(request_with_compiler());
    EXPECT_THAT(lines, ::testing::IsSupersetOf(std::vector<Line>{
                           {"Tolm: WARNING: Source directory '/story/./src/' from .vscode/tolm.json lies outside the "
                            "workspace. Using workspace root instead.",
                            true},
                           {"Tolm: Compiling source from: " + s(ws()), false},
                       }));

    // Inside the workspace the project file's values are joined and normalised.
    snapshot.config.build.source_dir = " story/./src/ ";
    snapshot.config.build.output_dir = "out/../dist";
    snapshot.config.build.output_dir_written = true;
    build(request_with_compiler());
    EXPECT_THAT(texts(), ::testing::IsSupersetOf(std::vector<std::string>{
                             "Tolm: Compiling source from: " + s(ws() / "story/src/"),
                             "Tolm: Output directory: 'out/../dist' (from .vscode/tolm.json (build.output_dir))",
                             "Tolm: Output file: " + s(ws() / "dist" / "index.html"),
                         }));
    EXPECT_TRUE(fs::is_directory(ws() / "dist"));

    // An absolute folder below the workspace folder is that folder.
    snapshot.config.build.source_dir = s(ws() / "src" / "." / "");
    snapshot.config.build.output_dir = s(ws() / "out" / ".." / "site");
    build(request_with_compiler());
    EXPECT_THAT(texts(), ::testing::IsSupersetOf(std::vector<std::string>{
                             "Tolm: Compiling source from: " + s(ws() / "src" / ""),
                             "Tolm: Output file: " + s(ws() / "site" / "index.html"),
                         }));
    for (const auto& l : lines) EXPECT_FALSE(l.second) << l.first;
}

TEST_F(BuildTest, FailuresAndStandardErrorLines) {
    // The cases cover standard error with a failing exit, where a blank line is kept as an empty
    // entry; a failing exit without any error output, which gets a fixed message; standard error
    // with exit 0, which is still shown as error lines but leaves errors empty; and a script
    // killed by a signal, which counts as a failure like any other.
    struct Case {
        std::string tail;
        bool success;
        std::vector<std::string> errors;
        std::vector<Line> output_tail;
    } cases[] = {
        {"echo 'error: no passage Start' >&2; echo '' >&2; echo 'second' >&2; exit 1\n",
         false,
         {"error: no passage Start", "", "second"},
         {{"error: no passage Start", true}, {"", true}, {"second", true}}},
        {"exit 2\n", false, {"Build failed with no error output"}, {}},
        {"echo 'warning: unused' >&2\n", true, {}, {{"warning: unused", true}}},
        {"kill -9 $$\n", false, {"Build failed with no error output"}, {}},
    };
    for (const Case& c : cases) {
        write_script(compiler(), fake_compiler(c.tail));
        auto response = build(request_with_compiler());
        EXPECT_EQ(response.success, c.success) << c.tail;
        EXPECT_EQ(response.errors, c.errors) << c.tail;
        // The script writes its output file before the tail runs, so the file exists even after a
        // failure; the response must still give no path.
        EXPECT_EQ(response.output_path.has_value(), c.success) << c.tail;
        ASSERT_GE(lines.size(), c.output_tail.size());
        // The size check above keeps this iterator from moving before the first line.
        std::vector<Line> tail(lines.end() - static_cast<long>(c.output_tail.size()), lines.end());
        EXPECT_EQ(tail, c.output_tail) << c.tail;
        // With three error lines, the entry at size - 4 is the last one from standard output.
        if (!c.output_tail.empty())  // standard error follows every line of standard output
            EXPECT_EQ(lines[lines.size() - c.output_tail.size() - 1].first,
                      "Tolm: Build stats — 12 passages, 3400 words");
    }

    // A play answer carries a single error text, so the error lines are joined with line feeds.
    write_script(compiler(), fake_compiler("echo 'bad one' >&2; echo 'bad two' >&2; exit 1\n"));
    TolmPlayParams play;
    play.compiler_path = s(compiler());
    auto played = run_play(snapshot, play, [](const TolmBuildOutput&) {});
    EXPECT_EQ(played.html_path, std::nullopt);
    EXPECT_EQ(played.error, "bad one\nbad two");

    write_script(compiler(), fake_compiler());
    played = run_play(snapshot, play, [](const TolmBuildOutput&) {});
    EXPECT_EQ(played.html_path, s(ws() / "build" / "index.html"));
    EXPECT_EQ(played.error, std::nullopt);
}

TEST_F(BuildTest, CompilerResolutionOrderAndFailuresBeforeAnyLine) {
    const std::string no_compiler =
        "No Tweego compiler found. Options:\n1. Install Tweego and add it to PATH\n2. Set 'tolm.build.tweegoPath' in "
        "Settings to point at your tweego binary\n3. Use 'Tolm: Configure Build Toolchain' to download Tweego "
        "automatically";
    // Pins the length of the joined literals, so that a blank or line feed lost between the pieces
    // is noticed here first.
    ASSERT_EQ(no_compiler.size(), 219u);

    // Names no compiler, which leaves the search to run_build.
    TolmBuildParams request;
    auto response = build(request);
    EXPECT_EQ(response.errors, std::vector<std::string>{no_compiler});
    EXPECT_TRUE(lines.empty());

    // The managed copy serves when nothing else is found...
    write_script(storage() / "tweego" / "tweego", fake_compiler());
    response = build(request);
    EXPECT_TRUE(response.success);
    EXPECT_EQ(lines.front().first, "Tolm: Tweego binary: " + s(storage() / "tweego" / "tweego"));

    // ...but the search path comes first...
    write_script(tmp.path() / "emptybin" / "tweego", fake_compiler());
    build(request);
    EXPECT_EQ(lines.front().first, "Tolm: Tweego binary: " + s(tmp.path() / "emptybin" / "tweego"));

    // ...and a configured path, taken without looking, before that.
    snapshot.config.compiler_path = s(tmp.path() / "nowhere" / "tweego");
    response = build(request);
    EXPECT_EQ(lines.front().first, "Tolm: Tweego binary: " + s(tmp.path() / "nowhere" / "tweego"));
    EXPECT_EQ(response.errors, std::vector<std::string>{"Failed to execute compiler: No such file or directory"});

    // An empty request path is run as it is and cannot start.
    request.compiler_path = "";
    response = build(request);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.errors, std::vector<std::string>{"Failed to execute compiler: No such file or directory"});
    EXPECT_EQ(lines.front().first, "Tolm: Tweego binary: ");
    // With no story formats resolved, this warning is the last line before the start, so nothing
    // followed from a process.
    EXPECT_EQ(lines.back().first.rfind("Tolm: WARNING: Output file", 0), 0u);

    // An untitled URL has no file path, so even a usable compiler does not help and the build ends
    // before its first line.
    snapshot.root = *tolm_core::uri::Url::parse("untitled:Untitled-1");
    response = build(request_with_compiler());
    EXPECT_EQ(response.errors, std::vector<std::string>{"Workspace root is not a valid file path"});
    EXPECT_TRUE(lines.empty());
}

TEST_F(BuildTest, ToolchainLookingSourceDirectory) {
    // Created with write_file, not write_script: the file's presence under this name is enough for
    // the warning.
    write_file(ws() / "tools" / "tweego", "");
    TolmBuildParams request = request_with_compiler();
    request.source_dir = "tools";
    build(request);
    EXPECT_THAT(lines, ::testing::IsSupersetOf(std::vector<Line>{
                           {"Tolm: WARNING: Source directory '" + s(ws() / "tools") +
                                "' appears to be a toolchain directory (contains tweego binary), not a source "
                                "directory. Using workspace root instead.",
                            true},
                           {"Tolm: Compiling source from: " + s(ws()), false}}));

    // The root itself holding tweego warns and stays the source directory.
    write_file(ws() / "tweego", "");
    build(request_with_compiler());
    EXPECT_THAT(texts(), ::testing::Contains(::testing::HasSubstr("appears to be a toolchain directory")));
    EXPECT_THAT(texts(), ::testing::Contains("Tolm: Compiling source from: " + s(ws())));
}

TEST_F(BuildTest, StoryFormatsDirectoryLines) {
    cache_format("harlowe-3@3.3.9", "harlowe-3");
    cache_format("sugarcube-2@2.0", "sugarcube-2");
    fs::path formats = tmp.path() / "formats";
    fs::create_directories(formats);
    fs::path harlowe_cache = storage() / "storyformats" / "harlowe-3@3.3.9";
    const std::string missing = s(tmp.path() / "missing");
    // format and version describe the story, storage tells whether a storage path is set, and
    // request_path is considered before config_path. line is the expected message and tweego_path
    // the expected environment value, where no value means the variable must not be set at all.
    struct Case {
        std::optional<StoryFormat> format;
        std::optional<std::string> version;
        bool storage;
        std::optional<std::string> request_path, config_path;
        std::string line;
        std::optional<std::string> tweego_path;
    } cases[] = {
        {StoryFormat::Harlowe, "3.3.9", true, std::nullopt, std::nullopt,
         "Tolm: Story formats: using managed cache at " + s(harlowe_cache) + " (format=Some(Harlowe) version=3.3.9)",
         s(harlowe_cache)},
        // A configured path that is not a directory wins over the cache and sets nothing.
        {StoryFormat::Harlowe, "3.3.9", true, missing, std::nullopt,
         "Tolm: WARNING: Configured story formats path '" + missing + "' does not exist", std::nullopt},
        // An empty request value falls back to the project file, whose empty value is used.
        {StoryFormat::Harlowe, "3.3.9", true, "", "", "Tolm: WARNING: Configured story formats path '' does not exist",
         std::nullopt},
        {StoryFormat::Harlowe, "3.3.9", true, "", s(formats), "Tolm: Story formats: using configured path " + s(formats),
         s(formats)},
        // Core looks for the SugarCube directory.
        {StoryFormat::Core, "2.0", true, std::nullopt, std::nullopt,
         "Tolm: Story formats: using managed cache at " + s(storage() / "storyformats" / "sugarcube-2@2.0") +
             " (format=Some(Core) version=2.0)",
         s(storage() / "storyformats" / "sugarcube-2@2.0")},
        {std::nullopt, std::nullopt, true, std::nullopt, std::nullopt,
         "Tolm: No story formats directory resolved — no StoryData format/version detected. Is StoryData passage "
         "present?",
         std::nullopt},
        {StoryFormat::Harlowe, std::nullopt, true, std::nullopt, std::nullopt,
         "Tolm: No story formats directory resolved — no StoryData format/version detected. Is StoryData passage "
         "present?",
         std::nullopt},
        {StoryFormat::Harlowe, "3.3.9", false, std::nullopt, std::nullopt,
         "Tolm: No story formats directory resolved — project needs harlowe-3 v3.3.9 but extension global storage is "
         "not available.\nUse 'Tolm: Configure Story Formats' to download it.",
         std::nullopt},
        {StoryFormat::Snowman, "2.0.2", true, std::nullopt, std::nullopt,
         "Tolm: No story formats directory resolved — project needs snowman-2 v2.0.2 but it's not in the managed "
         "cache.\nExpected at: " +
             s(storage() / "storyformats" / "snowman-2@2.0.2" / "snowman-2" / "format.js") +
             "\nUse 'Tolm: Configure Story Formats' to download it.",
         std::nullopt},
    };
    // Sets every field that a case varies, because the cases share one snapshot and would
    // otherwise inherit the previous case's values.
    for (const Case& c : cases) {
        snapshot.story_format = c.format;
        snapshot.format_version = c.version;
        snapshot.global_storage_path = c.storage ? std::optional<std::string>(s(storage())) : std::nullopt;
        snapshot.config.storyformats_path = c.config_path;
        TolmBuildParams request = request_with_compiler();
        request.storyformats_path = c.request_path;
        build(request);
        // Even the messages that say WARNING carry no error flag here, and a message containing
        // line feeds arrives as a single entry.
        EXPECT_THAT(lines, ::testing::Contains(Line{c.line, false})) << c.line;
        // The fallback text matches what the script prints for a missing variable.
        EXPECT_THAT(texts(), ::testing::Contains("TWEEGO_PATH=" + c.tweego_path.value_or("(unset)"))) << c.line;
        bool search_line = std::any_of(lines.begin(), lines.end(), [](const Line& l) {
            return l.first.rfind("Tolm: Story formats search path = ", 0) == 0;
        });
        // The search path line must appear exactly when the variable is set.
        EXPECT_EQ(search_line, c.tweego_path.has_value()) << c.line;
    }
}

TEST_F(BuildTest, AVersionThatIsNotAPlainNameNeverReachesIntoTheCache) {
    // "x/../../../target" would climb out of the cache to a format.js placed
    // beside the storage directory.
    fs::create_directories(storage() / "storyformats" / "sugarcube-2@x");
    write_file(tmp.path() / "target" / "sugarcube-2" / "format.js", "window.storyFormat({});");
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "a".
    for (std::string version : std::vector<std::string>{"x/../../../target", "..", ".", std::string("a\0b", 3), "x\\..\\y"}) {
        snapshot.story_format = StoryFormat::SugarCube;
        snapshot.format_version = version;
        build(request_with_compiler());
        EXPECT_THAT(texts(), ::testing::Contains(::testing::HasSubstr("but it's not in the managed cache")));
        EXPECT_THAT(texts(), ::testing::Contains("TWEEGO_PATH=(unset)"));
    }
    namespace compiler = tolm_server::handlers::helpers::compiler;
    EXPECT_FALSE(compiler::is_format_cached(storage(), StoryFormat::SugarCube, "x/../../../target"));
    EXPECT_TRUE(compiler::is_plain_version("2.37.3"));
    // Two dots inside a longer name are accepted, while ".." as the whole version is refused
    // above.
    EXPECT_TRUE(compiler::is_plain_version("1.0..2"));
    EXPECT_FALSE(compiler::is_plain_version("a/b"));
}

TEST_F(BuildTest, StatisticsLineIsReplacedOnceWhenBothNumbersRead) {
    // The first line has no numbers and passes through without its carriage return. The second has
    // both numbers but nothing separating the two parts, and stays as it is. The third is
    // rewritten although the words come first. The fourth would also read, but a replacement has
    // already been made. The last has no line feed and must still be delivered.
    write_script(compiler(),
                 "printf 'Passages: n/a | Words: x\\r\\n'\n"
                 "echo 'Passages: 1 Words: 2'\n"
                 "echo 'Words: 7, Passages: 3'\n"
                 "echo 'Passages: 4 | Words: 9'\n"
                 "printf 'last line without feed'\n");
    build(request_with_compiler());
    std::vector<std::string> all = texts();
    ASSERT_GE(all.size(), 5u);
    // The build's own messages come before the script's five lines, so only the end is compared.
    std::vector<std::string> tail(all.end() - 5, all.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Passages: n/a | Words: x", "Passages: 1 Words: 2",
                                              "Tolm: Build stats — 3 passages, 7 words", "Passages: 4 | Words: 9",
                                              "last line without feed"}));
}

TEST(BuildHelpers, ForceRelative) {
    // Blanks around the path, a drive letter, leading separators of either kind and leading "./"
    // parts are removed, so "  C:\src  " becomes "src". A leading ".." survives, so the result can
    // still climb. "1:/x" is unchanged because a digit is no drive letter.
    std::pair<std::string, std::string> cases[] = {
        {"  C:\\src  ", "src"}, {"/abs/dir", "abs/dir"}, {"./../x", "../x"}, {"/", ""},
        {".\\/./src", "src"},   {".", "."},              {"..", ".."},      {"c:", ""},
        {"1:/x", "1:/x"},       {"src", "src"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(force_relative(in), out) << in;
}

TEST(BuildHelpers, SanitizeFilename) {
    // Separators, reserved characters and control characters each become one underscore, and other
    // Unicode text is kept. Only a name that is blank after that becomes "index": the tab in " \t
    // " turns into an underscore first, so the result is " _ " with its blanks. Longer names are
    // cut to 80.
    std::pair<std::string, std::string> cases[] = {
        {"My Story: Chapter 1", "My Story_ Chapter 1"},
        {"a/b\\c*d?e\"f<g>h|i\x7fj\tk", "a_b_c_d_e_f_g_h_i_j_k"},
        {"  \u3000 ", "index"},
        {" \t ", " _ "},
        {"", "index"},
        {"::", "__"},
        {"Ünïcødé ☃ ", "Ünïcødé ☃ "},
        {std::string(100, 'x'), std::string(80, 'x')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_filename(in), out) << in;
    std::string snowmen;
    // A snowman takes three bytes in UTF-8, so a cut at 80 bytes would keep 26 of them and split
    // the next.
    for (int i = 0; i < 90; ++i) snowmen += "☃";
    EXPECT_EQ(sanitize_filename(snowmen).size(), 80u * 3);  // characters, not bytes
}

TEST(BuildHelpers, ExtractStat) {
    // The answer is the first piece after the label made up of ASCII digits alone. In "x 12a 5"
    // both "x" and "12a" are passed over, commas and the no-break space separate pieces, and the
    // Arabic digit does not count.
    struct Case {
        std::string line, label;
        std::optional<std::string> out;
    } cases[] = {
        {"Passages: 12 | Words: 3400", "Words:", "3400"},
        {"Passages: 12 | Words: 3400", "Passages:", "12"},
        {"Passages: n/a", "Passages:", std::nullopt},
        {"Words:,,17", "Words:", "17"},
        {"Words: x 12a 5", "Words:", "5"},
        {"Words:\u00a042", "Words:", "42"},
        {"nothing here", "Words:", std::nullopt},
        {"Words: ٣", "Words:", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_stat(c.line, c.label), c.out) << c.line;
}

TEST(BuildHelpers, ExtractStoryTitle) {
    using namespace tolm_core::passage;
    EXPECT_EQ(extract_story_title(nullptr), std::nullopt);
    Passage title;
    title.name = "StoryTitle";
    // Macro blocks are left out and the text blocks are joined before trimming: "  My " and
    // "Story\n" give "My Story", the inner blank coming from the first block.
    title.blocks = {TextBlock{"  My ", {}}, MacroBlock{"if", "x", {}}, TextBlock{"Story\n", {}}};
    EXPECT_EQ(extract_story_title(&title), "My Story");
    // Text that trims to nothing counts as no title, so callers never receive a blank one.
    title.blocks = {MacroBlock{"if", "x", {}}, TextBlock{" \n", {}}};
    EXPECT_EQ(extract_story_title(&title), std::nullopt);
}

TEST(BuildHelpers, PathStartsWithComparesWholeComponents) {
    EXPECT_TRUE(path_starts_with("/ws/build/index.html", "/ws"));
    EXPECT_TRUE(path_starts_with("/ws/build/index.html", "/ws/"));
    EXPECT_TRUE(path_starts_with("/ws", "/ws"));
    // "/ws" is a string prefix of "/ws2" but not a parent folder of it, which a plain text
    // comparison would miss.
    EXPECT_FALSE(path_starts_with("/ws2/index.html", "/ws"));
    EXPECT_FALSE(path_starts_with("/ws", "/ws/build"));
}

class CompilerDetectTest : public ::testing::Test {
protected:
    TempDir tmp;
    // The bin directory does not exist until a test writes a script there, so at first the search
    // path offers no compiler.
    ScopedEnv path{"PATH", (tmp.path() / "bin").string() + ":/usr/bin:/bin"};
    fs::path storage() const { return tmp.path() / "storage"; }
    // Only the configured path varies between calls; the scripts on disk decide the rest.
    tolm_server::lsp_ext::TolmCompilerDetectResponse detect(const std::optional<std::string>& configured) {
        return compiler_detect(TolmCompilerDetectParams{""}, "file:///ws", configured, storage().string());
    }
};

TEST_F(CompilerDetectTest, ConfiguredThenManagedThenSearchPath) {
    auto none = detect(std::nullopt);
    EXPECT_FALSE(none.compiler_found);
    EXPECT_EQ(none.compiler_name, std::nullopt);
    EXPECT_EQ(none.compiler_path, std::nullopt);
    EXPECT_EQ(none.compiler_version, std::nullopt);

    fs::path on_path = tmp.path() / "bin" / "tweego";
    write_script(on_path, "echo 'Tweego, v2.1.1 (path)'\n");
    auto found = detect(std::nullopt);
    EXPECT_TRUE(found.compiler_found);
    EXPECT_EQ(found.compiler_name, "tweego");
    EXPECT_EQ(found.compiler_path, on_path.string());
    EXPECT_EQ(found.compiler_version, "Tweego, v2.1.1 (path)");

    // Detection prefers the managed copy to the one on the PATH, the reverse of the order a build
    // uses, so the two can name different compilers.
    fs::path managed = storage() / "tweego" / "tweego";
    write_script(managed, "printf 'Tweego, v2.1.1 (managed)\\r\\nmore\\n'\n");
    found = detect(std::nullopt);
    EXPECT_EQ(found.compiler_path, managed.string());
    // The version is the first line alone, without its carriage return.
    EXPECT_EQ(found.compiler_version, "Tweego, v2.1.1 (managed)");

    // A configured path naming nothing is passed over.
    found = detect((tmp.path() / "nothing").string());
    EXPECT_EQ(found.compiler_path, managed.string());

    fs::path configured = tmp.path() / "cfg" / "my-compiler";
    write_script(configured, "exit 0\n");  // prints nothing: the empty version
    found = detect(configured.string());
    EXPECT_EQ(found.compiler_path, configured.string());
    // The reported name stays "tweego" although the configured file is called my-compiler.
    EXPECT_EQ(found.compiler_name, "tweego");
    EXPECT_EQ(found.compiler_version, "");

    // A failing exit discards what was printed, so the version is absent here, whereas the silent
    // script above gave an empty one.
    write_script(configured, "echo 'oops'; exit 1\n");  // found, but no version
    found = detect(configured.string());
    EXPECT_TRUE(found.compiler_found);
    EXPECT_EQ(found.compiler_version, std::nullopt);

    // Found and existing, but not a program that can start.
    write_file(configured, "not a program");
    ::chmod(configured.c_str(), 0644);
    found = detect(configured.string());
    EXPECT_TRUE(found.compiler_found);
    EXPECT_EQ(found.compiler_version, std::nullopt);
}

TEST_F(CompilerDetectTest, WhichCompilerSearchesThePath) {
    namespace compiler = tolm_server::handlers::helpers::compiler;
    EXPECT_EQ(compiler::which_compiler(), std::nullopt);
    // The script fails when run, yet its path is returned: the search looks for the file and does
    // not depend on its exit status.
    write_script(tmp.path() / "bin" / "tweego", "exit 1\n");
    EXPECT_EQ(compiler::which_compiler(), (tmp.path() / "bin" / "tweego").string());
}

}  // namespace
