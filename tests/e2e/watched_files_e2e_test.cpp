// Files changed on disk, over the real binary: a notification of many events
// (a branch switch) applied together, files that are no regular story file
// (FIFOs, devices, symbolic links, files over the size limit) skipped with a
// log line without holding up the other events, as at indexing, files outside the root folder
// or in ignored folders left out, documents open in the editor,
// whose text wins over the disk, another story format version on disk, and
// files with bytes that are not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "e2e_support.hpp"

using namespace tolm_test;
namespace fs = std::filesystem;

namespace {

const std::string kStoryData =
    "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"start\":\"Start\",\"format\":\"SugarCube\","
    "\"format-version\":\"2.37.3\"}\n\n";

std::string file_name(int i) { return "f" + std::to_string(i) + ".tw"; }

// Passage Pi links to Pi+1 and to a passage that only some versions define;
// every file reads a variable that all share and one of its version.
std::string passage_file(int i, int version) {
    std::string text = "::P" + std::to_string(i) + "\n[[P" + std::to_string(i + 1) + "]] [[Extra" +
                       std::to_string(i % 3) + "]]\n<<set $gold to $gold + $bonus" + std::to_string(version) +
                       ">>\n";
    if ((i + version) % 4 == 0) text += "::Extra" + std::to_string(i % 3) + "\nv" + std::to_string(version) + "\n";
    return text;
}

}  // namespace

// Files created, changed and deleted in one notification end where a fresh
// server on the final texts starts, whether the notification is small (each
// file brought in on its own) or large (stored together, derived once); the
// files it changed are published once each.
TEST(WatchedFilesE2E, ManyEventsInOneNotificationEqualAFreshServer) {
    for (int files : {4, 40}) {
        SCOPED_TRACE(files);
        TempDir dir;
        const std::string root = dir.path + "/story";
        write_file(root + "/main.tw", kStoryData + "::Start\n[[P0]]\n");
        for (int i = 0; i < files; ++i) write_file(root + "/" + file_name(i), passage_file(i, 1));
        SyncServer server(dir, root);
        const auto uri = [&](int i) { return uri_of(root + "/" + file_name(i)); };
        // Open in the editor: a change on disk leaves its text alone.
        const std::string open_text = passage_file(1, 7);
        server.open(uri(1), open_text);
        server.settle();
        const std::size_t before = server.count_published(uri(2));

        json changes = json::array();
        for (int i = 0; i < files; ++i) {
            if (i % 5 == 4) {
                fs::remove(root + "/" + file_name(i));
                changes.push_back({{"uri", uri(i)}, {"type", 3}});
            } else {
                write_file(root + "/" + file_name(i), passage_file(i, 2));
                changes.push_back({{"uri", uri(i)}, {"type", 2}});
            }
        }
        // A file created, then deleted; another deleted, then created again.
        write_file(root + "/back.tw", "::Back\n[[Start]]\n");
        changes.push_back({{"uri", uri_of(root + "/gone.tw")}, {"type", 1}});
        changes.push_back({{"uri", uri_of(root + "/gone.tw")}, {"type", 3}});
        changes.push_back({{"uri", uri_of(root + "/back.tw")}, {"type", 3}});
        changes.push_back({{"uri", uri_of(root + "/back.tw")}, {"type", 1}});
        server.client.notify("workspace/didChangeWatchedFiles", json{{"changes", changes}});
        server.settle();
        EXPECT_EQ(server.count_published(uri(2)), before + 1);
        EXPECT_EQ(server.last(uri_of(root + "/gone.tw")), json::array());
        if (files > 4) EXPECT_EQ(server.last(uri(4)), json::array());

        write_file(root + "/" + file_name(1), open_text);
        expect_fresh_diagnostics(server, root);
    }
}

