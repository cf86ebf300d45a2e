// The editor's open, change, close and save notifications, and the
// diagnostics sequence that ends every change to the model.
#include "server/handlers/sync.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "core/workspace/workspace.hpp"
#include "server/handlers/helpers/custom_macro_tokens.hpp"
#include "server/handlers/helpers/derived_analysis.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/format_change.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/model_update.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/region_update.hpp"
#include "server/incremental/publisher.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::sync {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::sync";

using helpers::position::Position;
using helpers::position::Range;
using json = nlohmann::json;

// Gives none for a missing, non-integer or out-of-range number, so a caller can treat each bad
// position alike.
std::optional<Position> read_position(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto line = value.find("line");
    auto character = value.find("character");
    if (line == value.end() || character == value.end()) return std::nullopt;
    if (!line->is_number_unsigned() && !line->is_number_integer()) return std::nullopt;
    if (!character->is_number_unsigned() && !character->is_number_integer()) return std::nullopt;
    const auto l = line->get<std::int64_t>();
    const auto c = character->get<std::int64_t>();
    // Both numbers are held in 64 bits until this test, so the casts below cannot cut a value:
    // 4294967296 is refused rather than turned into 0.
    if (l < 0 || c < 0 || l > UINT32_MAX || c > UINT32_MAX) return std::nullopt;
    return Position{static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(c)};
}

// The normalised URI of `textDocument.uri`; none when it is missing or no URL.
std::optional<tolm_core::uri::Url> document_uri(const json& params) {
    if (!params.is_object()) return std::nullopt;
    auto doc = params.find("textDocument");
    if (doc == params.end() || !doc->is_object()) return std::nullopt;
    auto uri = doc->find("uri");
    if (uri == doc->end() || !uri->is_string()) return std::nullopt;
    auto parsed = tolm_core::uri::Url::parse(uri->get<std::string>());
    if (!parsed) {
        log::warn(kTarget, "Ignoring document notification for a URI that does not parse: {}", parsed.error());
        return std::nullopt;
    }
    // The normalised form is what the maps of the state are keyed by, so different spellings that
    // normalise alike reach one entry.
    return helpers::uri::normalize_file_uri(*parsed);
}

// Call this after `document_uri` has succeeded: that proves `textDocument` is there, and looking
// up a missing key in a const JSON object is undefined. A missing or non-integer version reads as
// 0.
std::int32_t document_version(const json& params) {
    const auto& doc = params["textDocument"];
    auto version = doc.find("version");
    if (version == doc.end() || !version->is_number_integer()) return 0;
    return static_cast<std::int32_t>(version->get<std::int64_t>());
}

std::string list_form(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + names[i] + "\"";
    }
    return out + "]";
}

// Keys of `open_documents` naming the same local file as `uri` under another text.
std::vector<std::string> stale_equivalent_keys(const state::ServerStateInner& inner, const tolm_core::uri::Url& uri) {
    std::vector<std::string> out;
    const auto own = tolm_core::workspace::comparable_file_path(uri.as_str());
    // A URI without a comparable file path has no equivalents to look for.
    if (!own) return out;
    for (const auto& [key, text] : inner.open_documents) {
        // The document's own key is left out, so the caller can erase all that is returned without
        // losing the entry it is about to fill.
        if (key == uri.as_str()) continue;
        auto parsed = tolm_core::uri::Url::parse(key);
        if (!parsed || parsed->cannot_be_a_base()) continue;
        if (auto other = tolm_core::workspace::comparable_file_path(key); other && *other == *own) {
            out.push_back(key);
        }
    }
    return out;
}

}  // namespace

// To be called inside a catch block only: it rethrows the exception being handled to learn its
// type, and a bare throw with none in flight ends the process.
std::string current_failure_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        // A null pointer may be thrown as well, and building a string from it would be undefined.
        return s ? s : "unknown panic";
    } catch (...) {
        return "unknown panic";
    }
}

