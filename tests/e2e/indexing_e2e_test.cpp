// Workspace indexing over the real binary: the notifications of a run, the
// published diagnostics with their exact messages and UTF-16 ranges, the
// project configuration, the file limit, folders without story files, roots
// that are no local folder, and re-indexing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "e2e_support.hpp"
#include "support/corpus_files.hpp"

using namespace tolm_test;

namespace {

json diagnostic(const std::string& code, int severity, const std::string& message, const json& r) {
    return json{{"code", code}, {"message", message}, {"range", r}, {"severity", severity}, {"source", "tolm"}};
}

const std::string kStoryData = "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"start\":\"Start\"}\n\n";

}  // namespace

TEST(IndexingE2E, NotificationsInOrderAndStructuralDiagnostics) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/main.tw",
               kStoryData +
                   "::Start\nGo to [[Hall]] or [[Nowhere]].\n\n"
                   "::Hall\nA quiet hall.\n\n"
                   "::Empty\n\n"
                   "::Orphan\n[[Start]]\n\n"
                   "::Bad|Name\n[[Start]]\n");
    write_file(root + "/more/dup.twee", "::Hall\nAgain.\n");
    IndexedServer server(dir, uri_of(root));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);

    const auto trail = server.trail();
    const std::vector<std::string> expected_head = {
        "log: Tolm Language Server initialized — waiting for clientReady…",
        "log: Indexing 2 Twee files…",
        "tolm/indexProgress",
        "log: Pass 1: Scanning for StoryData…",
        "log: Pass 1 complete: format = Core",
        "log: Pass 2: Parsing files…",
        "tolm/indexProgress",
    };
    ASSERT_GE(trail.size(), expected_head.size());
    EXPECT_EQ(std::vector<std::string>(trail.begin(), trail.begin() + expected_head.size()), expected_head);
    EXPECT_EQ(server.params_of("tolm/indexProgress"),
              (std::vector<json>{{{"total_files", 2}, {"parsed_files", 0}}, {{"total_files", 2}, {"parsed_files", 2}}}));
    // Publication, then the format, then the closing message.
    const std::vector<std::string> tail(trail.end() - 4, trail.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"textDocument/publishDiagnostics", "textDocument/publishDiagnostics",
                                              "tolm/formatDetected", "log: Workspace indexing complete"}));
    auto detected = server.params_of("tolm/formatDetected").at(0);
    EXPECT_EQ(detected["format"], "Core");
    EXPECT_EQ(detected["workspace_uri"], uri_of(root));
    EXPECT_EQ(detected["document_uris"].size(), 2u);

    const auto all = server.diagnostics();
    const json& main = all.at(uri_of(root + "/main.tw"));
    const std::string main_uri = uri_of(root + "/main.tw");
    json broken = diagnostic("BrokenLink", 2, "Link target 'Nowhere' not found in workspace", range(3, 2, 3, 7));
    broken["relatedInformation"] = json::array(
        {{{"location", {{"uri", main_uri}, {"range", range(4, 18, 4, 29)}}}, {"message", "Link to 'Nowhere'"}}});
    EXPECT_EQ(with_code(main, "BrokenLink"), std::vector<json>{broken});

    auto unreachable = with_code(main, "UnreachablePassage");
    ASSERT_EQ(unreachable.size(), 3u) << main.dump();
    json orphan = diagnostic("UnreachablePassage", 2, "Passage 'Orphan' is unreachable from start passage 'Start'",
                             range(11, 2, 11, 8));
    orphan["relatedInformation"] = json::array(
        {{{"location", {{"uri", main_uri}, {"range", range(11, 0, 11, 8)}}}, {"message", "Definition of 'Orphan'"}}});
    EXPECT_NE(std::find(unreachable.begin(), unreachable.end(), orphan), unreachable.end()) << main.dump();

    EXPECT_EQ(with_code(main, "EmptyPassage"),
              std::vector<json>{diagnostic("EmptyPassage", 4, "Passage 'Empty' has no content", range(9, 2, 9, 7))});
    EXPECT_EQ(with_code(main, "InvalidPassageName"),
              std::vector<json>{diagnostic("InvalidPassageName", 2,
                                           "Passage name 'Bad|Name' contains pipe (|) that may cause linking issues",
                                           range(14, 2, 14, 10))});
    auto dead = with_code(main, "DeadEndPassage");
    ASSERT_FALSE(dead.empty());
    EXPECT_EQ(dead[0], diagnostic("DeadEndPassage", 3, "Passage 'Hall' has no outgoing links (dead end)",
                                  range(6, 2, 6, 6)));

    // The duplicate goes to the file of the first definition, with both definitions.
    const std::string dup_uri = uri_of(root + "/more/dup.twee");
    json duplicate =
        diagnostic("DuplicatePassageName", 1, "Passage name 'Hall' is used 2 times; passage names should be unique",
                   range(6, 2, 6, 6));
    duplicate["relatedInformation"] = json::array(
        {{{"location", {{"uri", main_uri}, {"range", range(6, 0, 6, 6)}}}, {"message", "Definition of 'Hall'"}},
         {{"location", {{"uri", dup_uri}, {"range", range(0, 0, 0, 6)}}}, {"message", "Definition of 'Hall'"}}});
    auto duplicates = with_code(all.at(dup_uri), "DuplicatePassageName");
    auto in_main = with_code(main, "DuplicatePassageName");
    duplicates.insert(duplicates.end(), in_main.begin(), in_main.end());
    EXPECT_EQ(duplicates, std::vector<json>{duplicate});
    // The other file's own Hall is a dead end at its own header line.
    auto dup_dead = with_code(all.at(dup_uri), "DeadEndPassage");
    ASSERT_EQ(dup_dead.size(), 1u) << all.at(dup_uri).dump();
    EXPECT_EQ(dup_dead[0]["range"], range(0, 2, 0, 6));
}

