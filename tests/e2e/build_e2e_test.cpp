// Build, play, compiler detection and the story-format catalogue over the
// real binary, with a stand-in compiler script and the corpus's format files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "e2e_support.hpp"
#include "support/corpus_files.hpp"

using namespace tolm_test;
namespace fs = std::filesystem;

namespace {

// Reports a version, echoes its arguments and TWEEGO_PATH, writes the -o file;
// `tail` adds behaviour.
std::string fake_compiler(const std::string& tail = "") {
    // The version branch exits before `tail` runs, so a script given a failing tail still reports
    // a version. The second loop keeps the previous argument in `prev`, so `out` becomes the one
    // that follows -o: for `-o a.html src` it is a.html. With an empty tail the exit status is
    // that of the last line, so a run without -o or with an unwritable output file ends as a
    // failure.
    return "#!/bin/sh\n"
           "if [ \"$1\" = \"--version\" ]; then echo 'Tweego, v2.1.1 (fake)'; exit 0; fi\n"
           "for a in \"$@\"; do printf 'arg[%s]\\n' \"$a\"; done\n"
           "echo \"TWEEGO_PATH=${TWEEGO_PATH-(unset)}\"\n"
           "out=; prev=\n"
           "for a in \"$@\"; do [ \"$prev\" = \"-o\" ] && out=$a; prev=$a; done\n"
           "[ -n \"$out\" ] && echo '<html></html>' > \"$out\"\n" +
           tail;
}

// The file has to exist before its mode can be changed, and without the execute bits it could not
// be started as a program.
void write_executable(const fs::path& p, const std::string& text) {
    write_file(p, text);
    ::chmod(p.c_str(), 0755);
}

// Keeps the lines in the order they arrived, stdout and stderr lines alike; a caller that needs
// the error flag reads the notifications itself.
std::vector<std::string> build_lines(const std::vector<json>& notifications) {
    std::vector<std::string> out;
    for (const auto& n : notifications) {
        if (n["method"] == "tolm/buildOutput") out.push_back(n["params"]["line"]);
    }
    return out;
}

// The story and the compiler lie side by side under one temporary folder, so the compiler is
// outside the workspace. No project file is written here: a test that needs one adds it before it
// starts the client.
struct Project {
    TempDir dir;
    fs::path root() const { return fs::path(dir.path) / "story"; }
    std::string root_uri() const { return "file://" + root().string(); }
    fs::path compiler() const { return fs::path(dir.path) / "bin" / "fake-tweego"; }
    Project() {
        write_file(root() / "story.tw", ":: StoryTitle\nMy Story\n\n:: Start\nHello [[Next]]\n\n:: Next\nEnd\n");
        write_executable(compiler(), fake_compiler());
    }
};

}  // namespace

TEST(BuildE2E, DetectsBuildsAndPlaysWithTheConfiguredCompiler) {
    Project p;
    write_file(p.root() / ".vscode" / "tolm.json", json{{"compiler_path", p.compiler().string()}}.dump());
    LspTestClient client(in_dir(p.dir));
    ASSERT_TRUE(client.request("initialize", initialize_params(p.root_uri())));

    auto detect = client.request("tolm/compilerDetect", json{{"workspace_uri", p.root_uri()}});
    ASSERT_TRUE(detect);
    const json& found = (*detect)["result"];
    EXPECT_EQ(found["compiler_found"], true) << found.dump();
    EXPECT_EQ(found["compiler_path"], p.compiler().string());
    // The number comes from the script's answer to --version, so finding it shows that the
    // compiler was really run and not just found on disk.
    EXPECT_NE(found["compiler_version"].get<std::string>().find("2.1.1"), std::string::npos) << found.dump();

    // The start passage differs from the story's own Start, so an argument "Next" can only stem
    // from this request.
    auto build = client.request("tolm/build", json{{"workspace_uri", p.root_uri()}, {"start_passage", "Next"}});
    ASSERT_TRUE(build);
    const json& result = (*build)["result"];
    // Stops here on failure, because the conversion of `output_path` to a string below throws when
    // the value is null.
    ASSERT_EQ(result["success"], true) << build->dump();
    const std::string output = result["output_path"];
    EXPECT_TRUE(fs::exists(output)) << output;
    const auto lines = build_lines(client.notifications());
    ASSERT_FALSE(lines.empty());
    // The compiler's own output arrives after the progress lines, each argument whole.
    const auto start_arg = std::find(lines.begin(), lines.end(), "arg[Next]");
    EXPECT_NE(start_arg, lines.end());

    auto play = client.request("tolm/play", json{{"workspace_uri", p.root_uri()}});
    ASSERT_TRUE(play);
    // `html_path` and `error` are the two outcomes of a play request: a string in the first goes
    // with null in the second. A missing `error` key also reads as null here.
    EXPECT_TRUE((*play)["result"]["html_path"].is_string()) << play->dump();
    EXPECT_TRUE((*play)["result"]["error"].is_null());
}