namespace {

// Reads one entry of `contentChanges`: its range into `range` and, when
// `text` is given, its text; what is wrong with it when it does not read.
std::optional<std::string> read_content_change(const json& entry, std::optional<Range>& range,
                                               std::string* text) {
    // None means the entry reads; a returned string is the fault, worded to follow "change N" in
    // the log.
    if (!entry.is_object()) return "is not an object";
    auto found = entry.find("text");
    if (found == entry.end() || !found->is_string()) return "has no text";
    if (text) *text = found->get<std::string>();
    // Cleared for each entry because `well_formed_did_change` passes the same variable for all of
    // them. A missing or null range then means that the text replaces the whole document.
    range.reset();
    auto r = entry.find("range");
    if (r != entry.end() && !r->is_null()) {
        if (!r->is_object()) return "has a range that is not an object";
        // A missing "start" or "end" becomes a null value here, which `read_position` refuses like
        // any other non-object.
        auto start = read_position(r->value("start", json()));
        auto end = read_position(r->value("end", json()));
        if (!start || !end) return "has a range that does not read";
        range = Range{*start, *end};
    }
    return std::nullopt;
}

// Whether a "didChange" names its document and every change of it reads,
// so that it is applied whole.
bool well_formed_did_change(const json& params) {
    if (!params.is_object()) return false;
    auto doc = params.find("textDocument");
    if (doc == params.end() || !doc->is_object()) return false;
    auto uri = doc->find("uri");
    if (uri == doc->end() || !uri->is_string()) return false;
    auto changes = params.find("contentChanges");
    if (changes == params.end() || !changes->is_array()) return false;
    std::optional<Range> range;
    // The negation turns "no fault" into true. An empty list of changes passes.
    return std::all_of(changes->begin(), changes->end(),
                       [&](const json& entry) { return !read_content_change(entry, range, nullptr); });
}

}  // namespace

// Stops at the first bad entry and returns the ones before it. If the second of three has no text,
// the result holds one change and `refused` says "change 1 has no text". `refused` is left
// untouched when all entries read, so the caller passes in an empty string and tests that.
std::vector<ContentChange> read_content_changes(const json& changes, std::string* refused) {
    std::vector<ContentChange> out;
    if (!changes.is_array()) {
        if (refused) *refused = "contentChanges is not a list";
        return out;
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ContentChange change;
        if (auto fault = read_content_change(changes[i], change.range, &change.text)) {
            if (refused) *refused = "change " + std::to_string(i) + " " + *fault;
            return out;
        }
        out.push_back(std::move(change));
    }
    return out;
}

