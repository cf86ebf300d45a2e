// Files deleted, changed, created and renamed on disk, with the editor's
// watched-file events, and a document closed, while an indexing run reads
// the folder, the first run or a re-index, with another re-index sent at
// once or not: what the runs leave is what a fresh server reads from the
// disk, and each re-index counts the documents it left.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_support.hpp"
#include "editor_answers.hpp"
#include "generated_story.hpp"

using namespace tolm_test;

namespace {

constexpr int kRooms = 800;

const std::string kStory = kRoomsStoryStart + "<<greet>>[[Room 0]] [[Saved]] [[New]]\n";
const std::string kLibrary = ":: Library [widget]\n<<widget \"greet\">>Hello.<</widget>>\n";

std::string room(int i) { return "/rooms/room" + std::to_string(i) + ".tw"; }

void write_story(const std::string& root) {
    std::filesystem::remove_all(root);
    write_file(root + "/story.tw", kStory);
    write_file(root + "/library.tw", kLibrary);
    write_file(root + "/saved.tw", kSavedOnDisk);
    write_rooms(root, kRooms);
}

// One change on disk: the file's path below the story folder, its new
// text, or none for a deletion; a renaming is a deletion and a creation.
struct DiskChange {
    std::string path;
    std::optional<std::string> text;
    int event;  // 1 created, 2 changed, 3 deleted
};

// Eight files, spread over the order the folder is read in: two rooms
// deleted (the rooms before them keep links to them), two changed, two
// renamed (one into another folder), the widget library renamed, one file
// created.
const std::vector<DiskChange>& disk_changes() {
    static const std::vector<DiskChange> changes = {
        {room(100), std::nullopt, 3},
        {room(700), std::nullopt, 3},
        {room(200), ":: Room 200\nChanged. [[Ghost]] <<set $changed to 1>>\n", 2},
        {room(500), ":: Room 500\n<<print $changed>> [[Room 501]]\n", 2},
        {room(300), std::nullopt, 3},
        {"/moved/room300.tw", ":: Room 300\nMoved. [[Room 301]]\n", 1},
        {room(600), std::nullopt, 3},
        {"/rooms/renamed600.tw", ":: Room 600 again\n[[Room 601]]\n", 1},
        {"/library.tw", std::nullopt, 3},
        {"/lib/widgets.tw", kLibrary, 1},
        {"/new.tw", ":: New\n<<greet>> [[Room 2]] [[Missing]]\n", 1},
    };
    return changes;
}

void change_disk(const std::string& root) {
    for (const auto& change : disk_changes()) {
        if (change.text) {
            write_file(root + change.path, *change.text);
        } else {
            std::filesystem::remove(root + change.path);
        }
    }
}

// The changes made and their events sent in one notification, as an editor
// batches what a branch switch does.
void change_disk_with_events(LspTestClient& client, const std::string& root) {
    change_disk(root);
    json events = json::array();
    for (const auto& change : disk_changes()) events.push_back({{"uri", uri_of(root + change.path)}, {"type", change.event}});
    client.notify("workspace/didChangeWatchedFiles", json{{"changes", events}});
}

std::size_t files_on_disk(const std::string& root) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) n += entry.is_regular_file();
    return n;
}

// What the editor reads: every published list, and every answer about the
// documents concerned (the gone ones included) and about the story.
EditorAnswers answers(LspTestClient& client, const std::string& root) {
    std::vector<std::string> uris = {uri_of(root + "/story.tw"), uri_of(root + "/saved.tw"),
                                     uri_of(root + room(99)), uri_of(root + room(699))};
    for (const auto& change : disk_changes()) uris.push_back(uri_of(root + change.path));
    return editor_answers(client, uri_of(root), uris);
}

}  // namespace

// Held open when the run starts: saved.tw with changes not saved. At a
// point of the first run or of a re-index, eight files change on disk with
// their events and saved.tw is closed; in some cases a re-index is sent
// right after, which overlaps the run. The answers equal a fresh server's
// on the disk as it is then: no passage of a deleted or renamed file under
// its old URI, the changed texts, the new files, the broken links to the
// rooms gone. Each re-index answers with the documents it left, all of the
// story's files.
TEST(IndexingFileEventsE2E, WhatTheRunsLeaveIsWhatAFreshServerReads) {
    struct Moment {
        const char* name;
        double point;      // share of the files parsed
        bool reindex;      // in a re-index, after the first run
        bool another;      // a re-index sent right after the changes
    };
    const Moment moments[] = {
        {"first run, as it announces its files", 0.0, false, false},
        {"first run, halfway", 0.5, false, false},
        {"first run, near its end", 0.95, false, false},
        {"re-index, halfway", 0.5, true, false},
        {"re-index, early, another re-index after", 0.1, true, true},
        {"first run, halfway, a re-index after", 0.5, false, true},
    };

    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string saved = uri_of(root + "/saved.tw");
    write_story(root);
    change_disk(root);
    const std::size_t story_files = files_on_disk(root);
    EditorAnswers fresh;
    {
        TempDir logs;
        IndexedServer server(logs, uri_of(root), nullptr, editor_capabilities());
        ASSERT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete);
        fresh = answers(server.client, root);
    }
    // The changes show: a broken link to a deleted room, none to a renamed one.
    const auto broken_links = [&](int i) {
        const std::string key = "diagnostics " + uri_of(root + room(i));
        return fresh.count(key) ? with_code(fresh.at(key), "BrokenLink").size() : 0;
    };
    ASSERT_EQ(broken_links(99), 1u);
    ASSERT_EQ(broken_links(299), 0u);

    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        write_story(root);
        TempDir logs;
        IndexedServer server(logs, uri_of(root), nullptr, editor_capabilities(), [&](LspTestClient& client) {
            client.notify("textDocument/didOpen", json{{"textDocument",
                                                        {{"uri", saved},
                                                         {"languageId", "twee"},
                                                         {"version", 3},
                                                         {"text", kSavedInEditor}}}});
        });
        std::vector<int> reindexes;
        if (moment.reindex) {
            ASSERT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete);
            server.client.drop_received();
            send_reindex(server.client, root, 9001);
            reindexes.push_back(9001);
        }
        wait_for_progress(server.client, moment.point);
        change_disk_with_events(server.client, root);
        server.client.notify("textDocument/didClose", json{{"textDocument", {{"uri", saved}}}});
        if (moment.another) {
            send_reindex(server.client, root, 9002);
            reindexes.push_back(9002);
        }
        if (!moment.reindex) ASSERT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete);
        for (const int id : reindexes) {
            auto reply = server.client.wait_for_response(id, std::chrono::seconds(60));
            ASSERT_TRUE(reply);
            EXPECT_EQ((*reply)["result"]["success"], true);
            EXPECT_EQ((*reply)["result"]["files_indexed"], story_files) << "re-index " << id;
        }
        wait_until_handled(server.client);
        for (const auto& difference : answer_differences(answers(server.client, root), fresh)) {
            ADD_FAILURE() << difference;
        }
    }
}