TEST(BuildE2E, FailingAndMissingCompilersGiveFailedResults) {
    Project p;
    const fs::path failing = fs::path(p.dir.path) / "bin" / "failing-tweego";
    // The tail runs after the script has written its -o file, so a build can leave an output file
    // and still end with status 3. The result has to follow the exit status, not the presence of
    // the file.
    write_executable(failing, fake_compiler("echo 'error: bad passage' >&2\nexit 3\n"));
    LspTestClient client(in_dir(p.dir));
    ASSERT_TRUE(client.request("initialize", initialize_params(p.root_uri())));

    // Project's working compiler is on disk too, but nothing in this test names it; the path in
    // the request decides which one runs.
    auto failed = client.request("tolm/build", json{{"workspace_uri", ""}, {"compiler_path", failing.string()}});
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["result"]["success"], false) << failed->dump();
    EXPECT_FALSE((*failed)["result"]["errors"].empty());
    const auto lines = build_lines(client.notifications());
    // The message was written to stderr, so this shows that stderr is passed on as build output as
    // well.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "error: bad passage"), lines.end());

    const std::string missing = (fs::path(p.dir.path) / "bin" / "no-such-tweego").string();
    auto absent = client.request("tolm/build", json{{"workspace_uri", ""}, {"compiler_path", missing}});
    ASSERT_TRUE(absent);
    EXPECT_EQ((*absent)["result"]["success"], false);
    EXPECT_FALSE((*absent)["result"]["errors"].empty()) << absent->dump();
    // Play reports the missing compiler as one string in `error`, where build gives `success` and
    // a list of `errors`.
    auto play = client.request("tolm/play", json{{"workspace_uri", ""}, {"compiler_path", missing}});
    ASSERT_TRUE(play);
    EXPECT_TRUE((*play)["result"]["error"].is_string()) << play->dump();
}

