// The configuration in force, built from the project file (or the defaults)
// and the editor's severity settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "server/handlers/helpers/project_config.hpp"

using namespace tolm_server::handlers::helpers::project_config;
using tolm_core::workspace::DiagnosticSeverity;

namespace {

constexpr LoadMessages kMessages{"test", "Failed: ", "Loaded", "Gone"};

ProjectFile text_file(std::string text) { return ProjectFile{ProjectFile::Kind::Text, std::move(text)}; }

}  // namespace

// Each way the project file can be found, after a file that set a format, a
// file limit and two severities, with the editor's answer over it.
TEST(ProjectConfig, WhatTheFileSaysUnderTheEditorsSettings) {
    const struct {
        const char* name;
        ProjectFile file;
        bool changed;
        std::optional<std::string> format;
        std::optional<std::size_t> max_files;
        std::map<std::string, DiagnosticSeverity> diagnostics;
    } cases[] = {
        // Gone: the defaults, with the editor's file limit from start-up.
        {"gone", ProjectFile{}, true, std::nullopt, 40, {{"BrokenLink", DiagnosticSeverity::Hint}}},
        // Present but not read, or not parsing: as it was.
        {"unreadable", ProjectFile{ProjectFile::Kind::Unreadable, ""}, false, "Harlowe", 7,
         {{"BrokenLink", DiagnosticSeverity::Hint}, {"UnreachablePassage", DiagnosticSeverity::Info}}},
        {"invalid", text_file(R"({"format": "Chapbook",)"), false, "Harlowe", 7,
         {{"BrokenLink", DiagnosticSeverity::Hint}, {"UnreachablePassage", DiagnosticSeverity::Info}}},
        // A new file replaces the whole of the old one.
        {"new", text_file(R"({"diagnostics": {"EmptyPassage": "Off"}})"), true, std::nullopt, std::nullopt,
         {{"BrokenLink", DiagnosticSeverity::Hint}, {"EmptyPassage", DiagnosticSeverity::Off}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tolm_server::state::ServerStateInner state;
        state.editor_max_files = 40;
        apply_project_file(state,
                           text_file(R"({"format": "Harlowe", "max_files": 7, "diagnostics":
                                         {"BrokenLink": "Error", "UnreachablePassage": "Info"}})"),
                           kMessages);
        // The editor sets broken links to hints and says nothing of the rest.
        state.pulled_severities = nlohmann::json::array({"hint", nullptr, nullptr});
        compose(state);
        EXPECT_EQ(state.workspace.config.diagnostics.at("BrokenLink"), DiagnosticSeverity::Hint);

        EXPECT_EQ(apply_project_file(state, c.file, kMessages), c.changed);
        EXPECT_EQ(state.workspace.config.format, c.format);
        EXPECT_EQ(state.workspace.config.max_files, c.max_files);
        EXPECT_EQ(state.workspace.config.diagnostics, c.diagnostics);

        // Taken back in the editor: what the file (or the defaults) says.
        state.pulled_severities = nlohmann::json::array({nullptr});
        compose(state);
        EXPECT_EQ(state.workspace.config, state.project_config);
    }
}

TEST(PulledSeverities, OnlyExactNamesChangeTheirKind) {
    tolm_core::workspace::TolmConfig config;
    config.diagnostics["UnusedVariable"] = DiagnosticSeverity::Hint;
    apply_pulled_severities(config, nlohmann::json::parse(
                                        R"(["warning", "Off", null, 3, "off", "error", "info", "hint", "x",
                                            "error", "off", "error"])"));
    const std::map<std::string, DiagnosticSeverity> expected = {
        {"BrokenLink", DiagnosticSeverity::Warning},   {"UnusedVariable", DiagnosticSeverity::Hint},
        {"RedundantWrite", DiagnosticSeverity::Off},   {"DuplicatePassageName", DiagnosticSeverity::Error},
        {"EmptyPassage", DiagnosticSeverity::Info},    {"DeadEndPassage", DiagnosticSeverity::Hint},
        {"ComplexPassage", DiagnosticSeverity::Error}, {"LargePassage", DiagnosticSeverity::Off},
    };
    EXPECT_EQ(config.diagnostics, expected);

    tolm_core::workspace::TolmConfig untouched;
    apply_pulled_severities(untouched, nlohmann::json::object({{"a", "off"}}));
    EXPECT_TRUE(untouched.diagnostics.empty());
}

// A project file that does not parse leaves the configuration as it was, and
// says why; an empty one gives the defaults.
TEST(ProjectConfig, AFileThatDoesNotParseKeepsThePreviousConfiguration) {
    tolm_server::state::ServerStateInner state;
    EXPECT_TRUE(apply_project_file(state, text_file(R"({"format": "harlowe", "max_files": 5})"), kMessages));
    EXPECT_EQ(state.workspace.config.format, "harlowe");
    const std::string failing = R"({"diagnostics": {"BrokenLink": "warning"}})";
    const auto parsed = tolm_core::workspace::parse_tolm_config(failing);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().rfind("Failed to parse tolm.json: ", 0), 0u) << parsed.error();
    EXPECT_FALSE(apply_project_file(state, text_file(failing), kMessages));
    EXPECT_EQ(state.workspace.config.max_files, 5u);
    EXPECT_TRUE(apply_project_file(state, text_file("{}"), kMessages));
    EXPECT_EQ(state.workspace.config, tolm_core::workspace::TolmConfig{});
}