TEST(IndexingE2E, NonAsciiNamesAndCrlfLines) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    // ☕ is one UTF-16 unit, 😀 and 🏰 two each.
    write_file(root + "/unicode.tw", kStoryData +
                                         "::Start\nVoir [[Café ☕]] puis [[Château 🏰]]\n"
                                         "::Café ☕\n[[😀 Smile]]\n"
                                         "::😀 Smile\nfin\n");
    write_file(root + "/crlf.tw", "::Side\r\nNo way out\r\n");
    IndexedServer server(dir, uri_of(root));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    const auto all = server.diagnostics();
    const std::string uni = uri_of(root + "/unicode.tw");

    json broken = diagnostic("BrokenLink", 2, "Link target 'Château 🏰' not found in workspace", range(3, 2, 3, 7));
    broken["relatedInformation"] = json::array(
        {{{"location", {{"uri", uni}, {"range", range(4, 21, 4, 35)}}}, {"message", "Link to 'Château 🏰'"}}});
    EXPECT_EQ(with_code(all.at(uni), "BrokenLink"), std::vector<json>{broken});
    EXPECT_EQ(with_code(all.at(uni), "DeadEndPassage"),
              std::vector<json>{diagnostic("DeadEndPassage", 3, "Passage '😀 Smile' has no outgoing links (dead end)",
                                           range(7, 2, 7, 10))});

    const std::string crlf = uri_of(root + "/crlf.tw");
    auto side = with_code(all.at(crlf), "UnreachablePassage");
    ASSERT_EQ(side.size(), 1u) << all.at(crlf).dump();
    EXPECT_EQ(side[0]["range"], range(0, 2, 0, 6));
    EXPECT_EQ(side[0]["message"], "Passage 'Side' is unreachable from start passage 'Start'");
}

TEST(IndexingE2E, MissingStartLinkWithCrlf) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/a.tw", "::StoryData\r\n{\"start\":\"Begin\"}\r\n\r\n::Begin\r\nNo choices at all.\r\n");
    IndexedServer server(dir, uri_of(root));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    const json list = server.diagnostics().at(uri_of(root + "/a.tw"));
    EXPECT_EQ(with_code(list, "MissingStartLink"),
              std::vector<json>{diagnostic("MissingStartLink", 2,
                                           "Start passage 'Begin' has no outgoing links; the story has no player choices",
                                           range(3, 2, 3, 7))});
}

TEST(IndexingE2E, ProjectSeveritiesIgnorePatternsAndFileLimit) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/.vscode/tolm.json",
               R"({"diagnostics":{"UnreachablePassage":"Off","BrokenLink":"Error"},"ignore":["drafts","*.old.tw"],)"
               R"("max_files":2})");
    write_file(root + "/a.tw", kStoryData + "::Start\n[[Gone]]\n::Lonely\n[[Start]]\n");
    write_file(root + "/drafts/b.tw", "::Draft\nx\n");
    write_file(root + "/c.old.tw", "::Old\nx\n");
    IndexedServer server(dir, uri_of(root));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    const auto all = server.diagnostics();
    EXPECT_EQ(all.size(), 1u);
    const json& list = all.at(uri_of(root + "/a.tw"));
    EXPECT_TRUE(with_code(list, "UnreachablePassage").empty()) << list.dump();
    auto broken = with_code(list, "BrokenLink");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0]["severity"], 1);
    EXPECT_TRUE(server.params_of("window/showMessage").empty());

    // Three files against a limit of two.
    write_file(root + "/d.tw", "::D\nx\n");
    write_file(root + "/e.tw", "::E\nx\n");
    TempDir logs;
    IndexedServer limited(logs, uri_of(root));
    ASSERT_EQ(limited.wait_done(), kIndexingComplete);
    const auto trail = limited.trail();
    EXPECT_NE(std::find(trail.begin(), trail.end(),
                        "log: Workspace has 3 files, exceeding the max_files limit of 2. Indexing only the first 2 "
                        "files. Increase 'tolm.indexing.maxFiles' or add 'ignore' patterns to .vscode/tolm.json."),
              trail.end());
    // The editor shows the user once what the limit left out.
    EXPECT_EQ(limited.params_of("window/showMessage"),
              (std::vector<json>{{{"type", 2},
                                  {"message",
                                   "Tolm indexes only 2 of the workspace's 3 story files and leaves 1 out: findings "
                                   "that depend on the passages of the files left out may be wrong. Raise "
                                   "\"max_files\" in .vscode/tolm.json or add \"ignore\" patterns there."}}}));
    EXPECT_EQ(limited.params_of("tolm/indexProgress").back(), (json{{"total_files", 2}, {"parsed_files", 2}}));
}

TEST(IndexingE2E, FolderWithoutStoryFilesAndRootsThatAreNoFolder) {
    TempDir dir;
    const std::string root = dir.path + "/empty";
    write_file(root + "/readme.txt", "nothing\n");
    {
        IndexedServer server(dir, uri_of(root));
        ASSERT_EQ(server.wait_done(), kIndexingComplete);
        EXPECT_EQ(server.params_of("tolm/noTweeFiles"), (std::vector<json>{{{"workspace_uri", uri_of(root)}}}));
        const auto trail = server.trail();
        EXPECT_NE(std::find(trail.begin(), trail.end(),
                            "log: No .tw/.twee files found in workspace. Use 'Tolm: Initialize Project' to create one."),
                  trail.end());
        EXPECT_TRUE(server.params_of("tolm/formatDetected").empty());
    }
    {
        // A local root that does not exist reads as a folder without story files.
        TempDir logs;
        IndexedServer server(logs, uri_of(root + "/gone"));
        ASSERT_EQ(server.wait_done(), kIndexingComplete);
        EXPECT_EQ(server.params_of("tolm/noTweeFiles"), (std::vector<json>{{{"workspace_uri", uri_of(root + "/gone")}}}));
        EXPECT_TRUE(server.params_of("tolm/formatDetected").empty());
    }
    TempDir other;
    IndexedServer remote(other, "https://example.com/story");
    EXPECT_EQ(remote.wait_done(), "Workspace indexing failed: Workspace root is not a file:// URI");
    EXPECT_TRUE(remote.params_of("tolm/indexProgress").empty());
    auto reindex = remote.client.request("tolm/reindexWorkspace", json{{"workspace_uri", ""}});
    ASSERT_TRUE(reindex);
    EXPECT_EQ((*reindex)["result"], (json{{"success", false},
                                          {"files_indexed", 0},
                                          {"error", "Workspace root is not a file:// URI"}}));
}