// The editor watches story files everywhere: in folders the project ignores
// and, in a window of several folders, outside the root. Events for them
// leave the story alone, one by one or many at once, as a fresh start
// would; a file of the story deleted after its folder came to be ignored
// still leaves it.
TEST(WatchedFilesE2E, FilesTheIndexingSkipsStayOutOfTheStory) {
    for (int others : {0, 20}) {
        SCOPED_TRACE(others);
        TempDir dir;
        const std::string root = dir.path + "/story";
        const std::string main_uri = uri_of(root + "/main.tw");
        write_file(root + "/.vscode/tolm.json", R"({"ignore": ["dist"]})");
        write_file(root + "/main.tw", kStoryData + "::Start\n[[Built]] [[Outside]] [[Old]]\n");
        write_file(root + "/old/old.tw", "::Old\n[[Start]]\n");
        SyncServer server(dir, root);
        const auto broken = [&] {
            std::vector<std::string> targets;
            for (const auto& d : with_code(server.last(main_uri), "BrokenLink")) targets.push_back(d["message"]);
            return targets;
        };
        const std::vector<std::string> two_broken{"Link target 'Built' not found in workspace",
                                                  "Link target 'Outside' not found in workspace"};
        ASSERT_EQ(broken(), two_broken);

        // Each defines a passage that main.tw links to, and Start again.
        const std::string defines = "::Built\n[[Start]]\n::Outside\n::Start\nAgain.\n";
        const std::vector<std::string> skipped{root + "/dist/build.twee", root + "/dist/a/b.js",
                                               dir.path + "/other/outside.twee", dir.path + "/story-b/x.tw",
                                               dir.path + "/story.tw"};
        json changes = json::array();
        for (const auto& path : skipped) {
            write_file(path, defines);
            for (int type : {1, 2}) changes.push_back({{"uri", uri_of(path)}, {"type", type}});
        }
        // Files of the story in the same notification: above a few, the
        // events are applied together.
        for (int i = 0; i < others; ++i) {
            write_file(root + "/" + file_name(i), passage_file(i, 1));
            changes.push_back({{"uri", uri_of(root + "/" + file_name(i))}, {"type", 1}});
        }
        server.client.notify("workspace/didChangeWatchedFiles", json{{"changes", changes}});
        server.settle();
        EXPECT_EQ(broken(), two_broken);
        EXPECT_TRUE(with_code(server.last(main_uri), "DuplicatePassageName").empty()) << server.last(main_uri);
        for (const auto& path : skipped) EXPECT_TRUE(server.last(uri_of(path)).is_null()) << path;
        expect_fresh_diagnostics(server, root);

        // The folder "old" comes to be ignored; its file, deleted, leaves the story.
        write_file(root + "/.vscode/tolm.json", R"({"ignore": ["dist", "old"]})");
        server.client.notify("workspace/didChangeConfiguration", json{{"settings", json::object()}});
        fs::remove(root + "/old/old.tw");
        server.watched(uri_of(root + "/old/old.tw"), 3);
        server.settle();
        EXPECT_EQ(broken().size(), 3u) << server.last(main_uri);
        expect_fresh_diagnostics(server, root);
    }
}

// A FIFO and a link to a device named like story files are never read, nor
// is a file over the configured size limit: each is reported and skipped,
// the indexing finishes and the events after them are handled. A folder
// named like a story file is searched, not read: an event for it says
// nothing, as the indexing says nothing of it.
TEST(WatchedFilesE2E, OnlyRegularFilesWithinTheSizeLimitAreRead) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/.vscode/tolm.json", R"({"max_file_bytes": 200})");
    write_file(root + "/main.tw", kStoryData + "::Start\n[[Big]] [[Later]]\n");
    const std::string big = root + "/big.tw";
    write_file(big, "::Big\n" + std::string(300, 'x') + "\n");
    SyncServer server(dir, root);
    EXPECT_EQ(log_lines(server, "Skipped "),
              std::vector<std::string>{"Skipped " + big + ": larger than the limit of 200 bytes "
                                       "(max_file_bytes in .vscode/tolm.json)"});
    EXPECT_EQ(with_code(server.last(uri_of(root + "/main.tw")), "BrokenLink").size(), 2u);

    const std::string fifo = root + "/pipe.tw";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = root + "/zero.tw";
    fs::create_symlink("/dev/zero", device);
    const std::string folder = root + "/chapter.tw";
    fs::create_directories(folder);
    write_file(root + "/later.tw", "::Later\n[[Start]]\n");
    json changes = json::array();
    for (const auto& path : {fifo, device, folder, big}) {
        changes.push_back({{"uri", uri_of(path)}, {"type", 1}});
        changes.push_back({{"uri", uri_of(path)}, {"type", 2}});
    }
    changes.push_back({{"uri", uri_of(folder)}, {"type", 3}});
    changes.push_back({{"uri", uri_of(root + "/later.tw")}, {"type", 1}});
    server.client.notify("workspace/didChangeWatchedFiles", json{{"changes", changes}});
    server.settle();
    // The file after them is read: only the link to Big stays broken.
    const auto broken = with_code(server.last(uri_of(root + "/main.tw")), "BrokenLink");
    ASSERT_EQ(broken.size(), 1u) << server.last(uri_of(root + "/main.tw")).dump();
    EXPECT_EQ(broken[0]["message"], "Link target 'Big' not found in workspace");
    const auto skipped = log_lines(server, "Skipped ");
    const std::multiset<std::string> reported(skipped.begin() + 1, skipped.end());
    const std::string too_large = ": larger than the limit of 200 bytes (max_file_bytes in .vscode/tolm.json)";
    const std::string link = ": a symbolic link, which is not followed";
    EXPECT_EQ(reported, (std::multiset<std::string>{"Skipped " + fifo + ": not a regular file",
                                                    "Skipped " + fifo + ": not a regular file",
                                                    "Skipped " + device + link, "Skipped " + device + link,
                                                    "Skipped " + big + too_large, "Skipped " + big + too_large}));
}