// Brings the stored text, its line index and, where one exists, the document's snapshot to the
// state after all changes. It alters shared state, so the caller must hold the write lock. The
// result tells the caller which bytes were touched, or that the whole text was replaced.
AppliedChanges apply_document_changes(state::ServerStateInner& inner, const tolm_core::uri::Url& uri,
                                      std::int32_t version, std::vector<ContentChange> changes) {
    const std::string& key = uri.as_str();
    // A key without a text gets an empty one here, and the changes apply to that.
    std::string& text = inner.open_documents[key];
    AppliedChanges applied;
    // Nothing to apply leaves the document's version as it was too.
    if (changes.empty()) return applied;

    // Every change is resolved against the text the ones before it left; the
    // bytes they touched are kept as one span of the text before and after.
    std::vector<tolm_core::document::ByteEdit> edits;
    std::ptrdiff_t lines_before = 0;
    for (auto& change : changes) {
        if (!change.range) {
            // A full text makes the changes before it irrelevant, so the collected edits and the
            // span start again, and the line index of the old text is dropped. Ranged changes may
            // still follow; `replaced` then stays set beside `edited`.
            text = std::move(change.text);
            inner.line_indexes.erase(key);
            edits.clear();
            applied = AppliedChanges{};
            applied.replaced = true;
            continue;
        }
        // Fetched anew for each change, since a full replacement in between erases the index.
        auto* lines = helpers::model::kept_lines(inner, key);
        // Taken before the first ranged edit alone, so that `line_shift` covers all of them
        // together.
        if (!applied.edited) lines_before = static_cast<std::ptrdiff_t>(lines->line_count());
        std::size_t start = lines->offset(change.range->start.line, change.range->start.character);
        std::size_t end = lines->offset(change.range->end.line, change.range->end.character);
        // A reversed range becomes an insertion at its start; otherwise the unsigned length below
        // would wrap.
        if (end < start) end = start;
        const std::size_t inserted = change.text.size();
        text.replace(start, end - start, change.text);
        // The index is updated after the text because it is given the new text together with the
        // offsets of the old one. The next change resolves its positions through it.
        lines->apply_edit(text, start, end, inserted);
        applied.line_shift = static_cast<std::ptrdiff_t>(lines->line_count()) - lines_before;
        // Signed, since an edit can shrink the text: replacing four bytes with one gives -3.
        const auto delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(end - start);
        if (!applied.edited) {
            applied.edited = true;
            applied.start = start;
            applied.old_end = end;
            applied.new_end = start + inserted;
        } else {
            // The hull of both, in the text before all of them and after this one.
            const auto moved = static_cast<std::ptrdiff_t>(applied.new_end) - static_cast<std::ptrdiff_t>(applied.old_end);
            // Say the first edit turned bytes 10 to 12 into five bytes, giving old end 12 and new
            // end 15, and the next deletes bytes 20 to 21. Then `moved` is 3 and `reach` is 21, so
            // the new end is 20 and the old end 18: byte 21 between the edits was byte 18 before
            // both.
            const std::size_t reach = std::max(applied.new_end, end);
            applied.start = std::min(applied.start, start);
            applied.new_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(reach) + delta);
            applied.old_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(reach) - moved);
        }
        // The text is moved out last, after its size and content have been used above.
        edits.push_back({start, end, std::move(change.text)});
    }

    // A stored document keeps no snapshot once parsed; one that has one
    // follows the edits.
    const auto* stored = inner.workspace.get_document(key);
    if (!stored || !stored->snapshot) return applied;
    auto document = inner.workspace.get_document_mut(key);
    // The edits before a full replacement were discarded, so the snapshot cannot be brought along
    // step by step. It is rebuilt from the final text, which already holds any ranged changes that
    // came after.
    if (applied.replaced) {
        document->version = version;
        document->set_snapshot_from_text(text);
        document->snapshot->version = version;
        return applied;
    }
    // The order matters: each edit's offsets count in the text that the ones before it left.
    for (const auto& edit : edits) document->snapshot->apply_change(edit.start, edit.end, edit.text);
    document->version = version;
    document->snapshot->version = version;
    log::debug(kTarget, "apply_document_changes: snapshot follows file={} version={} change_count={}", key, version,
               edits.size());
    return applied;
}

// Takes the state's read lock itself, so a caller must have let go of its write lock first; the
// handlers here do so by closing the block that holds the guard.
void run_diagnostics_sequence(state::ServerState& state, const SequenceOptions& options) {
    // Definitions of custom macros that came or went colour calls elsewhere.
    const bool recoloured = helpers::custom_macro_tokens::follow(state);
    {
        auto guard = state.inner->read();
        const auto& inner = *guard;
        incremental::PublishOptions publish;
        publish.forced = options.forced;
        publish.first = options.first;
        if (options.change_summary_for_uri) publish.summary_for = *options.change_summary_for_uri;
        try {
            inner.publisher->publish(state.client, inner, guard.generation(), publish);
        } catch (...) {
            // Without a URI to contain the failure for, it goes on to the caller. With one it is
            // logged and the sequence continues, so the token refresh below can still take place.
            if (!options.contain_for_uri) throw;
            log::error(kTarget, "did_open: analyze_with_format_vars panicked for {}: {}", *options.contain_for_uri,
                       current_failure_text());
        }
        if (options.change_summary_for_uri && log::enabled(log::Level::Debug, kTarget)) {
            const auto& ws = inner.workspace;
            log::debug(kTarget, "did_change: workspace summary total_documents={} total_passages={}",
                       ws.document_count(), ws.passage_count());
        }
    }
    // Asked for after the read guard is gone, either because the caller wants it or because calls
    // in other places changed their colour.
    if (options.refresh || recoloured) state.schedule_semantic_token_refresh();
}

