// The configuration in force over the real binary: the editor's severity
// settings over the project file `.vscode/tolm.json` over the defaults. A
// setting the user takes back, or a project file that is deleted, leaves
// what a fresh server shows; a project file that does not parse leaves the
// configuration as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

// Answers "workspace/configuration" with `answer` from now on, and tells the
// server that the settings changed.
void change_settings(SyncServer& server, json answer) {
    server.client.set_request_handler([answer](const json& request) -> json {
        if (request["method"] == "workspace/configuration") return answer;
        return nullptr;
    });
    server.client.notify("workspace/didChangeConfiguration", json{{"settings", json::object()}});
}

// The severity of the one diagnostic of `code` in `list`; 0 when there is not exactly one.
int severity_of(const json& list, const std::string& code) {
    const auto found = with_code(list, code);
    return found.size() == 1 ? found[0]["severity"].get<int>() : 0;
}

}  // namespace

// The editor's setting makes Attic's unreachability an error; taken back
// (every section answers null), it is what the project file says, or a
// warning without one, as on a fresh start.
TEST(ConfigurationE2E, ASettingTakenBackGivesBackTheProjectsSeverity) {
    const struct {
        const char* project;
        int taken_back;
    } cases[] = {
        {nullptr, 2},
        {R"({"diagnostics": {"UnreachablePassage": "Info", "BrokenLink": "Hint"}})", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project ? c.project : "no project file");
        TempDir dir;
        const std::string root = dir.path + "/story";
        const std::string main_uri = uri_of(root + "/main.tw");
        write_file(root + "/main.tw",
                   "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\"}\n"
                   "::Start\n[[Hall]] [[Gone]]\n::Hall\nx\n::Attic\ny\n");
        if (c.project) write_file(root + "/.vscode/tolm.json", c.project);
        SyncServer server(dir, root);
        const auto unreachable = [&] { return severity_of(server.last(main_uri), "UnreachablePassage"); };
        ASSERT_EQ(unreachable(), c.taken_back) << server.last(main_uri);
        const int broken = severity_of(server.last(main_uri), "BrokenLink");

        change_settings(server, json::array({"warning", "error"}));
        EXPECT_TRUE(server.settle_until([&] { return unreachable() == 1; })) << server.last(main_uri);
        EXPECT_EQ(severity_of(server.last(main_uri), "BrokenLink"), 2);

        json nothing = json::array();
        for (int i = 0; i < 11; ++i) nothing.push_back(nullptr);
        change_settings(server, nothing);
        EXPECT_TRUE(server.settle_until([&] { return unreachable() == c.taken_back; })) << server.last(main_uri);
        EXPECT_EQ(severity_of(server.last(main_uri), "BrokenLink"), broken);
        expect_fresh_diagnostics(server, root);
    }
}

// The project file names the format of a story whose StoryData names none.
// A file that does not parse leaves the configuration in force; a file that
// is gone gives back the defaults, whether the editor says the settings
// changed or the folder is read again; a file written again counts again.
TEST(ConfigurationE2E, ADeletedProjectFileGivesBackTheDefaults) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string main_uri = uri_of(root + "/main.tw");
    const std::string project = root + "/.vscode/tolm.json";
    write_file(root + "/main.tw",
               "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"}\n"
               "::Start\n<<link \"Go\" \"Hall\">><</link>>\n::Hall\nx\n");
    write_file(project, R"({"format": "SugarCube"})");
    SyncServer server(dir, root);
    const auto announced = [&] { return server.params_of("tolm/formatDetected").back()["format"]; };
    const auto hall_unreachable = [&] { return with_code(server.last(main_uri), "UnreachablePassage").size(); };
    ASSERT_EQ(announced(), "SugarCube");
    ASSERT_EQ(hall_unreachable(), 0u) << server.last(main_uri);

    write_file(project, R"({"format": "SugarCube",)");
    change_settings(server, json::array());
    server.settle();
    EXPECT_EQ(announced(), "SugarCube");
    EXPECT_EQ(hall_unreachable(), 0u) << server.last(main_uri);

    std::filesystem::remove(project);
    change_settings(server, json::array());
    server.settle();
    EXPECT_NE(announced(), "SugarCube");
    EXPECT_EQ(hall_unreachable(), 1u) << server.last(main_uri);
    expect_fresh_diagnostics(server, root);

    const auto reindex = [&] {
        auto reply = server.client.request("tolm/reindexWorkspace", json{{"workspace_uri", uri_of(root)}});
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"]["success"], true);
        server.settle();
    };
    write_file(project, R"({"format": "SugarCube"})");
    reindex();
    EXPECT_EQ(announced(), "SugarCube");
    EXPECT_EQ(hall_unreachable(), 0u) << server.last(main_uri);
    expect_fresh_diagnostics(server, root);

    std::filesystem::remove(project);
    reindex();
    EXPECT_NE(announced(), "SugarCube");
    EXPECT_EQ(hall_unreachable(), 1u) << server.last(main_uri);
    expect_fresh_diagnostics(server, root);
}

namespace {

const std::string kBrokenProject = R"({"format": "SugarCube", "diagnostics": {"ComplexPassage": "off"}})";
const std::string kBrokenMessage =
    R"(.vscode/tolm.json: diagnostics.ComplexPassage: "off" is not a severity; write "Error", "Warning", "Info", )"
    R"("Hint" or "Off" (this file spells them with a capital letter). None of its settings take effect until it is )"
    "mended; those in force stay as they were.";
const std::string kStrayProject = R"({"format": "SugarCube", "diagnostics": {"complex-passage": "Off"}, "fromat": 1})";
const std::string kStrayMessage =
    ".vscode/tolm.json has keys that no setting reads: diagnostics.complex-passage (did you mean ComplexPassage?), "
    "fromat; they do nothing.";

// A story whose StoryData names no format: the project file names it, so
// the format announced shows whether the file is in force.
const std::string kFormatlessStory =
    "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"}\n"
    "::Start\n<<link \"Go\" \"Hall\">><</link>>\n::Hall\nx\n";