// Editors on Windows may begin the file with a byte order mark: it is read
// past, as the editor shows the file.
TEST(ProjectConfig, AFileThatBeginsWithAByteOrderMarkIsRead) {
    char tmpl[] = "/tmp/tolm-config-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    std::filesystem::create_directories(root / ".vscode");
    std::ofstream(root / ".vscode" / "tolm.json", std::ios::binary) << "\xEF\xBB\xBF{\"format\": \"Harlowe\"}\n";
    const ProjectFile file = read_project_file(*tolm_core::uri::Url::from_file_path(root.string()));
    std::filesystem::remove_all(root);
    ASSERT_EQ(file.kind, ProjectFile::Kind::Text);
    EXPECT_EQ(file.text, "{\"format\": \"Harlowe\"}\n");
    tolm_server::state::ServerStateInner state;
    EXPECT_TRUE(apply_project_file(state, file, kMessages));
    EXPECT_EQ(state.workspace.config.format, "Harlowe");
}

// The author is told about each text of the project file once: reading the
// same text again tells nothing, another text (wrong or differently wrong)
// tells again, a sound one nothing, and a file that comes back after it was
// gone is judged afresh. An unreadable file changes nothing.
TEST(ProjectConfig, EachTextOfTheFileIsJudgedOnce) {
    const std::string broken = R"({"diagnostics": {"ComplexPassage": "off"}})";
    const std::string broken_message =
        R"(.vscode/tolm.json: diagnostics.ComplexPassage: "off" is not a severity; write "Error", "Warning", )"
        R"("Info", "Hint" or "Off" (this file spells them with a capital letter). None of its settings take effect )"
        "until it is mended; those in force stay as they were.";
    const std::string stray = R"({"format": "SugarCube", "fromat": 1, "diagnostics": {"complex-passage": "Off"}})";
    const std::string stray_message =
        ".vscode/tolm.json has keys that no setting reads: fromat, diagnostics.complex-passage (did you mean "
        "ComplexPassage?); they do nothing.";
    const std::string syntax = R"({"format": "SugarCube",)";
    const struct {
        ProjectFile file;
        std::optional<std::string> notice;
    } steps[] = {
        {text_file(broken), broken_message},
        {text_file(broken), std::nullopt},
        {ProjectFile{ProjectFile::Kind::Unreadable, ""}, std::nullopt},
        {text_file(broken), std::nullopt},
        {text_file(syntax),
         ".vscode/tolm.json: line 1, column 24: this is not valid JSON (unexpected end of input; expected string "
         "literal). None of its settings take effect until it is mended; those in force stay as they were."},
        {text_file(stray), stray_message},
        {text_file(stray), std::nullopt},
        {text_file(R"({"format": "SugarCube"})"), std::nullopt},
        {text_file(broken), broken_message},
        {ProjectFile{}, std::nullopt},
        {text_file(broken), broken_message},
    };
    tolm_server::state::ServerStateInner state;
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(step++);
        apply_project_file(state, s.file, kMessages);
        EXPECT_EQ(std::exchange(state.project_file_notice, std::nullopt), s.notice);
    }
    // Many stray keys are named in part.
    std::string many = "{";
    for (int i = 0; i < 12; ++i) many += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": 1";
    const auto notice = notice_about(tolm_core::workspace::read_tolm_config(many + "}"));
    EXPECT_EQ(notice, ".vscode/tolm.json has keys that no setting reads: k0, k1, k2, k3, k4, k5, k6, k7, k8, k9 and 2 "
                      "more; they do nothing.");
    // A format name the server does not know does nothing either.
    EXPECT_EQ(notice_about(tolm_core::workspace::read_tolm_config(R"({"format": "SugarCub", "fromat": 1})")),
              ".vscode/tolm.json: format: \"SugarCub\" names no story format; write \"SugarCube\", \"Harlowe\", "
              "\"Chapbook\", \"Snowman\" or \"Core\". The story is read as its StoryData says. .vscode/tolm.json has "
              "keys that no setting reads: fromat; they do nothing.");
    EXPECT_EQ(notice_about(tolm_core::workspace::read_tolm_config(R"({"format": "harlowe"})")), std::nullopt);
    // Long names and keys are quoted cut short.
    const std::string long_text(1000, 'x');
    EXPECT_EQ(notice_about(tolm_core::workspace::read_tolm_config(R"({"format": ")" + long_text + R"(", ")" +
                                                                  long_text + R"(": 1, "a )" + long_text + R"(": 2})")),
              ".vscode/tolm.json: format: \"" + long_text.substr(0, 40) +
                  "\u2026\" names no story format; write \"SugarCube\", \"Harlowe\", \"Chapbook\", \"Snowman\" or "
                  "\"Core\". The story is read as its StoryData says. .vscode/tolm.json has keys that no setting "
                  "reads: " + long_text.substr(0, 40) + "\u2026, \"a " + long_text.substr(0, 38) +
                  "\u2026\"; they do nothing.");
}

// At start the configuration in force is the defaults with the file limit
// the editor named: a project file with a mistake leaves it so, and a sound
// one decides the limit itself.
TEST(ProjectConfig, AFileWithAMistakeAtStartLeavesTheEditorsFileLimit) {
    tolm_server::state::ServerStateInner state;
    state.editor_max_files = 500;
    begin_session(state);
    EXPECT_EQ(state.workspace.config.max_files, 500u);
    EXPECT_FALSE(apply_project_file(state, text_file(R"({"max_files": "10"})"), kMessages));
    EXPECT_EQ(state.workspace.config.max_files, 500u);
    EXPECT_TRUE(apply_project_file(state, text_file("{}"), kMessages));
    EXPECT_EQ(state.workspace.config.max_files, std::nullopt);
}