void publish_empty_diagnostics(jsonrpc::Client& client, const std::string& uri) {
    // A list sent for a URI replaces the one before it, so an empty one clears what the editor
    // shows.
    client.send_notification("textDocument/publishDiagnostics", json{{"uri", uri}, {"diagnostics", json::array()}});
}

// Takes in the editor's text and, once the workspace is indexed, parses it and updates the model
// in the same write lock. Diagnostics and the notice of a format change come after the lock is
// released.
void did_open(state::ServerState& server, const json& params) {
    if (server.shutting_down.load()) return;
    auto uri = document_uri(params);
    if (!uri) return;
    const std::string key = uri->as_str();
    log::info(kTarget, "did_open: {}", key);
    const auto& doc = params["textDocument"];
    const std::int32_t version = document_version(params);
    std::string text;
    // A missing text is taken as an empty document.
    if (auto t = doc.find("text"); t != doc.end() && t->is_string()) text = t->get<std::string>();

    std::optional<helpers::format_change::FormatChange> format_change;
    {
        auto guard = server.inner->write();
        auto& state = *guard;
        state.document_versions[key] = version;
        const bool indexed = state.workspace.indexed;
        if (uri->to_file_path()) {
            // The same file may already be held under another spelling of its URI. Its text,
            // format diagnostics and token groups go, so that the story does not count the file
            // twice.
            for (const auto& stale : stale_equivalent_keys(state, *uri)) {
                log::debug(kTarget, "Removing stale URI-equivalent entry: {} (canonical: {})", stale, key);
                state.open_documents.erase(stale);
                state.format_diagnostics.erase(stale);
                state.token_groups.erase(stale);
                helpers::model::note_document(state, guard.generation(), stale);
                // While indexing runs, the old key is put among the unsettled documents as well as
                // the new one.
                if (!indexed) state.unsettled_documents.insert(stale);
            }
        }
        state.client_open_uris.insert(key);
        std::string& stored = state.open_documents[key];
        // From here on `text` is moved from and `stored` is the one to read.
        stored = std::move(text);
        helpers::model::note_document(state, guard.generation(), key);
        if (!indexed) {
            log::debug(kTarget,
                       "did_open: deferring parse \u2014 workspace indexing in progress (format not yet resolved)");
            state.unsettled_documents.insert(key);
            // Returns without parsing or publishing: the format that decides how to parse is not
            // known yet. The text and version are stored by now, and the key is marked unsettled.
            return;
        }

        auto parsed = helpers::parsing::parse_with_format_plugin(state.format_registry, *uri, stored,
                                                                 state.workspace.resolve_format(), version);
        if (log::enabled(log::Level::Info, kTarget)) {
            std::string listed;
            for (const auto& p : parsed.first.passages) {
                if (!listed.empty()) listed += ", ";
                listed += fmt::format("\"{}(links={},vars={},special={})\"", p.name, p.links.size(), p.var_ops.size(),
                                      p.is_special);
            }
            log::info(kTarget, "did_open: passages defined passage_count={} passages=[{}]",
                      parsed.first.passages.size(), listed);
        }
        // Runs before `store_parsed`, which takes the parse result over by move.
        helpers::parsing::extract_and_set_metadata(state.workspace, parsed.first, stored);
        try {
            helpers::model::store_parsed(state, guard.generation(), std::move(parsed));
            format_change = helpers::model::follow_resolved_format(state, guard.generation());
        } catch (...) {
            log::error(kTarget, "did_open: rebuild_graph panicked for {}: {}", key, current_failure_text());
            // A failure may have left the model half updated, so everything is noted as changed
            // instead of this one document. The handler then goes on to the diagnostics.
            helpers::model::note_everything(state, guard.generation());
        }
    }
    SequenceOptions options;
    // The opened document is forced in the publish, and a failure while publishing is contained
    // for it.
    options.forced = {key};
    options.contain_for_uri = key;
    run_diagnostics_sequence(server, options);
    // Sent last, outside the lock, and only when the resolved format did change.
    if (format_change) helpers::format_change::announce(server.client, std::move(*format_change));
}

