#pragma once
// A generated SugarCube story of many small rooms, big enough that what an
// editor sends while the server indexes it lands inside the run, and the
// wait for a point of that run.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"

namespace tolm_test {

// The StoryData passage of the generated story, then the start of its
// Start passage.
inline const std::string kRoomsStoryStart =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.37.3\", \"start\": \"Start\"}\n\n"
    ":: Start\n<<set $visits to 0>>";
// A file on disk that the editor holds open with changes not saved.
inline const std::string kSavedOnDisk = ":: Saved\nThe disk's text. [[Room 1]]\n";
inline const std::string kSavedInEditor =
    ":: Saved\nThe editor's text. [[Gone]]\n\n:: Extra\n<<set $extra to 1>>[[Start]]\n";

// Writes `count` files `rooms/room<i>.tw` below `root`: room i sets and
// tests a variable of its own and links to the next, the last to room 0.
inline void write_rooms(const std::string& root, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        write_file(root + "/rooms/room" + n + ".tw",
                   ":: Room " + n + "\n<<set $r" + n + " to $visits + 1>><<if $r" + n + " gt 2>>Again.<</if>> [[Room " +
                       std::to_string((i + 1) % count) + "]]\n");
    }
}

// Waits until the run has parsed `share` of its files (0: it has announced
// them); the progress of a run that has ended is still there.
inline void wait_for_progress(LspTestClient& client, double share) {
    auto reached = client.wait_for(
        [share](const json& m) {
            if (m.value("method", "") != "tolm/indexProgress") return false;
            const double total = m["params"]["total_files"];
            const double parsed = m["params"]["parsed_files"];
            return parsed >= share * total;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(reached);
}

// "tolm/reindexWorkspace" for the folder, sent without waiting for its answer.
inline void send_reindex(LspTestClient& client, const std::string& root, int id) {
    client.send(json{{"jsonrpc", "2.0"},
                     {"id", id},
                     {"method", "tolm/reindexWorkspace"},
                     {"params", {{"workspace_uri", uri_of(root)}}}});
}

// Returns once everything sent before has been handled: notifications are
// handled in order, and closing a document never opened publishes a list.
inline void wait_until_handled(LspTestClient& client) {
    client.notify("textDocument/didClose", json{{"textDocument", {{"uri", "untitled:barrier-1"}}}});
    ASSERT_TRUE(client.wait_for(
        [](const json& m) {
            return m.value("method", "") == "textDocument/publishDiagnostics" &&
                   m["params"]["uri"] == "untitled:barrier-1";
        },
        std::chrono::seconds(60)));
}

}  // namespace tolm_test
