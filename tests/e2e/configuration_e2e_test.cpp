// The configuration in force over the real binary: the editor's severity
// settings over the project file `.vscode/tolm.json` over the defaults. A
// setting the user takes back, or a project file that is deleted, leaves
// what a fresh server shows; a project file that does not parse leaves the
// configuration as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <string_view>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

using namespace std::literals;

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

// The editor's severity settings are first asked for on its first
// "workspace/didChangeConfiguration", not at start.
TEST(ConfigurationE2E, TheEditorsSettingsAreFirstAskedForOnItsFirstChange) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/main.tw", "::Start\n[[Nowhere]]\n");
    std::atomic<int> asked{0};
    LspTestClient::Options options = in_dir(dir);
    options.observer = [&asked](const json& message, auto) {
        if (message.value("method", "") == "workspace/configuration") ++asked;
    };
    LspTestClient client(options);
    ASSERT_TRUE(client.request("initialize", initialize_params(uri_of(root))));
    client.notify("initialized");
    ASSERT_TRUE(client.request("tolm/clientReady"));
    ASSERT_TRUE(client.wait_for(
        [](const json& m) { return m.value("method", "") == "window/logMessage" && m["params"]["message"] == kIndexingComplete; },
        std::chrono::seconds(20)));
    ASSERT_TRUE(client.request("tolm/generateIfid", json{{"workspace_uri", ""}}));
    EXPECT_EQ(asked.load(), 0);
    client.notify("workspace/didChangeConfiguration", json{{"settings", json::object()}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (asked.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(asked.load(), 1);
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
// are named, whatever they hold, and the rest of the file is in force; a
// sound file tells nothing.
TEST(ConfigurationE2E, AProjectFileWithAMistakeIsShownAtStart) {
    const struct {
        const char* name;
        std::string project;
        std::vector<std::string> messages;
        const char* format;
    } cases[] = {
        {"broken", kBrokenProject, {kBrokenMessage}, "Core"},
        {"stray keys", kStrayProject, {kStrayMessage}, "SugarCube"},
        // A key of "diagnostics" that is no kind is passed over whatever it
        // holds; the kinds beside it are read.
        {"stray kinds",
         R"({"format": "Harlowe", "diagnostics": {"complex-passage": "off", "dead-end": {"x": [1]}, "Nope": 3, )"
         R"("BrokenLink": "Hint"}})",
         {".vscode/tolm.json has keys that no setting reads: diagnostics.complex-passage (did you mean "
          "ComplexPassage?), diagnostics.dead-end, diagnostics.Nope; they do nothing."},
         "Harlowe"},
        // However deep the value of a key that no setting reads nests.
        {"stray key nested deep",
         R"({"notes": )" + std::string(5000, '[') + R"({"a": 1})" + std::string(5000, ']') +
             R"(, "format": "SugarCube"})",
         {".vscode/tolm.json has keys that no setting reads: notes; they do nothing."},
         "SugarCube"},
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

namespace {

const std::string kStays = " None of its settings take effect until it is mended; those in force stay as they were.";

std::string not_one_object(const std::string& holds) {
    return ".vscode/tolm.json: the file holds " + holds +
           R"(, and it must hold one JSON object of settings, such as {"format": "SugarCube"}.)" + kStays;
}

}  // namespace

// What a project file holds beyond one sound object of settings is
// refused at start with a word on why: another value at the top (a list
// would be read by position), a kind set twice, text after the object.
// A count is read however JSON writes a whole number, and values are
// quoted as the file writes them.
TEST(ConfigurationE2E, AProjectFileIsOneObjectReadWhole) {
    const struct {
        const char* name;
        std::string project;
        std::string message;  // none: the file is in force
    } cases[] = {
        {"list", R"([null, "/sf"])", not_one_object("a list")},
        {"empty list", "[]", not_one_object("a list")},
        {"list of an object", R"([{"format": "SugarCube"}])", not_one_object("a list")},
        {"string", R"("SugarCube")", not_one_object(R"("SugarCube")")},
        {"kind twice",
         R"({"format": "SugarCube", "diagnostics": {"BrokenLink": "Off", "DeadEndPassage": "Off", "BrokenLink": "Error"}})",
         ".vscode/tolm.json: diagnostics.BrokenLink is written twice; keep one of them." + kStays},
        {"second object", R"({"format": "SugarCube"} {"format": "Harlowe"})",
         ".vscode/tolm.json: line 1, column 25: this is not valid JSON (unexpected '{'; expected end of input)." +
             kStays},
        {"NUL and a second object", std::string("{\"format\": \"SugarCube\"}\n\0{\"format\": 1}"sv),
         ".vscode/tolm.json: line 2, column 1: this is not valid JSON (unexpected NUL character; expected end of "
         "input)." + kStays},
        {"NUL at the end", std::string("{\"format\": \"SugarCube\"}\0"sv),
         ".vscode/tolm.json: line 1, column 24: this is not valid JSON (unexpected NUL character; expected end of "
         "input)." + kStays},
        {"fraction", R"({"format": "SugarCube", "max_files": 2.50})",
         ".vscode/tolm.json: max_files: 2.50 is not a count; write a whole number of 0 or more, such as 5000, or "
         "null." + kStays},
        {"negative", R"({"format": "SugarCube", "max_files": -2e0})",
         ".vscode/tolm.json: max_files: -2e0 is not a count; write a whole number of 0 or more, such as 5000, or "
         "null." + kStays},
        {"exponent", R"({"format": "SugarCube", "max_files": 5e3, "max_file_bytes": 1.5e6})", ""},
        {"point", R"({"format": "SugarCube", "max_files": 5000.0})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string root = dir.path + "/story";
        write_file(root + "/main.tw", kFormatlessStory);
        write_file(root + "/.vscode/tolm.json", c.project);
        SyncServer server(dir, root);
        EXPECT_EQ(shown(server), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // A refused file sets nothing: no format, no story formats folder.
        EXPECT_EQ(server.params_of("tolm/formatDetected").back()["format"], c.message.empty() ? "SugarCube" : "Core");
        auto list = server.client.request("tolm/formats/list", json{{"workspace_uri", uri_of(root)}});
        ASSERT_TRUE(list);
        EXPECT_EQ((*list)["result"]["configured_path"], nullptr);
    }
}

// A count written as `2e0` limits the files as `2` does.
TEST(ConfigurationE2E, ACountWrittenWithAnExponentLimitsTheFiles) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/.vscode/tolm.json", R"({"max_files": 2e0})");
    for (const char* name : {"a", "b", "c"}) write_file(root + "/" + name + ".tw", std::string("::") + name + "\nx\n");
    SyncServer server(dir, root);
    EXPECT_EQ(server.params_of("tolm/indexProgress").back(), (json{{"total_files", 2}, {"parsed_files", 2}}));
    EXPECT_FALSE(log_lines(server, "Workspace has 3 files, exceeding the max_files limit of 2.").empty());
}

// A file that is refused while the server runs leaves the settings in
// force as they were: a list does not set the story formats folder by
// position, nor does an empty one put back the defaults; a kind written
// twice and text after the object keep the file from counting too.
TEST(ConfigurationE2E, ARefusedProjectFileLeavesTheSettingsInForce) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string main_uri = uri_of(root + "/main.tw");
    const std::string project = root + "/.vscode/tolm.json";
    write_file(root + "/main.tw", kFormatlessStory + "::Attic\ny\n");
    write_file(project, R"({"format": "SugarCube", "storyformats_path": "/formats", "diagnostics": {"UnreachablePassage": "Off"}})");
    SyncServer server(dir, root);
    const auto in_force = [&] {
        auto list = server.client.request("tolm/formats/list", json{{"workspace_uri", uri_of(root)}});
        EXPECT_TRUE(list);
        EXPECT_EQ((*list)["result"]["configured_path"], "/formats");
        EXPECT_EQ(server.params_of("tolm/formatDetected").back()["format"], "SugarCube");
        EXPECT_TRUE(with_code(server.last(main_uri), "UnreachablePassage").empty()) << server.last(main_uri);
    };
    in_force();
    const std::string texts[] = {
        R"([null, "/sf"])",
        "[]",
        R"({"format": "Harlowe", "diagnostics": {"UnreachablePassage": "Off", "UnreachablePassage": "Error"}})",
        std::string("{\"format\": \"Harlowe\"}\0{}"sv),
    };
    std::size_t told = 0;
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        write_file(project, text);
        change_settings(server, json::array());
        server.settle();
        auto reply = server.client.request("tolm/reindexWorkspace", json{{"workspace_uri", uri_of(root)}});
        ASSERT_TRUE(reply);
        server.settle();
        EXPECT_EQ(shown(server).size(), ++told);
        in_force();
    }
}

// A long value is quoted cut short: a format name of a megabyte makes a
// warning of a line, and so does a key of a megabyte that no setting reads.
TEST(ConfigurationE2E, LongValuesAreQuotedCutShort) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/main.tw", kFormatlessStory);
    const std::string huge(1 << 20, 'x');
    write_file(root + "/.vscode/tolm.json",
               R"({"format": ")" + huge + R"(", ")" + huge + R"(": 1, "max_files": ")" + huge + R"("})");
    SyncServer server(dir, root);
    const std::string cut = std::string(40, 'x') + "\u2026";
    EXPECT_EQ(shown(server), std::vector<std::string>{".vscode/tolm.json: max_files: \"" + cut +
                                                      "\" is not a count; write a whole number of 0 or more, such as "
                                                      "5000, or null." + kStays});
    write_file(root + "/.vscode/tolm.json", R"({"format": ")" + huge + R"(", ")" + huge + R"(": 1})");
    change_settings(server, json::array());
    server.settle();
    ASSERT_EQ(shown(server).size(), 2u);
    EXPECT_EQ(shown(server)[1], ".vscode/tolm.json: format: \"" + cut +
                                    "\" names no story format; write \"SugarCube\", \"Harlowe\", \"Chapbook\", "
                                    "\"Snowman\" or \"Core\". The story is read as its StoryData says. "
                                    ".vscode/tolm.json has keys that no setting reads: " + cut + "; they do nothing.");
    // The log line of the refused file is cut short as well.
    const std::string log = read_file(dir.path + "/tolm-server.log");
    EXPECT_LT(log.size(), 100000u);
    EXPECT_NE(log.find("Failed to load tolm.json: Failed to parse tolm.json: invalid type: string \"" + cut +
                       "\", expected usize"),
              std::string::npos);
}
