// Every SugarCube story of the test corpus indexed as the server indexes a
// folder, and published as the editor would receive it. The story format runs
// these stories, so every error left on one of them must be a real problem of
// the story: the table below lists each with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "support/corpus_files.hpp"

using namespace tolm_server::handlers::helpers;
using tolm_core::uri::Url;
namespace fs = std::filesystem;

namespace {

const fs::path kRoot = fs::path(TOLM_CORPUS_DIR) / "sugarcube";

// One story: a folder (every story file below it) or a list of files.
struct Story {
    // Relative to kRoot. index_story also makes this folder the root of the story's workspace, so
    // entries that share a folder still get separate workspaces.
    std::string folder;
    std::vector<std::string> files;  // relative to the folder; empty: all
};

std::vector<Story> stories() {
    // Each entry is indexed alone, with a workspace and registry of its own, so a passage or
    // widget of one story can't satisfy a link or call in another.
    std::vector<Story> out = {
        {"manonamora__SugarCube-Guide/Source Code", {}},
        {"AnotherRPGEnthusiast__Another-RPG-Engine/src", {}},
        {"ChapelR__custom-macros-for-sugarcube-2/demo", {}},
        {"cyrusfirheir__Port-Beryl/src", {}},
        {"digitalwarenkombinat__ghosthunt", {}},
        {"sawmac__miskatonic-revisited/src", {}},
    };
    // Five stories that share one file of widgets.
    for (const char* name : {"50ms-request", "connection-timeout", "docker-connection", "problem-dns-update",
                             "slow-website"}) {
        // Listing the files keeps the five stories apart although they lie in one folder:
        // "50ms-request" is indexed as 50ms-request.twee plus common.twee, without the other four.
        out.push_back({"jvns__twine-stories", {std::string(name) + ".twee", "common.twee"}});
    }
    // A collection of templates, one story per folder holding a StoryData.
    for (const char* folder :
         {"Chapbook/Reference Page", "SugarCube/Code Template/Character Creator/Source Code",
          "SugarCube/Code Template/Character Creator/2.36 Version", "SugarCube/Code Template/Settings/Source Code",
          "SugarCube/UI Templates/VN-lite RPG/Source Code", "SugarCube/UI Templates/Simple Book/Source Code",
          "SugarCube/UI Templates/Space-Tech-UI/Source Code", "SugarCube/UI Templates/Title Page/Source Code",
          "SugarCube/UI Templates/Title Page/2.36 Version", "SugarCube/UI Templates/One Page/Source Code",
          "SugarCube/UI Templates/Minimalist (WIP)", "SugarCube/Unofficial Templates"}) {
        // The prefix is made a std::string first because two C strings can't be joined with +. It
        // ends in a slash, so the folder follows directly.
        out.push_back({std::string("manonamora__Twine-Template/") + folder, {}});
    }
    return out;
}

// Binary mode keeps line endings as they are on disk, so the parser sees the same offsets on every
// platform. A file that can't be opened gives an empty string, not an error.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// One published format error, reduced to what the final comparison and the printed report need.
struct Finding {
    std::string file;  // relative to the corpus's sugarcube folder
    // Counted from 1, as in kExpected; the published range counts from 0, so index_story adds one.
    std::uint32_t line = 0;
    // Without the "format:" prefix, unlike the keys of Outcome::counts.
    std::string code;
    std::string message;
};

// One instance is handed to every index_story call, so errors and counts add up over the whole
// corpus.
struct Outcome {
    std::vector<Finding> format_errors;  // "sc-js", "sc-parse", "sc-unclosed"
    // Keyed by the full published code, "format:" prefix included, and filled for every finding,
    // not only for the format errors.
    std::map<std::string, std::size_t> counts;
};

// Parses the story's files in the server's indexing order, rebuilds the
// graph and builds every document's published list.
void index_story(const Story& story, Outcome& outcome) {
    const fs::path folder = kRoot / story.folder;
    std::vector<indexing::IndexedFile> files;
    if (story.files.empty()) {
        for (const fs::path& path : indexing::discover_files(folder, {})) {
            // The last field marks scripts by their extension. The listed files of the other
            // branch all end in .twee, so they pass false.
            files.push_back({path, Url::from_file_path(path.string()), read(path), path.extension() == ".js"});
        }
    } else {
        for (const auto& name : story.files) {
            const fs::path path = folder / name;
            files.push_back({path, Url::from_file_path(path.string()), read(path), false});
        }
    }
    // Parsing order matters because all files go through one registry, where what an earlier file
    // defines can change how a later one is read.
    indexing::sort_for_parsing(files);

    tolm_core::workspace::Workspace workspace(*Url::from_file_path(folder.string()));
    // A new registry for each story keeps the definitions of the previous one from leaking into
    // it.
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    diagnostics::OpenDocumentsMap texts;
    diagnostics::FormatDiagnosticsMap format_diagnostics;
    std::map<std::string, fs::path> paths;
    // Set before resolve_format() is asked below, so the graph and the diagnostics use SugarCube
    // even for a folder whose files don't name a format.
    workspace.config.format = "sugarcube";
    for (auto& file : files) {
        const std::string key = file.uri->as_str();
        auto [document, result] = parsing::parse_with_format_plugin(
            registry, *file.uri, *file.text, tolm_core::passage::StoryFormat::SugarCube, 0);
        // Needs both the document and its text, so it has to run before the two are moved away
        // below.
        parsing::extract_and_set_metadata(workspace, document, *file.text);
        workspace.insert_document(std::move(document));
        // Groups, text and path are stored under the same URI string, which lets the published
        // lists be matched to them later.
        format_diagnostics[key] = std::move(result.diagnostic_groups);
        texts[key] = std::move(*file.text);
        paths[key] = file.path;
    }
    // Built only after the last document is inserted, since a link may point to a passage in a
    // later file, and before the analysis, which takes the workspace with this graph.
    workspace.graph = graph::rebuild_graph(workspace, registry, workspace.resolve_format());
    const auto analysis = diagnostics::analyze_with_format_vars(workspace, registry, texts);
    // The two characters are SugarCube's variable sigils: $ for story variables and _ for
    // temporary ones.
    for (const auto& [uri, list] :
         diagnostics::build_all_diagnostics(analysis, {'$', '_'}, format_diagnostics, texts, workspace,
                                            workspace.config, registry.get(workspace.resolve_format()))) {
        for (const auto& d : list) {
            ++outcome.counts[d.code];
            // Setting the variable to any value, even an empty one, prints every finding and not
            // just the format errors.
            if (std::getenv("TOLM_CORPUS_VERBOSE")) {
                std::cout << "  " << fs::relative(paths[uri], kRoot).string() << ":" << d.range.start.line + 1 << " "
                          << d.code << " " << d.message << "\n";
            }
            // Only these three codes are held against kExpected. Findings such as broken links are
            // counted but don't decide the test.
            if (d.code == "format:sc-js" || d.code == "format:sc-parse" || d.code == "format:sc-unclosed") {
                // substr(7) cuts the seven characters of "format:", so "format:sc-js" is stored as
                // "sc-js". A start line of 89 is stored as 90.
                outcome.format_errors.push_back({fs::relative(paths[uri], kRoot).string(), d.range.start.line + 1,
                                                 d.code.substr(7), d.message});
            }
        }
    }
}

// The findings that stay: each is a real problem of the story.
struct Expected {
    // Relative to kRoot and written exactly as fs::relative(...).string() gives it, since the
    // comparison is by plain string.
    const char* file;
    std::uint32_t line;
    const char* code;
    // For the reader only: the test doesn't compare or print it.
    const char* why;
};

// The comparison works both ways: an error without a row fails the test, and so does a row whose
// error is no longer reported. Two errors with the same file, line and code would need two rows.
const std::vector<Expected> kExpected = {
    {"AnotherRPGEnthusiast__Another-RPG-Engine/src/core/passages-core/Battle Grid.tw", 90, "sc-js",
     "«<<set <<set $subject.position = ...>>»: the doubled «<<set» is one tag whose code starts with «<<set»"},
    {"AnotherRPGEnthusiast__Another-RPG-Engine/src/core/passages-core/Targeting.tw", 238, "sc-js",
     "«<<if !_puppet.chi && && ...>>»: two && in a row"},
    {"AnotherRPGEnthusiast__Another-RPG-Engine/src/custom/passages-mods/custom end of battle.tw", 2, "sc-js",
     "«<<set inv() = $B.invBefore>>»: a function call cannot be assigned to"},
    {"AnotherRPGEnthusiast__Another-RPG-Engine/src/custom/passages-mods/loss of control effects.tw", 10, "sc-js",
     "«clone(subject().actions.find(function ...{...})»: the parenthesis of clone( is never closed"},
    {"manonamora__Twine-Template/SugarCube/Code Template/Character Creator/2.36 Version/"
     "Character Creator Template.twee",
     3850, "sc-js", "a multi-line <<set>> ends its last assignment with a comma: a syntax error"},
    {"manonamora__Twine-Template/SugarCube/Code Template/Character Creator/Source Code/Widget.tw", 975, "sc-js",
     "the same <<set>> with a trailing comma"},
    {"manonamora__Twine-Template/SugarCube/Code Template/Character Creator/Source Code/CC-Popups.tw", 421,
     "sc-parse",
     "«<<<replace ...>>» (three '<') is text to SugarCube, so its «<</replace>>» closes nothing: SugarCube reports "
     "that macro <</replace>> does not exist"},
};

TEST(SugarCubeCorpusDiagnostics, OnlyRealProblemsOfTheStoriesAreErrors) {
    if (auto why = tolm_test::missing_corpus(kRoot)) GTEST_SKIP() << *why;
    Outcome outcome;
    for (const Story& story : stories()) index_story(story, outcome);

    // Gives the printed report a stable order by file, line and code; the multisets below don't
    // depend on it.
    std::sort(outcome.format_errors.begin(), outcome.format_errors.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.file, a.line, a.code) < std::tie(b.file, b.line, b.code);
    });
    // The message takes no part in the comparison, so this printout is where to look when a row
    // has to be added or changed.
    for (const auto& f : outcome.format_errors) {
        std::cout << f.file << ":" << f.line << " " << f.code << " " << f.message << "\n";
    }
    // Information only, nothing is asserted. A code that never occurred prints as 0, because
    // operator[] creates the missing entry.
    for (const char* code : {"format:sc-js", "format:sc-parse", "format:sc-unclosed", "UnreachablePassage",
                             "DeadEndPassage", "BrokenLink", "EmptyPassage"}) {
        std::cout << code << ": " << outcome.counts[code] << "\n";
    }

    // Multisets rather than sets, so a second error of the same code on the same line isn't
    // swallowed.
    std::multiset<std::tuple<std::string, std::uint32_t, std::string>> found, expected;
    for (const auto& f : outcome.format_errors) found.emplace(f.file, f.line, f.code);
    for (const auto& e : kExpected) expected.emplace(e.file, e.line, e.code);
    EXPECT_EQ(found, expected);
}

}  // namespace