// Folds a newer change notification into one still queued, so both are handled by a single parse.
// A false return leaves `queued` untouched, and the two must then be handled one after the other.
// Versions 3 and 4 of one document become one notification with the changes of both and version 4.
bool merge_did_change(json& queued, const json& newer) {
    // A malformed notification is refused on its own: folded, it would take
    // the well-formed changes of the other down with it.
    if (!well_formed_did_change(queued) || !well_formed_did_change(newer)) return false;
    const json& b = newer["textDocument"];
    // The URIs are compared as sent, not normalised: two spellings of one file are not folded.
    if (queued["textDocument"]["uri"] != b["uri"]) return false;
    json& changes = queued["contentChanges"];
    // Appended behind the queued ones, because the newer ranges count in the text that those
    // leave.
    for (const auto& change : newer["contentChanges"]) changes.push_back(change);
    if (auto version = b.find("version"); version != b.end()) {
        queued["textDocument"]["version"] = *version;
    } else {
        // Without this the queued version would stay and be recorded for a text it does not
        // describe.
        queued["textDocument"].erase("version");
    }
    return true;
}

namespace {

// The parse of the whole changed file (the edit's passages alone were not enough).
void did_change_whole_file(state::ServerStateInner& state, std::uint64_t generation, const tolm_core::uri::Url& uri,
                           std::int32_t version, std::string_view stored) {
    const std::string& key = uri.as_str();
    {
        auto parsed = helpers::parsing::parse_with_format_plugin(state.format_registry, uri, stored,
                                                                 state.workspace.resolve_format(), version);
        // Reads the parse result, so it must come before the move into `store_parsed`.
        helpers::parsing::extract_and_set_metadata(state.workspace, parsed.first, stored);
        // The name lists serve the trace line alone, so they are gathered only when it will be
        // written.
        const bool tracing = log::enabled(log::Level::Trace, kTarget);
        std::vector<std::string> old_names;
        std::vector<std::string> new_names;
        if (tracing) {
            // The old names have to be collected now; after the store the workspace holds the new
            // passages.
            if (const auto* before = state.workspace.get_document(key)) {
                for (const auto& p : before->passages) old_names.push_back(p.name);
            }
            for (const auto& p : parsed.first.passages) new_names.push_back(p.name);
        }
        helpers::model::store_parsed(state, generation, std::move(parsed));
        if (tracing) {
            std::vector<std::string> added, removed, modified;
            // A name in both lists counts as modified even when the passage itself is unchanged.
            for (const auto& n : old_names) {
                (std::find(new_names.begin(), new_names.end(), n) == new_names.end() ? removed : modified).push_back(n);
            }
            for (const auto& n : new_names) {
                if (std::find(old_names.begin(), old_names.end(), n) == old_names.end()) added.push_back(n);
            }
            log::trace(kTarget, "apply_document_update: added={} removed={} modified={}, graph nodes={} edges={}",
                       list_form(added), list_form(removed), list_form(modified), state.workspace.graph.node_count(),
                       state.workspace.graph.edge_count());
        }
    }
}

}  // namespace