TEST(IndexingE2E, ReindexReadsTheFolderAgain) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/a.tw", kStoryData + "::Start\n[[Next]]\n");
    IndexedServer server(dir, uri_of(root));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    EXPECT_EQ(with_code(server.diagnostics().at(uri_of(root + "/a.tw")), "BrokenLink").size(), 1u);

    write_file(root + "/b.tw", "::Next\n[[Start]]\n");
    write_file(root + "/lib.js", "var x;\n");
    auto reply = server.client.request("tolm/reindexWorkspace", json{{"workspace_uri", uri_of(root)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"], (json{{"success", true}, {"files_indexed", 3}, {"error", nullptr}}));
    EXPECT_TRUE(with_code(server.diagnostics().at(uri_of(root + "/a.tw")), "BrokenLink").empty());
    EXPECT_EQ(server.params_of("tolm/formatDetected").size(), 2u);
    EXPECT_EQ(server.params_of("tolm/formatDetected").back()["document_uris"].size(), 2u);
}

// A file deleted while no watcher told the server: reading the folder again
// clears what the editor shows for it.
TEST(IndexingE2E, ReindexClearsTheDiagnosticsOfDeletedFiles) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/a.tw", kStoryData + "::Start\n[[Next]]\n");
    write_file(root + "/b.tw", "::Next\n[[Nowhere]]\n");
    IndexedServer server(dir, uri_of(root));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    EXPECT_EQ(with_code(server.diagnostics().at(uri_of(root + "/b.tw")), "BrokenLink").size(), 1u);

    std::filesystem::remove(root + "/b.tw");
    auto reply = server.client.request("tolm/reindexWorkspace", json{{"workspace_uri", uri_of(root)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["files_indexed"], 1);
    EXPECT_EQ(server.diagnostics().at(uri_of(root + "/b.tw")), json::array());
    EXPECT_EQ(with_code(server.diagnostics().at(uri_of(root + "/a.tw")), "BrokenLink").size(), 1u);
}

namespace {

// A document the editor holds open, with the editor's text.
struct Held {
    std::string uri;
    std::string text;
};

void open_held(LspTestClient& client, const std::vector<Held>& held) {
    for (const auto& d : held) {
        client.notify("textDocument/didOpen",
                      json{{"textDocument", {{"uri", d.uri}, {"languageId", "twee"}, {"version", 3}, {"text", d.text}}}});
    }
}

// What the editor reads of the story: the last list of every document, and
// of each open document its symbols, the hover on its first header and
// where the link at `link` (a document and position) leads.
json story_answers(IndexedServer& server, const std::vector<Held>& held, const json& link) {
    json out;
    for (const auto& [uri, list] : server.diagnostics()) {
        if (uri.rfind("untitled:", 0) != 0) out["diagnostics"][uri] = list;
    }
    auto answer = [&](const std::string& method, const json& params) {
        auto reply = server.client.request(method, params);
        return reply ? (*reply)["result"] : json("no answer");
    };
    for (const auto& d : held) {
        const json doc{{"uri", d.uri}};
        out["symbols"][d.uri] = answer("textDocument/documentSymbol", json{{"textDocument", doc}});
        out["hover"][d.uri] =
            answer("textDocument/hover", json{{"textDocument", doc}, {"position", {{"line", 0}, {"character", 3}}}});
    }
    out["definition"] = answer("textDocument/definition", link);
    return out;
}

}  // namespace

// The documents the editor holds open are part of the story across a
// re-index, with the editor's text: one the folder does not hold (never
// saved) keeps answering, and links to its passages lead to them; one whose
// disk copy differs keeps its unsaved text. In a folder without story
// files a document opened after the indexing is read at once, and the
// re-index reads it again. Either way the editor reads what a fresh
// server shows given the same open documents (opened before its indexing).
TEST(IndexingE2E, OpenDocumentsStayInTheStoryAcrossAReindex) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> disk;  // files below the folder
        std::vector<std::pair<std::string, std::string>> open;  // opened there, with the editor's text
        std::string link_file;
        int link_line;
        std::size_t files_indexed;
        std::vector<std::string> broken;  // the broken links' targets
    };
    const std::vector<Case> cases = {
        {"story files",
         {{"a.tw", kStoryData + "::Start\n[[Draft]] [[B]]\n"}, {"b.tw", "::B\n[[Nowhere]]\n"}},
         {{"draft.tw", "::Draft\n[[Start]] [[B]]\n"}, {"b.tw", "::B\n[[Draft]]\n"}},
         "a.tw",
         4,
         3,
         {}},
        {"no story files",
         {{"notes.txt", "nothing\n"}},
         {{"new.tw", kStoryData + "::Start\n[[Draft]]\n::Draft\n[[Nowhere]]\n"}},
         "new.tw",
         4,
         1,
         {"Nowhere"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string root = dir.path + "/story";
        for (const auto& [name, text] : c.disk) write_file(root + "/" + name, text);
        std::vector<Held> held;
        for (const auto& [name, text] : c.open) held.push_back({uri_of(root + "/" + name), text});
        const json link{{"textDocument", {{"uri", uri_of(root + "/" + c.link_file)}}},
                        {"position", {{"line", c.link_line}, {"character", 3}}}};

        SyncServer server(dir, root);
        open_held(server.client, held);
        const bool folder_indexed = server.params_of("tolm/noTweeFiles").empty();
        // Opened after the indexing, in a folder with story files or none: read.
        auto symbols =
            server.client.request("textDocument/documentSymbol", json{{"textDocument", {{"uri", held[0].uri}}}});
        ASSERT_TRUE(symbols);
        EXPECT_NE((*symbols)["result"], nullptr);
        auto reply = server.client.request("tolm/reindexWorkspace", json{{"workspace_uri", uri_of(root)}});
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"], (json{{"success", true}, {"files_indexed", c.files_indexed}, {"error", nullptr}}));
        const json reindexed = story_answers(server, held, link);

        // Every open document answers, and only what the editor's texts
        // link to in vain is a broken link (not Draft, nor the Nowhere of
        // the disk copy of b.tw).
        for (const auto& d : held) {
            EXPECT_NE(reindexed["symbols"][d.uri], nullptr) << d.uri;
            EXPECT_NE(reindexed["hover"][d.uri], nullptr) << d.uri;
        }
        ASSERT_TRUE(reindexed["definition"].is_object()) << reindexed["definition"];
        EXPECT_EQ(reindexed["definition"]["uri"], held[0].uri);
        std::vector<std::string> broken;
        for (const auto& [uri, list] : reindexed["diagnostics"].items()) {
            for (const auto& d : with_code(list, "BrokenLink")) broken.push_back(d["message"]);
        }
        std::vector<std::string> expected;
        for (const auto& target : c.broken) expected.push_back("Link target '" + target + "' not found in workspace");
        EXPECT_EQ(broken, expected) << reindexed["diagnostics"].dump();

        TempDir logs;
        IndexedServer fresh(logs, uri_of(root), nullptr, editor_capabilities(),
                            [&](LspTestClient& client) { open_held(client, held); });
        ASSERT_EQ(fresh.wait_done(), kIndexingComplete);
        EXPECT_EQ(fresh.params_of("tolm/noTweeFiles").empty(), folder_indexed);
        EXPECT_EQ(fresh.params_of("tolm/formatDetected").size(), 1u);
        EXPECT_EQ(story_answers(fresh, held, link), reindexed);
    }
}

// A story file the server may not read is left out of the story with the
// warning every skipped file gets. Root reads any file, so as root the
// server runs without the capabilities that let it.
TEST(IndexingE2E, AStoryFileThatCannotBeReadIsSkippedWithAWarning) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/a.tw", kStoryData + "::Start\n[[Locked]]\n");
    const std::string locked = root + "/locked.tw";
    write_file(locked, "::Locked\n[[Start]]\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    LspTestClient::Options options = in_dir(dir);
    std::string binary = TOLM_SERVER_BINARY;
    if (const int fd = ::open(locked.c_str(), O_RDONLY); fd >= 0) {
        ::close(fd);
        binary = "/usr/bin/setpriv";
        if (!std::filesystem::exists(binary)) GTEST_SKIP() << "every file is readable here, and setpriv is missing";
        options.args = {"--bounding-set=-dac_override,-dac_read_search", "--", TOLM_SERVER_BINARY, "--stdio"};
    }
    LspTestClient client(options, binary);
    ASSERT_TRUE(client.request("initialize", initialize_params(uri_of(root))));
    client.notify("initialized");
    ASSERT_TRUE(client.request("tolm/clientReady"));
    const std::string warning = "Skipped " + locked + ": no permission to read it";
    std::vector<std::string> warnings;
    bool done = false;
    std::optional<json> list;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        auto m = client.wait_for([](const json& m) { return m.contains("method"); }, std::chrono::milliseconds(500));
        if (!m) continue;
        if ((*m)["method"] == "textDocument/publishDiagnostics" && (*m)["params"]["uri"] == uri_of(root + "/a.tw")) {
            list = (*m)["params"]["diagnostics"];
        }
        if ((*m)["method"] != "window/logMessage") continue;
        const std::string text = (*m)["params"]["message"];
        if (text.rfind("Skipped ", 0) == 0) {
            EXPECT_EQ((*m)["params"]["type"], 2);
            warnings.push_back(text);
        }
        done = text == kIndexingComplete;
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(warnings, std::vector<std::string>{warning});
    ASSERT_TRUE(list);
    const auto broken = with_code(*list, "BrokenLink");
    ASSERT_EQ(broken.size(), 1u) << list->dump();
    EXPECT_EQ(broken[0]["message"], "Link target 'Locked' not found in workspace");
    EXPECT_NE(read_file(dir.path + "/tolm-server.log").find(warning), std::string::npos);
}

// A story whose StoryData names a format that no plugin reads is read with
// the core rules, and the StoryData header says so, naming the format as
// StoryData writes it; "tolm/passageDiagnostics" names it alike. A format the
// server reads, a StoryData that names none (the compiler's default runs
// it) and a project file that sets the format give no such finding. A
// StoryData changed on disk reads as a fresh start reads it.
TEST(IndexingE2E, AFormatNoPluginReadsIsReportedOnTheStoryDataHeader) {
    const auto story_data = [](const std::string& format_member) {
        return "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"," + format_member +
               "\"start\":\"Start\"}\n\n::Start\nHello.\n";
    };
    const auto message = [](const std::string& name) {
        return "Story format '" + name + "' is not supported. Supported formats: SugarCube, Harlowe, Chapbook, Snowman.";
    };
    struct Case {
        std::string format_member;  // the "format" member of StoryData, with its comma
        std::string project;        // .vscode/tolm.json, if any
        std::string reported;       // the name the finding gives; empty for none
    };
    const std::vector<Case> cases = {
        {"\"format\":\"Paloma\",", "", "Paloma"},
        {"\"format\":\"Twine 1\",", "", "Twine 1"},
        {"\"format\":\"SugarCube 1\",\"format-version\":\"1.0.35\",", "", "SugarCube 1"},
        {"\"format\":\"Caf\u00e9 \\\"2\\\"\",", "", "Caf\u00e9 \"2\""},
        {"\"format\":\"SugarCube\",\"format-version\":\"2.37.3\",", "", ""},
        {"\"format\":\"harlowe\",", "", ""},
        {"", "", ""},
        {"\"format\":\"\",", "", ""},
        {"\"format\":\"Paloma\",", R"({"format": "Snowman"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format_member + " " + c.project);
        TempDir dir;
        const std::string root = dir.path + "/story";
        const std::string file = root + "/src/data.twee";
        // The finding sits on the StoryData header of its own file, after a
        // byte order mark and with CRLF line ends.
        std::string text = "\xEF\xBB\xBF" + story_data(c.format_member);
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
            text.insert(at, "\r");
        }
        write_file(file, text);
        write_file(root + "/other.tw", "::Other\n[[Start]]\n");
        if (!c.project.empty()) write_file(root + "/.vscode/tolm.json", c.project);
        SyncServer server(dir, root);
        const auto found = with_code(server.last(uri_of(file)), "UnsupportedFormat");
        auto reply = server.client.request("tolm/passageDiagnostics",
                                           json{{"workspace_uri", uri_of(root)}, {"passage_name", "StoryData"}});
        ASSERT_TRUE(reply);
        std::vector<std::string> listed;
        for (const auto& d : (*reply)["result"]["diagnostics"]) {
            if (d["kind"] == "UnsupportedFormat") listed.push_back(d["message"]);
        }
        if (c.reported.empty()) {
            EXPECT_TRUE(found.empty()) << server.last(uri_of(file));
            for (const auto& m : listed) EXPECT_EQ(m.find("Paloma"), std::string::npos) << m;
        } else {
            EXPECT_EQ(found, (std::vector<json>{diagnostic("UnsupportedFormat", 1, message(c.reported),
                                                           range(0, 2, 0, 11))}));
            EXPECT_EQ(listed, std::vector<std::string>{message(c.reported)});
        }
        EXPECT_TRUE(with_code(server.last(uri_of(root + "/other.tw")), "UnsupportedFormat").empty());
        if (c.reported != "Paloma") continue;

        // Changed on disk: another unknown name, then a format the server reads.
        for (const std::string next : {"Twine 1", "Harlowe"}) {
            write_file(file, story_data("\"format\":\"" + next + "\","));
            server.watched(uri_of(file), 2);
            server.settle();
            const auto now = with_code(server.last(uri_of(file)), "UnsupportedFormat");
            if (next == "Harlowe") {
                EXPECT_TRUE(now.empty()) << server.last(uri_of(file));
            } else {
                ASSERT_EQ(now.size(), 1u) << server.last(uri_of(file));
                EXPECT_EQ(now[0]["message"], message(next));
            }
            expect_fresh_diagnostics(server, root);
        }
    }
}

// A story as Twine exports it, every header with a metadata block: the
// StoryData header decides the format, so SugarCube's macro links are links;
// web addresses and targets computed at run time are no broken links.
TEST(IndexingE2E, StoryDataHeaderWithMetadataParsesTheStoryWithItsFormat) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.twee",
               ":: StoryData {\"position\":\"1800,225\"}\n"
               "{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\",\"start\":\"Start\"}\n\n"
               ":: Start {\"position\":\"100,100\"}\n"
               "<<link \"Go\" \"Hall\">><</link>> <<goto \"Cellar\">>\n"
               "[[Site|https://example.com]] <<link \"Back\" $return>><</link>> [[Again|passage()]]\n\n"
               ":: Hall {\"position\":\"200,100\"}\n[[Start]]\n");
    IndexedServer server(dir, uri_of(root));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    EXPECT_EQ(server.params_of("tolm/formatDetected").at(0)["format"], "SugarCube");
    const auto trail = server.trail();
    EXPECT_NE(std::find(trail.begin(), trail.end(), "log: Pass 1 complete: format = SugarCube"), trail.end());
    const json story = server.diagnostics().at(uri_of(root + "/story.twee"));
    const auto broken = with_code(story, "BrokenLink");
    ASSERT_EQ(broken.size(), 1u) << story.dump();
    EXPECT_EQ(broken[0]["message"], "Link target 'Cellar' not found in workspace");
    EXPECT_TRUE(with_code(story, "UnreachablePassage").empty()) << story.dump();
}

// Link markup as each story format reads it: a "[[" whose line ends before
// its "]]" makes no link to a passage whose name holds a line break, the
// link on the next line is one of its own (Harlowe's link runs on to the
// last "->"), and a link inside an HTML comment is none. Where the format's
// own checks have one, the "[[" left open gets its finding.
TEST(IndexingE2E, LinkMarkupAsEachFormatReadsIt) {
    struct Case {
        std::string format;  // empty: the story names none
        std::string unclosed_code;
    };
    for (const Case& c : std::vector<Case>{{"Harlowe", ""},
                                           {"Chapbook", "format:cb-broken-link"},
                                           {"Snowman", "format:sm-unclosed-link"},
                                           {"", ""}}) {
        TempDir dir;
        const std::string root = dir.path + "/story";
        const std::string format = c.format.empty() ? "" : ",\"format\":\"" + c.format + "\"";
        // Comments hide links in the three formats, not in stories without one.
        const std::string comment = c.format.empty() ? "" : "<!-- [[old idea->Removed]] -->\n";
        write_file(root + "/story.tw",
                   "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"start\":\"Start\"" + format +
                       "}\n\n::Start\n[[Go on|First\n[[You too.->First\n[[Fine->Second]]\n" + comment +
                       "\n::Second\nThe end.\n");
        IndexedServer server(dir, uri_of(root));
        ASSERT_EQ(server.wait_done(), kIndexingComplete) << c.format;
        const json list = server.diagnostics().at(uri_of(root + "/story.tw"));
        EXPECT_TRUE(with_code(list, "BrokenLink").empty()) << c.format << " " << list.dump();
        EXPECT_TRUE(with_code(list, "UnreachablePassage").empty()) << c.format << " " << list.dump();
        std::vector<json> findings;
        for (const json& d : list) {
            if (d["code"].get<std::string>().rfind("format:", 0) == 0) findings.push_back(d);
        }
        if (c.unclosed_code.empty()) {
            EXPECT_TRUE(findings.empty()) << c.format << " " << list.dump();
        } else {
            ASSERT_EQ(findings.size(), 1u) << c.format << " " << list.dump();
            EXPECT_EQ(findings[0]["code"], c.unclosed_code);
            EXPECT_EQ(findings[0]["range"], range(4, 0, 4, 2));
        }
    }
}

// Every story of the corpus, of every format, indexes to the end without an
// error line in the server's log.
TEST(IndexingE2E, EveryCorpusStoryIndexesCleanly) {
    namespace fs = std::filesystem;
    if (auto why = missing_corpus(TOLM_CORPUS_DIR)) GTEST_SKIP() << *why;
    const std::vector<fs::path> stories = corpus_story_folders(TOLM_CORPUS_DIR);
    ASSERT_FALSE(stories.empty()) << "no story folder below " << TOLM_CORPUS_DIR;
    for (const auto& story : stories) {
        TempDir dir;
        IndexedServer server(dir, escaped_uri_of(story.string()));
        EXPECT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete) << story;
        EXPECT_EQ(server.params_of("tolm/formatDetected").size(), 1u) << story;
        EXPECT_FALSE(server.diagnostics().empty()) << story;
        // Every story names a format that runs it, or none.
        for (const auto& [uri, list] : server.diagnostics()) {
            EXPECT_TRUE(with_code(list, "UnsupportedFormat").empty()) << uri;
        }
        server.client.request("shutdown", nullptr);
        server.client.notify("exit", nullptr);
        EXPECT_EQ(server.client.wait_exit(), 0) << story;
        const std::string log = read_file(dir.path + "/tolm-server.log") + server.client.stderr_text();
        EXPECT_EQ(log.find(" ERROR "), std::string::npos) << story << "\n" << log.substr(0, 2000);
    }
}