// The output folder's line names where the folder comes from: the
// editor's setting, the project file, or the default when neither names
// one (no project file, or one without build.output_dir).
TEST(BuildE2E, OutputDirectoryLineNamesWhereTheFolderComesFrom) {
    struct Case {
        const char* name;
        std::optional<json> project_file;  // none: no .vscode/tolm.json at all
        std::optional<std::string> requested;
        std::string line;
    };
    // The first and third cases end in the same folder, 'build', and differ only in the origin
    // named, so the origin cannot be worked out by comparing the folder with the default.
    const std::vector<Case> cases = {
        {"no project file", std::nullopt, std::nullopt, "Tolm: Output directory: 'build' (from default)"},
        {"a project file without build.output_dir", json{{"build", {{"flags", json::array()}}}}, std::nullopt,
         "Tolm: Output directory: 'build' (from default)"},
        {"the project file naming the default", json{{"build", {{"output_dir", "build"}}}}, std::nullopt,
         "Tolm: Output directory: 'build' (from .vscode/tolm.json (build.output_dir))"},
        {"the project file", json{{"build", {{"output_dir", "dist"}}}}, std::nullopt,
         "Tolm: Output directory: 'dist' (from .vscode/tolm.json (build.output_dir))"},
        {"the editor's setting over the project file", json{{"build", {{"output_dir", "dist"}}}}, "site",
         "Tolm: Output directory: 'site' (from VS Code setting (tolm.build.outputDir))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project and server for each case keep a project file or output folder from
        // reaching the next one.
        Project p;
        if (c.project_file) write_file(p.root() / ".vscode" / "tolm.json", c.project_file->dump());
        LspTestClient client(in_dir(p.dir));
        ASSERT_TRUE(client.request("initialize", initialize_params(p.root_uri())));
        // The project files of these cases hold no compiler path, so the request has to give it.
        json params{{"workspace_uri", p.root_uri()}, {"compiler_path", p.compiler().string()}};
        // The key is left out altogether when no folder is requested, so that the project file or
        // the default can decide.
        if (c.requested) params["output_dir"] = *c.requested;
        auto build = client.request("tolm/build", params);
        ASSERT_TRUE(build);
        EXPECT_EQ((*build)["result"]["success"], true) << build->dump();
        std::vector<std::string> output_lines;
        for (const auto& line : build_lines(client.notifications())) {
            if (line.find("Output directory") != std::string::npos) output_lines.push_back(line);
        }
        // Comparing the whole list also fails when the line is missing or is reported twice.
        EXPECT_EQ(output_lines, std::vector<std::string>{c.line});
    }
}

// The folders of the project file as the build uses them: an absolute
// folder below the workspace folder is that folder, and one that leads
// outside it is not used (the default is, with a warning).
TEST(BuildE2E, ProjectFileFoldersAreUsedOnlyInsideTheWorkspace) {
    // The folders are functions because their absolute paths depend on the temporary folder, which
    // exists only once the case's Project has been made.
    struct Case {
        const char* name;
        std::function<json(const Project&)> build;            // the project file's "build"
        std::function<fs::path(const Project&)> source, output;  // the folders the compiler is given
        std::vector<std::string> warnings;                     // in the lines that are errors
    };
    const auto root = [](const Project& p) { return p.root(); };
    // With the workspace at /t/story, "../story/out" leads back to /t/story/out and is accepted,
    // while "src/../../elsewhere" ends at /t/elsewhere and is refused. The last warning of the
    // later three cases follows from the source being the whole workspace, which then contains the
    // output folder; in the first case src and dist are siblings, so no warning is due.
    const std::vector<Case> cases = {
        {"absolute below the workspace",
         [](const Project& p) {
             return json{{"source_dir", (p.root() / "src").string()}, {"output_dir", (p.root() / "dist").string()}};
         },
         [](const Project& p) { return p.root() / "src"; }, [](const Project& p) { return p.root() / "dist"; }, {}},
        {"the workspace folder written absolute",
         [](const Project& p) { return json{{"source_dir", p.root().string() + "/"}, {"output_dir", "../story/out"}}; },
         root, [](const Project& p) { return p.root() / "out"; }, {"is inside the source directory"}},
        {"absolute outside the workspace",
         [](const Project& p) {
             return json{{"source_dir", (fs::path(p.dir.path) / "elsewhere").string()},
                         {"output_dir", (fs::path(p.dir.path) / "site").string()}};
         },
         root, [](const Project& p) { return p.root() / "build"; },
         {"Source directory '", "lies outside the workspace. Using workspace root instead.",
          "Output directory '", "lies outside the workspace. Using the default 'build' instead.",
          "is inside the source directory"}},
        {"relative, leading outside",
         [](const Project&) { return json{{"source_dir", "src/../../elsewhere"}, {"output_dir", "../site"}}; }, root,
         [](const Project& p) { return p.root() / "build"; },
         {"lies outside the workspace. Using workspace root instead.",
          "lies outside the workspace. Using the default 'build' instead.", "is inside the source directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project p;
        // The refused source folder exists, so its refusal is due to where it lies and not to its
        // absence.
        fs::create_directories(fs::path(p.dir.path) / "elsewhere");
        write_file(p.root() / ".vscode" / "tolm.json",
                   json{{"compiler_path", p.compiler().string()}, {"build", c.build(p)}}.dump());
        LspTestClient client(in_dir(p.dir));
        ASSERT_TRUE(client.request("initialize", initialize_params(p.root_uri())));
        // Neither folder is in the request, so both must come from the project file.
        auto build = client.request("tolm/build", json{{"workspace_uri", p.root_uri()}});
        ASSERT_TRUE(build);
        // Asked before any indexing: no title is known yet.
        const fs::path output_file = c.output(p) / "index.html";
        EXPECT_EQ((*build)["result"]["output_path"], output_file.lexically_normal().string()) << build->dump();
        std::vector<std::string> args, errors;
        for (const auto& n : client.notifications()) {
            if (n["method"] != "tolm/buildOutput") continue;
            const std::string line = n["params"]["line"];
            // Strips the 4 characters of "arg[" and the closing bracket, 5 in all: "arg[Next]" has
            // 9 characters and gives the 4 of "Next".
            if (line.rfind("arg[", 0) == 0) args.push_back(line.substr(4, line.size() - 5));
            if (n["params"]["is_error"] == true) errors.push_back(line);
        }
        // Must hold before the list is indexed. The output file is third and the source folder
        // last; as the script writes only to the argument after -o, the second has to be -o for
        // the file to exist at the end.
        ASSERT_EQ(args.size(), 4u) << json(args).dump();
        EXPECT_EQ(args[2], output_file.lexically_normal().string());
        // `lexically_normal` keeps a trailing slash, so "/t/story/" and "/t/story" would differ as
        // text. The size check leaves the root folder "/" as it is.
        const auto folder = [](const fs::path& path) {
            std::string text = path.lexically_normal().string();
            while (text.size() > 1 && text.back() == '/') text.pop_back();
            return text;
        };
        EXPECT_EQ(folder(args[3]), folder(c.source(p)));
        std::string joined;
        for (const auto& e : errors) joined += e + "\n";
        // Each search starts where the previous match began, so the warnings must appear in the
        // order listed. Once one is not found, `at` stays at npos and the ones after it fail too.
        std::size_t at = 0;
        for (const auto& w : c.warnings) {
            at = joined.find(w, at);
            EXPECT_NE(at, std::string::npos) << w << "\n" << joined;
        }
        // Only a case that expects no warnings demands that there be no error lines; the others
        // accept further ones.
        if (c.warnings.empty()) EXPECT_TRUE(errors.empty()) << joined;
        EXPECT_TRUE(fs::exists(output_file));
    }
}

TEST(BuildE2E, StoryFormatCatalogueFromTheCorpus) {
    Project p;
    const std::string formats = std::string(TOLM_CORPUS_DIR) + "/storyformats";
    // Without the corpus's format files there is nothing to catalogue, so the test is skipped with
    // the reason and does not fail.
    if (auto why = tolm_test::missing_corpus(formats)) GTEST_SKIP() << *why;
    LspTestClient client(in_dir(p.dir));
    ASSERT_TRUE(client.request("initialize", initialize_params(p.root_uri())));

    auto refresh = client.request("tolm/formats/refresh", json{{"workspace_uri", ""}, {"storyformats_path", formats}});
    ASSERT_TRUE(refresh);
    EXPECT_EQ((*refresh)["result"]["success"], true) << refresh->dump();
    const auto count = (*refresh)["result"]["format_count"].get<std::uint64_t>();
    EXPECT_GE(count, 4u);

    // This request gives no formats path, so the list has to come from what the refresh gathered;
    // its size must equal the count reported there.
    auto list = client.request("tolm/formats/list", json{{"workspace_uri", ""}});
    ASSERT_TRUE(list);
    const json& entries = (*list)["result"]["formats"];
    ASSERT_EQ(entries.size(), count);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e["name"]);
    // The order is by plain string comparison, capitals before small letters, and equal names may
    // stand next to each other.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "SugarCube"), names.end());
}