// The messages the editor was asked to show, each checked to be a warning.
std::vector<std::string> shown(const IndexedServer& server) {
    std::vector<std::string> out;
    for (const auto& p : server.params_of("window/showMessage")) {
        EXPECT_EQ(p["type"], 2) << p;
        out.push_back(p["message"]);
    }
    return out;
}

}  // namespace

// The project file as the server finds it at start: a file with a mistake
// is dropped whole and the editor shows why, once, after "initialized"
// (never before the answer to "initialize"); keys that no setting reads
// are named, and the rest of the file is in force; a sound file tells
// nothing.
TEST(ConfigurationE2E, AProjectFileWithAMistakeIsShownAtStart) {
    const struct {
        const char* name;
        std::string project;
        std::vector<std::string> messages;
        const char* format;
    } cases[] = {
        {"broken", kBrokenProject, {kBrokenMessage}, "Core"},
        {"stray keys", kStrayProject, {kStrayMessage}, "SugarCube"},
        {"empty",
         "",
         {".vscode/tolm.json: the file is empty; write {} for the default settings. None of its settings take "
          "effect until it is mended; those in force stay as they were."},
         "Core"},
        {"sound", R"({"format": "SugarCube", "diagnostics": {"ComplexPassage": "Off"}})", {}, "SugarCube"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string root = dir.path + "/story";
        write_file(root + "/main.tw", kFormatlessStory);
        write_file(root + "/.vscode/tolm.json", c.project);
        SyncServer server(dir, root);
        EXPECT_EQ(shown(server), c.messages);
        EXPECT_EQ(server.params_of("tolm/formatDetected").back()["format"], c.format);
        // Sent once "initialized" is handled: after its first log message.
        const auto trail = server.trail();
        const auto waiting = std::find(trail.begin(), trail.end(),
                                       "log: Tolm Language Server initialized — waiting for clientReady…");
        const auto message = std::find(trail.begin(), trail.end(), "window/showMessage");
        EXPECT_TRUE(waiting != trail.end());
        if (message != trail.end()) {
            EXPECT_LT(waiting - trail.begin(), message - trail.begin());
        }
    }
}

// The file changed while the server runs is read again on a configuration
// change and on re-indexing; each of its texts is told about once, however
// often it is read. The editor's file watchers cover story files only: an
// event for the project file changes nothing, and says nothing, until the
// file is read again.
TEST(ConfigurationE2E, AProjectFileChangedWhileTheServerRunsIsToldAboutOncePerText) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string project = root + "/.vscode/tolm.json";
    write_file(root + "/main.tw", kFormatlessStory);
    write_file(project, R"({"format": "SugarCube"})");
    SyncServer server(dir, root);
    const auto announced = [&] { return server.params_of("tolm/formatDetected").back()["format"]; };
    const auto reindex = [&] {
        auto reply = server.client.request("tolm/reindexWorkspace", json{{"workspace_uri", uri_of(root)}});
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"]["success"], true);
        server.settle();
    };
    const auto settings_changed = [&] {
        change_settings(server, json::array());
        server.settle();
    };
    const auto watched = [&] {
        server.watched(uri_of(project), 2);
        server.settle();
    };
    std::vector<std::string> expected;
    ASSERT_EQ(shown(server), expected);

    // Broken, as the editor says the settings changed: the previous file stays in force.
    write_file(project, kBrokenProject + " ");
    settings_changed();
    expected.push_back(kBrokenMessage);
    EXPECT_EQ(shown(server), expected);
    EXPECT_EQ(announced(), "SugarCube");
    // The same text read again, both ways: nothing new.
    settings_changed();
    reindex();
    EXPECT_EQ(shown(server), expected);
    EXPECT_EQ(announced(), "SugarCube");

    // Wrong another way, found by re-indexing.
    write_file(project, R"({"format": "Harlowe",)");
    reindex();
    expected.push_back(
        ".vscode/tolm.json: line 1, column 22: this is not valid JSON (unexpected end of input; expected string "
        "literal). None of its settings take effect until it is mended; those in force stay as they were.");
    EXPECT_EQ(shown(server), expected);
    EXPECT_EQ(announced(), "SugarCube");

    // Stray keys: named once, and the rest of the file is in force.
    write_file(project, kStrayProject);
    watched();
    EXPECT_EQ(shown(server), expected);
    reindex();
    expected.push_back(kStrayMessage);
    EXPECT_EQ(shown(server), expected);
    settings_changed();
    EXPECT_EQ(shown(server), expected);

    // Mended: nothing to say, and the file is in force.
    write_file(project, R"({"format": "Harlowe"})");
    watched();
    EXPECT_EQ(announced(), "SugarCube");
    settings_changed();
    EXPECT_EQ(announced(), "Harlowe");
    reindex();
    EXPECT_EQ(shown(server), expected);
    expect_fresh_diagnostics(server, root);

    // The first mistake again is a change of the file: told again.
    write_file(project, kBrokenProject + " ");
    reindex();
    expected.push_back(kBrokenMessage);
    EXPECT_EQ(shown(server), expected);
    EXPECT_EQ(announced(), "Harlowe");
}