// Two Harlowe stories of the corpus that Harlowe runs without complaint: no
// finding of the format's own (apostrophes in prose, the possessive 's,
// hooks opening with "[[", ?name references, verbatim code samples), no
// broken link (the one written inside verbatim markup is none), and the
// passages behind [[What is Twine?|]] and [[What is PlayFab-Twine?]] are
// reached.
TEST(IndexingE2E, HarloweCorpusStoriesGetNoFalseFindings) {
    namespace fs = std::filesystem;
    const fs::path harlowe = fs::path(TOLM_CORPUS_DIR) / "harlowe";
    if (auto why = tolm_test::missing_corpus(harlowe)) GTEST_SKIP() << *why;
    for (const fs::path& story : {harlowe / "manonamora__Twine-Template" / "Harlowe" / "Code Template" / "Saves and Settings",
                                  harlowe / "lazerwalker__playfab-twine"}) {
        TempDir dir;
        IndexedServer server(dir, escaped_uri_of(story.string()));
        ASSERT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete) << story;
        std::size_t findings = 0;
        for (const auto& [uri, list] : server.diagnostics()) {
            for (const auto& d : list) {
                ++findings;
                const std::string code = d["code"];
                EXPECT_NE(code.rfind("format:", 0), 0u) << uri << " " << d.dump();
                EXPECT_NE(code, "BrokenLink") << uri << " " << d.dump();
                if (code == "UnreachablePassage") {
                    EXPECT_EQ(d["message"].get<std::string>().find("'What is"), std::string::npos) << d.dump();
                }
            }
        }
        EXPECT_GT(findings, 0u) << story;  // the structural findings that stay
    }
}

