#pragma once
// Document synchronisation: the editor's open, change, close and save
// notifications, the watched-file events, and the diagnostics sequence that
// ends every change to the model.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::sync {

// One entry of a "didChange" notification's `contentChanges`: without a range
// the text replaces the whole document.
struct ContentChange {
    std::optional<helpers::position::Range> range;
    std::string text;
};

// Reads `contentChanges` up to its first malformed entry: one that is not an
// object, has no text (or text that is not a string) or has a range that
// does not read (a null or absent range is a full replacement). When there
// is one (or the list is no list), `refused` (when given) says why; the
// entries before it are returned.
std::vector<ContentChange> read_content_changes(const nlohmann::json& changes, std::string* refused = nullptr);

// What applying a change list did to the held text.
struct AppliedChanges {
    // A change without a range replaced the text.
    bool replaced = false;
    // The ranged changes after the last replacement, if any: bytes [start,
    // old_end) of the text before them became [start, new_end).
    bool edited = false;
    std::size_t start = 0;
    std::size_t old_end = 0;
    std::size_t new_end = 0;
    // How many lines they added (negative: removed).
    std::ptrdiff_t line_shift = 0;
};

// Applies `changes` in order to the text held for the URI in
// `open_documents` (the empty text when none is held, which makes the
// entry): a change without a range replaces the text, a ranged change edits
// the text as left by the changes before it, its position read through the
// text's kept line index. The workspace document's snapshot and version
// follow when the document has a snapshot. Call with the write side held.
AppliedChanges apply_document_changes(state::ServerStateInner& inner, const tolm_core::uri::Url& uri,
                                      std::int32_t version, std::vector<ContentChange> changes);

struct SequenceOptions {
    // Schedule the coalesced semantic-token refresh at the end.
    bool refresh = true;
    // Documents whose lists go out even when unchanged, first (the document
    // the editor opened).
    std::vector<std::string> forced = {};
    // Documents listed next (the documents an edit was about); their lists
    // go out only when they changed.
    std::vector<std::string> first = {};
    // Contain a failure of the analysis (did_open): log it with this URI and
    // publish with no workspace diagnostics.
    std::optional<std::string> contain_for_uri;
    // Log the did_change analysis summary for this URI.
    std::optional<std::string> change_summary_for_uri;
};

// Analysis of what the model changes since the last sequence can have
// altered, publication of every list that differs from the one the editor
// holds (awaited under the read side), then one coalesced refresh.
void run_diagnostics_sequence(state::ServerState& state, const SequenceOptions& options = {});

// The text of a failure caught while running a call: the exception's
// message, the thrown text, or "unknown panic".
std::string current_failure_text();

// Folds a newer "didChange" into a queued one of the same document: its
// changes follow the queued ones and its version wins. False (nothing
// changed) for another document or when either does not read whole (no
// document URI, no list of changes, a change that `read_content_changes`
// refuses): each is then handled on its own.
bool merge_did_change(nlohmann::json& queued, const nlohmann::json& newer);

// The notification handlers behind the server state's members of the same
// names. None of them fails towards the client; after "shutdown" did_open and
// did_change do nothing.
void did_open(state::ServerState& state, const nlohmann::json& params);
void did_change(state::ServerState& state, const nlohmann::json& params);
void did_close(state::ServerState& state, const nlohmann::json& params);
void did_save(state::ServerState& state, const nlohmann::json& params);
void did_change_configuration(state::ServerState& state, const nlohmann::json& params);

// "textDocument/publishDiagnostics" with an empty list and no version.
void publish_empty_diagnostics(jsonrpc::Client& client, const std::string& uri);

// Handles "workspace/didChangeWatchedFiles": the files of the created and
// changed events are read (regular files within the size limit only), then
// every event is applied in order and the diagnostics are published once.
// While a document is open in the editor, its text wins over the disk: a
// change or deletion on disk leaves it alone.
void did_change_watched_files(state::ServerState& state, const nlohmann::json& params);

}  // namespace tolm_server::handlers::sync
