// Documents the editor closes, or closes and opens again with other text,
// while an indexing run reads the folder: whenever the close comes, what
// the run leaves is what a fresh server shows given the same disk and the
// documents open at its end.
#include <gtest/gtest.h>

#include <functional>

#include "e2e_support.hpp"
#include "editor_answers.hpp"
#include "generated_story.hpp"

using namespace tolm_test;

namespace {

// Enough rooms that the run is still reading when the close comes.
constexpr int kRooms = 800;

const std::string kStory = kRoomsStoryStart + "[[Room 0]] [[Draft]] [[Saved]] [[Extra]] [[Other]]\n[[\n";
// Never saved.
const std::string kDraft = ":: Draft\nA draft of <<print $visits>>. [[Nowhere]]\n";
const std::string kOther = "\n:: Other\nOther text, <<set $other to 2>>[[Room 2]] [[Elsewhere]]\n";

void write_story(const std::string& root) {
    write_file(root + "/story.tw", kStory);
    write_file(root + "/saved.tw", kSavedOnDisk);
    write_rooms(root, kRooms);
}

void open_document(LspTestClient& client, const std::string& uri, const std::string& text) {
    client.notify("textDocument/didOpen",
                  json{{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", 4}, {"text", text}}}});
}

void close_document(LspTestClient& client, const std::string& uri) {
    client.notify("textDocument/didClose", json{{"textDocument", {{"uri", uri}}}});
}

// What the editor reads: every answer about the story's documents, and
// link completion after Start's "[[".
EditorAnswers answers(LspTestClient& client, const std::string& root) {
    const std::vector<std::string> uris = {uri_of(root + "/story.tw"), uri_of(root + "/saved.tw"),
                                           uri_of(root + "/draft.tw")};
    EditorAnswers out = editor_answers(client, uri_of(root), uris);
    auto completion = client.request(
        "textDocument/completion",
        json{{"textDocument", {{"uri", uris[0]}}}, {"position", {{"line", 5}, {"character", 2}}}},
        std::chrono::seconds(60));
    out["link completion"] = completion ? (*completion)["result"] : json("no answer");
    return out;
}

}  // namespace

// Held open when the run starts: draft.tw, never saved, and saved.tw with
// changes not saved. Each is closed (the changes discarded) while a run
// reads the folder, the first run or a re-index, at several points of it;
// in one case the draft is opened again at once with other text. The
// answers equal a fresh server's whether or not the close lands inside the
// run: no passage of a closed draft, the disk's text of a closed file, no
// passage or range of a draft's first text once it is opened again.
TEST(IndexingClosesE2E, WhatARunLeavesIsWhatAFreshServerReads) {
    struct Action {
        const char* name;
        bool reopened;  // the draft opened again with other text
    };
    const Action actions[] = {{"both closed", false}, {"draft closed and opened again", true}};
    // When the close comes: the share of the files parsed, in the first run
    // or in a re-index.
    const std::pair<double, bool> points[] = {{0.0, false}, {0.5, false}, {0.97, false},
                                              {1.0, false}, {0.5, true},  {0.97, true}};

    TempDir dir;
    const std::string root = dir.path + "/story";
    write_story(root);
    const std::string draft = uri_of(root + "/draft.tw");
    const std::string saved = uri_of(root + "/saved.tw");
    auto open_at_start = [&](LspTestClient& client) {
        open_document(client, draft, kDraft);
        open_document(client, saved, kSavedInEditor);
    };

    for (const auto& action : actions) {
        auto close = [&](LspTestClient& client) {
            close_document(client, draft);
            if (action.reopened) {
                open_document(client, draft, kOther);
            } else {
                close_document(client, saved);
            }
        };
        EditorAnswers fresh;
        {
            TempDir logs;
            IndexedServer server(logs, uri_of(root), nullptr, editor_capabilities(), [&](LspTestClient& client) {
                if (action.reopened) {
                    open_document(client, draft, kOther);
                    open_document(client, saved, kSavedInEditor);
                }
            });
            ASSERT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete);
            fresh = answers(server.client, root);
        }
        // The case shows its fault: a draft that stays is no fresh start.
        ASSERT_EQ(fresh.count("diagnostics " + draft) != 0, action.reopened);

        for (const auto& [point, reindex] : points) {
            SCOPED_TRACE(std::string(action.name) + ", at " + std::to_string(point) +
                         (reindex ? ", re-index" : ", first run"));
            TempDir logs;
            IndexedServer server(logs, uri_of(root), nullptr, editor_capabilities(), open_at_start);
            if (reindex) {
                ASSERT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete);
                server.client.drop_received();
                const int id = 9001;
                send_reindex(server.client, root, id);
                wait_for_progress(server.client, point);
                close(server.client);
                auto reply = server.client.wait_for_response(id, std::chrono::seconds(60));
                ASSERT_TRUE(reply);
                EXPECT_EQ((*reply)["result"]["success"], true);
            } else {
                wait_for_progress(server.client, point);
                close(server.client);
                ASSERT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete);
            }
            wait_until_handled(server.client);
            for (const auto& difference : answer_differences(answers(server.client, root), fresh)) {
                ADD_FAILURE() << difference;
            }
        }
    }
}