// What the indexing reads is what file events read: a symbolic link to a
// story file, a file below a linked folder and a file that a link replaced
// stay out of the story, so the edited workspace answers as a fresh start
// does. Entries named like story files that are not read (a link, a FIFO)
// are reported at indexing, at re-indexing and on each file event with the
// same line; a folder named like one is searched and reported nowhere.
TEST(WatchedFilesE2E, WhatTheIndexingLeavesOutFileEventsLeaveOut) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string main_uri = uri_of(root + "/main.tw");
    write_file(root + "/main.tw", kStoryData + "::Start\n[[Inner]] [[Chapter]] [[Gone]]\n");
    write_file(root + "/sub/inner.tw", "::Inner\n[[Start]]\n");
    write_file(root + "/dir.twee/chapter.tw", "::Chapter\n[[Start]]\n");
    write_file(root + "/gone.tw", "::Gone\n[[Start]]\n");
    const std::string fifo = root + "/pipe.tw";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = root + "/link.tw";
    fs::create_symlink("sub/inner.tw", link);
    const std::vector<std::string> skipped{"Skipped " + fifo + ": not a regular file",
                                           "Skipped " + link + ": a symbolic link, which is not followed"};
    const auto sorted = [](std::vector<std::string> lines) {
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    SyncServer server(dir, root);
    // At indexing: the two reported, the folder searched, nothing broken.
    EXPECT_EQ(sorted(log_lines(server, "Skipped ")), sorted(skipped));
    EXPECT_TRUE(with_code(server.last(main_uri), "BrokenLink").empty()) << server.last(main_uri);

    // Re-indexing reports them again.
    auto reply = server.client.request("tolm/reindexWorkspace", json{{"workspace_uri", uri_of(root)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["files_indexed"], 4);
    EXPECT_EQ(log_lines(server, "Skipped ").size(), 4u);

    // Events for the link, a linked folder's file, the FIFO and the folder;
    // a file of the story that a link replaced, with only a change told.
    fs::create_directory_symlink("sub", root + "/alias");
    fs::remove(root + "/gone.tw");
    fs::create_symlink("sub/inner.tw", root + "/gone.tw");
    json changes = json::array();
    for (const std::string path : {link, root + "/alias/inner.tw", fifo, root + "/dir.twee"}) {
        changes.push_back({{"uri", uri_of(path)}, {"type", 1}});
    }
    changes.push_back({{"uri", uri_of(root + "/gone.tw")}, {"type", 2}});
    server.client.notify("workspace/didChangeWatchedFiles", json{{"changes", changes}});
    server.settle();
    const auto inner_list = server.last(uri_of(root + "/sub/inner.tw"));
    EXPECT_TRUE(with_code(inner_list, "DuplicatePassageName").empty()) << inner_list;
    const auto broken = with_code(server.last(main_uri), "BrokenLink");
    ASSERT_EQ(broken.size(), 1u) << server.last(main_uri);
    EXPECT_EQ(broken[0]["message"], "Link target 'Gone' not found in workspace");
    const auto lines = log_lines(server, "Skipped ");
    EXPECT_EQ(sorted(std::vector<std::string>(lines.begin() + 4, lines.end())),
              sorted({skipped[0], skipped[1], "Skipped " + root + "/gone.tw: a symbolic link, which is not followed"}));
    expect_fresh_diagnostics(server, root);

    // A link the editor opened joins the story while it is open, as any
    // open document does, and leaves it when closed.
    server.open(uri_of(link), read_file(root + "/sub/inner.tw"));
    server.settle();
    EXPECT_EQ(with_code(server.last(uri_of(link)), "DuplicatePassageName").size(), 1u) << server.last(uri_of(link));
    server.close(uri_of(link));
    server.settle();
    EXPECT_EQ(server.last(uri_of(link)), json::array());
    expect_fresh_diagnostics(server, root);
}

// A file open in the editor and deleted (or created again) on disk keeps the
// editor's passages while it is open, also as it is typed in; closed, the
// disk's text counts.
TEST(WatchedFilesE2E, ADeletedFileStaysWhileItIsOpen) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string main_uri = uri_of(root + "/main.tw");
    write_file(root + "/main.tw", kStoryData + "::Start\n[[Hall]]\n");
    const std::string hall_path = root + "/hall.tw";
    const std::string hall_uri = uri_of(hall_path);
    const std::string hall_text = "::Hall\nA hall.\n";
    write_file(hall_path, hall_text);
    SyncServer server(dir, root);
    server.open(hall_uri, hall_text);
    server.settle();
    const auto broken = [&] { return with_code(server.last(main_uri), "BrokenLink").size(); };
    ASSERT_EQ(broken(), 0u);

    fs::remove(hall_path);
    server.watched(hall_uri, 3);
    server.change(hall_uri, 2, json::array({json{{"range", range(1, 0, 1, 0)}, {"text", "Still "}}}));
    server.settle();
    EXPECT_EQ(broken(), 0u) << server.last(main_uri).dump();

    // Created again on disk with other text: the editor's text still wins.
    write_file(hall_path, "::Other\nElsewhere.\n");
    server.watched(hall_uri, 1);
    server.settle();
    EXPECT_EQ(broken(), 0u) << server.last(main_uri).dump();

    server.close(hall_uri);
    server.settle();
    EXPECT_EQ(broken(), 1u) << server.last(main_uri).dump();
}

// A StoryData file changed on disk to another version of the same format:
// the links that follow the version (<<display>> before SugarCube 2.37) are
// what a fresh server finds, either way.
TEST(WatchedFilesE2E, AnotherFormatVersionOnDiskIsFollowed) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string data_path = root + "/data.tw";
    const std::string main_uri = uri_of(root + "/main.tw");
    const auto story_data = [](const std::string& version) {
        return "::StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
               "\"format-version\":\"" + version + "\",\"start\":\"Start\"}\n";
    };
    write_file(data_path, story_data("2.36.1"));
    write_file(root + "/main.tw", "::Start\n<<display \"Gone\">>\n");
    SyncServer server(dir, root);
    server.settle();
    for (const std::string version : {"2.37.3", "2.36.1"}) {
        write_file(data_path, story_data(version));
        server.watched(uri_of(data_path), 2);
        server.settle();
        EXPECT_EQ(server.last(main_uri), fresh_diagnostics(root).at(main_uri)) << version;
    }
}