// Applies the changes and parses under one write lock, so no reader sees the new text with the old
// passages. Diagnostics follow under their own read lock.
void did_change(state::ServerState& server, const json& params) {
    if (server.shutting_down.load()) return;
    auto uri = document_uri(params);
    if (!uri) return;
    const std::string key = uri->as_str();
    const std::int32_t version = document_version(params);
    log::debug(kTarget, "did_change: {} (v{})", key, version);
    std::string refused;
    auto it = params.find("contentChanges");
    // A missing `contentChanges` is passed on as null, which is refused as not being a list; with
    // no change read, the handler then returns below.
    auto changes = read_content_changes(it != params.end() ? *it : json(), &refused);
    if (!refused.empty()) {
        // The changes before the malformed one are what the editor's text
        // went through first; the malformed one and all after it are dropped.
        log::warn(kTarget, "did_change: refused a malformed change for {} (v{}): {}; {} change(s) before it applied",
                  key, version, refused, changes.size());
        if (changes.empty()) return;  // the text stays as it is
    }

    std::optional<helpers::format_change::FormatChange> format_change;
    {
        auto guard = server.inner->write();
        auto& state = *guard;
        state.document_versions[key] = version;
        const auto applied = apply_document_changes(state, *uri, version, std::move(changes));
        // Read after the changes were applied, so this is the text the whole-file parse works on.
        const std::string& stored = state.open_documents[key];
        state.debounce.record_edit();

        // The passages the edits touched are parsed again where that is
        // enough; the whole file otherwise.
        const bool in_place = !applied.replaced && applied.edited &&
                              helpers::region::reparse_touched_passages(state, guard.generation(), *uri, version,
                                                                        applied.start, applied.old_end,
                                                                        applied.new_end, applied.line_shift);
        // Reached after a full replacement, for an empty list of changes, or when the touched
        // passages could not be parsed on their own.
        if (!in_place) did_change_whole_file(state, guard.generation(), *uri, version, stored);
        // An edit of the StoryData passage may have changed the story format.
        format_change = helpers::model::follow_resolved_format(state, guard.generation());
    }
    SequenceOptions options;
    // The editor holds the list it was last sent: an edit that leaves it as
    // it was sends nothing.
    options.first = {key};
    options.change_summary_for_uri = key;
    run_diagnostics_sequence(server, options);
    if (format_change) helpers::format_change::announce(server.client, std::move(*format_change));
}