namespace {

// The story an author writes in a new folder: story.tw first, then two.tw,
// each opened before its file exists, typed, saved.
const std::string kFirstFile =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.37.3\", \"start\": \"Start\"}\n\n"
    ":: Start\n[[Cellar]] [[Chapter Two]] [[Room 0]]\n\n:: Cellar\nIt is dark.\n";
const std::string kSecondFile = ":: Chapter Two\n[[Cel\n";

// When the new file is opened against the first indexing.
enum class Opened {
    BeforeTheIndexing,     // before "tolm/clientReady"
    WhileItReadsTheFolder, // after its first progress notification
    AfterIt,               // after "Workspace indexing complete"
};

// Opens `name` (not on disk) with no text, types `text` when `typed` (else
// the text comes with the opening), writes the file and saves it; no
// watched-file event follows, as with Neovim 0.7.
void open_type_save(LspTestClient& client, const std::string& root, const std::string& name, const std::string& text,
                    bool typed) {
    const std::string uri = uri_of(root + "/" + name);
    client.notify("textDocument/didOpen", json{{"textDocument",
                                                {{"uri", uri}, {"languageId", "twee"}, {"version", 0},
                                                 {"text", typed ? "" : text}}}});
    if (typed) {
        client.notify("textDocument/didChange", json{{"textDocument", {{"uri", uri}, {"version", 1}}},
                                                     {"contentChanges", typing_changes(0, 0, text)}});
    }
    write_file(root + "/" + name, text);
    client.notify("textDocument/didSave", json{{"textDocument", {{"uri", uri}}}});
}

// Whether every view of the story holds two.tw: no broken link to its
// passage, completion in it offers the first file's passages, and the graph
// has the link from Start to it as a link.
void expect_second_file_in_story(SyncServer& server, const std::string& root) {
    server.settle();
    for (const auto& [uri, list] : server.diagnostics()) {
        for (const auto& d : with_code(list, "BrokenLink")) {
            EXPECT_EQ(d["message"].get<std::string>().find("Chapter Two"), std::string::npos) << uri;
        }
    }
    auto completion = server.client.request(
        "textDocument/completion",
        json{{"textDocument", {{"uri", uri_of(root + "/two.tw")}}}, {"position", {{"line", 1}, {"character", 5}}}});
    ASSERT_TRUE(completion);
    const json& result = (*completion)["result"];
    const json items = result.is_object() ? result.value("items", json::array()) : result;
    bool cellar = false;
    for (const auto& item : items.is_array() ? items : json::array()) cellar = cellar || item["label"] == "Cellar";
    EXPECT_TRUE(cellar) << result.dump();
    auto graph = server.client.request("tolm/graph", json{{"workspace_uri", uri_of(root)}});
    ASSERT_TRUE(graph);
    bool linked = false;
    for (const auto& edge : (*graph)["result"]["edges"]) {
        if (edge["source"] == "Start" && edge["target"] == "Chapter Two") linked = edge["edge_type"] == "navigation";
    }
    EXPECT_TRUE(linked) << (*graph)["result"]["edges"].dump();
}

}  // namespace

