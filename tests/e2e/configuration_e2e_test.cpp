// The configuration in force over the real binary: the editor's severity
// settings over the project file `.vscode/tolm.json` over the defaults. A
// setting the user takes back, or a project file that is deleted, leaves
// what a fresh server shows; a project file that does not parse leaves the
// configuration as it was.
#include <gtest/gtest.h>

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