// Puts the file's content in the place of the editor's text, or takes the document out of the
// story when no file text can be had. `changed` records whether the model needs new diagnostics,
// `left` whether the document is gone and its list must be cleared.
void did_close(state::ServerState& server, const json& params) {
    auto uri = document_uri(params);
    if (!uri) return;
    const std::string key = uri->as_str();
    log::info(kTarget, "did_close: {}", key);

    // A closed document is what its file holds: the editor's unsaved text is
    // gone with the editor. Without a file of the story it leaves the story.
    std::optional<std::filesystem::path> file;
    std::size_t max_bytes = 0;
    {
        // Held just to find the path and the size limit. The file is read between the two locks,
        // so a slow disk does not hold up other requests.
        auto guard = server.inner->read();
        file = helpers::indexing::story_file_of(guard->workspace, *uri);
        max_bytes = helpers::indexing::max_file_bytes(guard->workspace);
    }
    std::optional<std::string> disk_text;
    // `disk_text` stays empty both without a story file and when the read gives none; the two are
    // handled alike below.
    if (file) {
        helpers::indexing::FileNote note;
        disk_text = helpers::indexing::read_text_file(*file, max_bytes, &note);
        if (note) helpers::indexing::report_file_notes(server.client, {{*file, std::move(note)}});
    }
    bool changed = false;
    bool left = false;
    std::optional<helpers::format_change::FormatChange> format_change;
    {
        auto guard = server.inner->write();
        auto& state = *guard;
        helpers::model::note_unchanged(state, guard.generation());
        state.client_open_uris.erase(key);
        state.document_versions.erase(key);
        auto current = state.open_documents.find(key);
        // Worked out before anything is erased: it tells whether the state knew the document by
        // its text, its parse or its diagnostics.
        const bool held = current != state.open_documents.end() || state.workspace.get_document(key) ||
                          state.format_diagnostics.count(key);
        // The editor's version went with the editor; text taken from disk counts as version 0.
        if (disk_text) state.document_versions[key] = 0;
        if (!state.workspace.indexed) {
            // The indexing may have read the editor's text: it reads the file,
            // or leaves the document out, before it ends.
            left = !disk_text;
            // A document that stays is not reported as changed here, since the running indexing is
            // left to deal with it.
            changed = left && held;
            helpers::indexing::leave_to_run(state, guard.generation(), key, std::move(disk_text));
        } else if (disk_text) {
            // Closing a saved document usually finds the same text. With a parse in the workspace
            // too, there is nothing to redo and no diagnostics run.
            const bool same = current != state.open_documents.end() && current->second == *disk_text &&
                              state.workspace.get_document(key) != nullptr;
            if (!same) {
                std::string& stored = state.open_documents[key];
                // The text is moved into the map first and parsed from there, because the
                // optional's string is empty of use afterwards.
                stored = std::move(*disk_text);
                auto parsed = helpers::parsing::parse_with_format_plugin(state.format_registry, *uri, stored,
                                                                         state.workspace.resolve_format(), 0);
                helpers::parsing::extract_and_set_metadata(state.workspace, parsed.first, stored);
                helpers::model::store_parsed(state, guard.generation(), std::move(parsed));
                format_change = helpers::model::follow_resolved_format(state, guard.generation());
                changed = true;
            }
        } else if (held) {
            // The iterator is still valid here, as nothing in this branch's path has erased from
            // the map before.
            if (current != state.open_documents.end()) state.open_documents.erase(current);
            state.format_diagnostics.erase(key);
            state.token_groups.erase(key);
            helpers::model::remove_document(state, guard.generation(), key);
            // The document may have held the StoryData passage.
            format_change = helpers::model::follow_resolved_format(state, guard.generation());
            changed = true;
            left = true;
        } else {
            // Nothing was held, so the model did not change, but the editor is still sent an empty
            // list.
            left = true;
        }
    }
    if (changed) {
        SequenceOptions options;
        // A document that has left is not named here; its list is cleared separately below.
        if (!left) options.first = {key};
        run_diagnostics_sequence(server, options);
    }
    if (left) {
        {
            auto guard = server.inner->read();
            // The publisher drops what it keeps for this key before the empty list goes out
            // directly. This comes after the diagnostics run above, so the empty list is the last
            // one sent for the document here.
            guard->publisher->forget(key);
        }
        publish_empty_diagnostics(server.client, key);
    }
    if (format_change) helpers::format_change::announce(server.client, std::move(*format_change));
}

// Writes a log line and nothing else; the text is already current from the change notifications.
// The URI is logged as sent, and is empty when the parameters lack one.
void did_save(state::ServerState&, const json& params) {
    std::string uri;
    if (params.is_object()) {
        if (auto doc = params.find("textDocument"); doc != params.end() && doc->is_object()) {
            if (auto u = doc->find("uri"); u != doc->end() && u->is_string()) uri = u->get<std::string>();
        }
    }
    log::info(kTarget, "did_save: {}", uri);
}

}  // namespace tolm_server::handlers::sync

namespace tolm_server::state {

// The members forward to the free functions with the whole server state, not just the locked part,
// because those functions also need the client and take the locks themselves.
void ServerState::did_open(const json& params) { handlers::sync::did_open(*this, params); }
void ServerState::did_change(const json& params) { handlers::sync::did_change(*this, params); }
void ServerState::did_close(const json& params) { handlers::sync::did_close(*this, params); }
void ServerState::did_save(const json& params) { handlers::sync::did_save(*this, params); }

}  // namespace tolm_server::state