// A document the editor opens and saves is part of the story whichever
// comes first, the opening or the first indexing, with no watched-file
// event: in an empty folder (nothing on disk when the indexing looks) and
// in a folder whose indexing takes long enough to open a file while it
// reads, with the text typed after the opening or sent with it. The runs
// inside the indexing are repeated at several delays. Every view agrees
// with a fresh server's on the saved files.
TEST(IndexingE2E, ADocumentOpenedAndSavedJoinsTheStoryWhicheverComesFirst) {
    struct Case {
        const char* name;
        int rooms;  // files of the folder before the run
        Opened opened;
        bool typed;
        int repeats;
    };
    const Case cases[] = {
        {"empty folder, opened first", 0, Opened::BeforeTheIndexing, true, 1},
        {"empty folder, opened after", 0, Opened::AfterIt, true, 1},
        {"empty folder, opened while it looks", 0, Opened::WhileItReadsTheFolder, true, 3},
        {"story, opened while it reads, typed", 400, Opened::WhileItReadsTheFolder, true, 4},
        {"story, opened while it reads, not typed", 400, Opened::WhileItReadsTheFolder, false, 4},
        {"story, opened after", 400, Opened::AfterIt, true, 1},
    };
    for (const auto& c : cases) {
        for (int run = 0; run < c.repeats; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            TempDir dir;
            const std::string root = dir.path + "/story";
            std::filesystem::create_directories(root);
            // In a folder with a story, story.tw is on disk and two.tw is
            // the new file; in an empty one both are new.
            const char* const opened_file = c.rooms == 0 ? "story.tw" : "two.tw";
            const std::string& opened_text = c.rooms == 0 ? kFirstFile : kSecondFile;
            if (c.rooms != 0) write_file(root + "/story.tw", kFirstFile);
            for (int i = 0; i < c.rooms; ++i) {
                write_file(root + "/room" + std::to_string(i) + ".tw",
                           ":: Room " + std::to_string(i) + "\n<<set $r" + std::to_string(i) + " to 1>>[[Room " +
                               std::to_string((i + 1) % c.rooms) + "]]\n");
            }
            auto open_now = [&](LspTestClient& client) {
                open_type_save(client, root, opened_file, opened_text, c.typed);
            };
            const bool before = c.opened == Opened::BeforeTheIndexing;
            SyncServer server(dir, root, before ? open_now : std::function<void(LspTestClient&)>(),
                              [&](LspTestClient& client) {
                                  if (c.opened != Opened::WhileItReadsTheFolder) return;
                                  // The first thing the indexing sends once it has
                                  // looked at the folder.
                                  ASSERT_TRUE(client.wait_for_notification(c.rooms == 0 ? "tolm/noTweeFiles"
                                                                                        : "tolm/indexProgress"));
                                  std::this_thread::sleep_for(std::chrono::milliseconds(2 * run));
                                  open_now(client);
                              });
            const auto trail = server.trail();
            ASSERT_NE(std::find(trail.begin(), trail.end(), std::string("log: ") + kIndexingComplete), trail.end());
            // The rest as the editor sends it from here on.
            if (c.opened == Opened::AfterIt) open_now(server.client);
            if (c.rooms == 0) open_type_save(server.client, root, "two.tw", kSecondFile, c.typed);
            expect_second_file_in_story(server, root);
            if (run == 0) expect_fresh_diagnostics(server, root);
        }
    }
}