namespace {

// `text` as the editor shows it: the Windows-1252 é (0xE9) read as U+FFFD.
std::string as_shown(std::string text) {
    for (std::size_t at = text.find('\xE9'); at != std::string::npos; at = text.find('\xE9', at + 3)) {
        text.replace(at, 1, "\xEF\xBF\xBD");
    }
    return text;
}

// The lists of a fresh server on a folder of `files` (name to text), by
// name, with the locations they name moved to `root`.
std::map<std::string, json> fresh_lists_by_name(const std::map<std::string, std::string>& files,
                                                const std::string& root) {
    TempDir twin;
    const std::string twin_root = twin.path + "/story";
    for (const auto& [name, text] : files) write_file(twin_root + "/" + name, text);
    std::map<std::string, json> out;
    for (auto& [uri, list] : fresh_diagnostics(twin_root)) {
        std::string text = list.dump();
        const std::string from = uri_of(twin_root + "/");
        const std::string to = uri_of(root + "/");
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        out[uri.substr(from.size())] = json::parse(text);
    }
    return out;
}

}  // namespace

// A story file with a byte that is not UTF-8 (a Windows-1252 é) is read with
// U+FFFD for it, as the editor shows it: its passages are in the story and
// the ranges after the byte follow the editor's text. Each read of such a
// file from disk (indexing, a change on disk, many changes at once, closing,
// reading the folder again) is reported once, in the log and in a message
// the editor shows; typing in the open document is not.
TEST(WatchedFilesE2E, AFileWithBytesThatAreNotUtf8IsReadAsTheEditorShowsIt) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    std::map<std::string, std::string> files{
        {"main.tw", kStoryData + "::Start\n[[Cellar]] [[Attic]]\n"},
        {"cellar.tw", "::Cellar\nA caf\xE9 corner. [[Nowhere]] [[Start]]\n"},
    };
    for (const auto& [name, text] : files) write_file(root + "/" + name, text);
    const std::string cellar = root + "/cellar.tw";
    const std::string cellar_uri = uri_of(cellar);
    SyncServer server(dir, root);
    const auto shown = [&] {
        std::vector<std::string> out;
        for (const auto& p : server.params_of("window/showMessage")) {
            EXPECT_EQ(p["type"], 2);
            out.push_back(p["message"]);
        }
        return out;
    };
    const std::string cellar_message =
        cellar + " holds bytes that are not UTF-8. Tolm reads each such byte as U+FFFD (\uFFFD), as the editor "
                 "shows it; save the file as UTF-8 to keep its text.";
    // As a fresh server on the texts the editor shows: only Attic and Nowhere are missing.
    const auto expect_as_shown = [&] {
        std::map<std::string, std::string> shown_files;
        for (const auto& [name, text] : files) shown_files[name] = as_shown(text);
        const auto expected = fresh_lists_by_name(shown_files, root);
        for (const auto& [name, text] : files) {
            const json held = server.last(uri_of(root + "/" + name));
            EXPECT_EQ(held.is_null() ? json::array() : held,
                      expected.count(name) ? expected.at(name) : json::array())
                << name;
        }
    };
    EXPECT_EQ(shown(), std::vector<std::string>{cellar_message});
    EXPECT_EQ(log_lines(server, "Read "),
              std::vector<std::string>{"Read " + cellar +
                                       " with bytes that are not UTF-8, each taken as U+FFFD; the first is on line 2"});
    const auto broken = with_code(server.last(cellar_uri), "BrokenLink");
    ASSERT_EQ(broken.size(), 1u) << server.last(cellar_uri);
    EXPECT_EQ(with_code(server.last(uri_of(root + "/main.tw")), "BrokenLink").size(), 1u);
    expect_as_shown();

    // Changed on disk, with the byte on another line.
    files["cellar.tw"] = "::Cellar\n[[Start]]\n\xE9t\xE9 [[Nowhere]] [[Attic]]\n";
    write_file(cellar, files["cellar.tw"]);
    server.watched(cellar_uri, 2);
    server.settle();
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown().back(), cellar_message);
    EXPECT_EQ(log_lines(server, "Read ").back(),
              "Read " + cellar + " with bytes that are not UTF-8, each taken as U+FFFD; the first is on line 3");
    expect_as_shown();

    // Many files at once: one message names them all.
    json changes = json::array();
    for (int i = 0; i < 20; ++i) {
        const std::string name = file_name(i);
        files[name] = "::P" + std::to_string(i) + "\n" + (i < 4 ? "caf\xE9 " : "") + "[[Start]]\n";
        write_file(root + "/" + name, files[name]);
        changes.push_back({{"uri", uri_of(root + "/" + name)}, {"type", 1}});
    }
    server.client.notify("workspace/didChangeWatchedFiles", json{{"changes", changes}});
    server.settle();
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown().back(), "4 story files hold bytes that are not UTF-8: " + root + "/f0.tw, " + root + "/f1.tw, " +
                                  root + "/f2.tw and 1 more. Tolm reads each such byte as U+FFFD (\uFFFD), as the "
                                  "editor shows it; save the files as UTF-8 to keep their text.");
    expect_as_shown();

    // Open in the editor, its text wins: typing reads nothing from disk.
    server.open(cellar_uri, as_shown(files["cellar.tw"]));
    server.change(cellar_uri, 2, json::array({json{{"range", range(3, 0, 3, 0)}, {"text", "Dust.\n"}}}));
    server.change(cellar_uri, 3, json::array({json{{"range", range(3, 0, 4, 0)}, {"text", ""}}}));
    server.settle();
    EXPECT_EQ(shown().size(), 3u);
    // Closed, the file is read again.
    server.close(cellar_uri);
    server.settle();
    EXPECT_EQ(shown().size(), 4u);
    expect_as_shown();

    auto reply = server.client.request("tolm/reindexWorkspace", json{{"workspace_uri", uri_of(root)}});
    ASSERT_TRUE(reply);
    server.settle();
    ASSERT_EQ(shown().size(), 5u);
    EXPECT_EQ(shown().back().rfind("5 story files hold bytes that are not UTF-8: ", 0), 0u) << shown().back();
    expect_as_shown();
}