// A StoryData whose JSON does not parse gives no metadata, so the story is
// read with the core rules, and says why: a warning on the character at
// fault naming it, its line and column in the file, and the slip. A
// StoryData without JSON gets it on its header; one that parses gets
// nothing. Where the format comes from elsewhere (the project file,
// another StoryData that reads) there is no falling back to tell.
TEST(IndexingE2E, AStoryDataWhoseJsonDoesNotParseIsNamedAndPlaced) {
    const std::string before = ":: StoryTitle\nT\n\n:: StoryData\n";
    const std::string after = "\n\n:: Start\n<<set $x to 1>>[[Next]]\n\n:: Next\nEnd.\n";
    const std::string prefix = "StoryData is not read (no format, start passage or IFID from it): ";
    const std::string fallback = " Falling back to core Twine engine (no format-specific features).";
    const struct {
        const char* name;
        std::string body;
        std::string problem;  // empty: no finding
        json range;
        std::string project_file = "";
        std::string other_file = "";
    } cases[] = {
        {"comma before }", "{\n  \"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\n  \"format\": \"SugarCube\",\n}",
         "line 8, column 1: this is not valid JSON (unexpected '}'; expected string literal); JSON takes no comma "
         "before a closing } or ].",
         range(7, 0, 7, 1)},
        {"single quotes", "{'format': 'SugarCube', 'start': 'Start'}",
         "line 5, column 2: this is not valid JSON (invalid literal; last read: '{''; expected string literal); JSON "
         "strings take double quotes.",
         range(4, 1, 4, 2)},
        {"no closing }", "{\n  \"format\": \"SugarCube\",\n  \"start\": \"Start\"",
         "line 7, column 18: this is not valid JSON (unexpected end of input; expected '}').", range(6, 17, 6, 18)},
        {"cut short in a string, on a wide character", "{\"format\": \"SugarCube\", \"title\": \"Caf\u00e9 \U0001F600",
         "line 5, column 40: this is not valid JSON (invalid string: missing closing quote; last read: "
         "'\"Caf\u00e9 \U0001F600').",
         range(4, 39, 4, 41)},
        {"no JSON", "SugarCube, please", "it holds no JSON object.", range(3, 3, 3, 12)},
        {"parses", "{\"format\": \"SugarCube\", \"start\": \"Start\"}", "", nullptr},
        {"format set by the project file", "{\"format\": \"SugarCube\",}",
         "line 5, column 24: this is not valid JSON (unexpected '}'; expected string literal); JSON takes no comma "
         "before a closing } or ].",
         range(4, 23, 4, 24), "{\"format\": \"SugarCube\"}"},
        {"another StoryData reads", "{\"format\": \"SugarCube\",}",
         "line 5, column 24: this is not valid JSON (unexpected '}'; expected string literal); JSON takes no comma "
         "before a closing } or ].",
         range(4, 23, 4, 24), "", ":: StoryData\n{\"format\": \"SugarCube\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string root = dir.path + "/story";
        write_file(root + "/story.tw", before + c.body + after);
        if (!c.project_file.empty()) write_file(root + "/.vscode/tolm.json", c.project_file);
        if (!c.other_file.empty()) write_file(root + "/data.tw", c.other_file);
        IndexedServer server(dir, uri_of(root));
        ASSERT_EQ(server.wait_done(), kIndexingComplete);
        const auto published = server.diagnostics();
        const auto found = with_code(published.at(uri_of(root + "/story.tw")), "InvalidStoryData");
        const bool elsewhere = !c.project_file.empty() || !c.other_file.empty();
        EXPECT_EQ(server.params_of("tolm/formatDetected").back()["format"],
                  c.problem.empty() || elsewhere ? "SugarCube" : "Core");
        if (c.problem.empty()) {
            EXPECT_TRUE(found.empty()) << json(found).dump();
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << published.at(uri_of(root + "/story.tw")).dump();
        EXPECT_EQ(found[0],
                  diagnostic("InvalidStoryData", 2, prefix + c.problem + (elsewhere ? "" : fallback), c.range));
        // Nothing else speaks of a StoryData that is missing.
        for (const auto& [uri, list] : published) EXPECT_TRUE(with_code(list, "MissingStoryData").empty()) << uri;
        // The passage's own findings say the same.
        if (!c.other_file.empty()) continue;  // the name finds either passage
        auto own = server.client.request("tolm/passageDiagnostics",
                                         json{{"passage_name", "StoryData"}, {"workspace_uri", uri_of(root)}});
        ASSERT_TRUE(own);
        EXPECT_EQ((*own)["result"]["diagnostics"],
                  json::array({{{"kind", "InvalidStoryData"}, {"message", found[0]["message"]}}}));
    }
}

// Two StoryData passages in one file are read as two in two files: the
// first whose JSON reads gives the story's metadata, and the finding that
// its format is not read goes on its header; each that does not read gets
// its own warning, on its own fault, in either order. The duplicate is
// counted the same way.
TEST(IndexingE2E, TwoStoryDataPassagesInOneFileAreReadAsInTwoFiles) {
    const std::string prefix = "StoryData is not read (no format, start passage or IFID from it): ";
    const std::string fallback = " Falling back to core Twine engine (no format-specific features).";
    const std::string good = "{\"format\": \"SugarCube\", \"start\": \"Begin\"}";
    const std::string paloma = "{\"format\": \"Paloma\", \"start\": \"Begin\"}";
    // A comma before "}" and a JSON cut short: 22 characters each, the
    // last the one at fault.
    const std::string comma = "{\"format\": \"Harlowe\",}";
    const std::string cut = "{\"format\": \"SugarCube\"";
    const std::map<std::string, std::string> problems = {
        {comma, "this is not valid JSON (unexpected '}'; expected string literal); JSON takes no comma before a "
                "closing } or ]."},
        {cut, "this is not valid JSON (unexpected end of input; expected '}')."},
    };
    const std::string passages = "\n:: Begin\n<<set $x to 1>>[[Next]]\n\n:: Next\n<<print $x>>\n";
    const struct {
        const char* name;
        std::string first, second;
        const char* format;
        bool falls_back;  // no metadata at all
    } cases[] = {
        {"broken, then good", comma, good, "SugarCube", false},
        {"good, then broken", good, cut, "SugarCube", false},
        {"broken, then a format none reads", cut, paloma, "Core", false},
        {"both broken", cut, comma, "Core", true},
    };
    for (const auto& c : cases) {
        for (const bool one_file : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (one_file ? ", one file" : ", two files"));
            TempDir dir;
            const std::string root = dir.path + "/story";
            const std::string first = ":: StoryTitle\nT\n\n:: StoryData\n" + c.first + "\n";
            const std::string second = ":: StoryData\n" + c.second + "\n";
            std::map<std::string, std::string> files;
            if (one_file) {
                files["story.tw"] = first + "\n" + second + passages;
            } else {
                files["story.tw"] = first + passages;
                files["zdata.tw"] = second;
            }
            for (const auto& [name, text] : files) write_file(root + "/" + name, text);
            IndexedServer server(dir, uri_of(root));
            ASSERT_EQ(server.wait_done(), kIndexingComplete);
            EXPECT_EQ(server.params_of("tolm/formatDetected").back()["format"], c.format);
            const auto published = server.diagnostics();

            // Each body where its file holds it (the line after its header):
            // a broken one's warning is on its 22nd character and names it,
            // the unread format is named on its header.
            std::map<std::string, std::vector<json>> invalid, unsupported;
            for (const auto& [name, text] : files) {
                for (const std::string* body : {&c.first, &c.second}) {
                    const std::size_t at = text.find("\n" + *body + "\n");
                    if (at == std::string::npos) continue;
                    const int line = static_cast<int>(std::count(text.begin(), text.begin() + at + 1, '\n'));
                    if (*body == paloma) {
                        unsupported[name].push_back(diagnostic(
                            "UnsupportedFormat", 1,
                            "Story format 'Paloma' is not supported. Supported formats: SugarCube, Harlowe, "
                            "Chapbook, Snowman.",
                            range(line - 1, 3, line - 1, 12)));
                    }
                    if (!problems.count(*body)) continue;
                    invalid[name].push_back(diagnostic("InvalidStoryData", 2,
                                                       prefix + "line " + std::to_string(line + 1) + ", column 22: " +
                                                           problems.at(*body) + (c.falls_back ? fallback : ""),
                                                       range(line, 21, line, 22)));
                }
            }
            std::size_t duplicates = 0;
            for (const auto& [name, text] : files) {
                const json& list = published.at(uri_of(root + "/" + name));
                EXPECT_EQ(with_code(list, "InvalidStoryData"), invalid[name]) << list.dump();
                EXPECT_EQ(with_code(list, "UnsupportedFormat"), unsupported[name]) << list.dump();
                for (const auto& d : with_code(list, "DuplicateStoryData")) {
                    EXPECT_EQ(d["message"], "Found 2 StoryData passages; expected exactly 1");
                    ++duplicates;
                }
            }
            EXPECT_EQ(duplicates, 1u);
        }
    }
}
