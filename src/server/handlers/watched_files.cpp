// Changes made outside the editor's buffers: files created, changed or
// deleted on disk, and changed editor settings.
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/format_change.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/model_update.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/project_config.hpp"
#include "server/handlers/sync.hpp"
#include "server/incremental/publisher.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::sync {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::sync";
using json = nlohmann::json;

// More changed files than this in one notification are stored as one bulk
// change, whose graph and analysis are derived once.
constexpr std::size_t kBulkFiles = 16;

// One event of a notification, with the file and the text read for a
// created or changed file.
struct FileEvent {
    tolm_core::uri::Url uri;
    std::string key;
    int type = 0;  // 1 created, 2 changed, 3 deleted
    std::filesystem::path path;
    std::optional<std::string> text;
    // Created or changed, but no file the story reads (a link, a FIFO, a
    // file over the limit): a fresh start leaves it out, so it leaves.
    bool unreadable = false;
};

// Applies the events in order under one write section, publishes once and
// clears the lists of the files that left the story.
void apply_events(state::ServerState& server, std::vector<FileEvent>& events) {
    std::vector<std::string> updated;
    std::vector<std::string> deleted;
    std::optional<helpers::format_change::FormatChange> format_change;
    {
        auto guard = server.inner->write();
        auto& state = *guard;
        // The editor's text wins over the disk while the document is open:
        // no event on disk touches it.
        const auto held_by_editor = [&](const FileEvent& event) {
            return state.client_open_uris.count(event.key) != 0;
        };
        if (!state.workspace.indexed) {
            // A run reads the folder, and may have read these files before
            // they changed: it reads them again, as they are now, before it
            // ends, and publishes them with the rest.
            helpers::model::note_unchanged(state, guard.generation());
            for (auto& event : events) {
                if (held_by_editor(event)) continue;
                const bool gone = event.type == 3 || event.unreadable;
                helpers::indexing::leave_to_run(state, guard.generation(), event.key,
                                                gone ? std::nullopt : std::move(event.text));
            }
            return;
        }
        std::optional<helpers::model::BulkUpdate> bulk;
        if (events.size() > kBulkFiles) {
            bulk.emplace(state, guard.generation());
            // What the files gave the registries goes in one pass before
            // they are read again; each file's own forgetting then finds
            // nothing left.
            std::vector<std::string> leaving;
            for (const auto& event : events) {
                if (!held_by_editor(event)) leaving.push_back(event.key);
            }
            if (auto* plugin = state.format_registry.get_mut(state.workspace.resolve_format())) {
                plugin->remove_files_from_registries(leaving);
            }
        }
        for (auto& event : events) {
            if (held_by_editor(event)) continue;
            if (event.unreadable) {
                if (!state.open_documents.count(event.key) && !state.workspace.get_document(event.key)) continue;
                event.type = 3;
            }
            if (event.type == 3) {
                state.open_documents.erase(event.key);
                state.format_diagnostics.erase(event.key);
                state.token_groups.erase(event.key);
                if (bulk) {
                    bulk->remove(event.key);
                } else {
                    helpers::model::remove_document(state, guard.generation(), event.key);
                }
                deleted.push_back(event.key);
                continue;
            }
            std::string& stored = state.open_documents[event.key];
            stored = std::move(*event.text);
            auto parsed = helpers::parsing::parse_with_format_plugin(state.format_registry, event.uri, stored,
                                                                     state.workspace.resolve_format(), 0);
            if (bulk) {
                bulk->store(std::move(parsed));
            } else {
                helpers::model::store_parsed(state, guard.generation(), std::move(parsed));
            }
            updated.push_back(event.key);
        }
        if (updated.empty() && deleted.empty()) {
            helpers::model::note_unchanged(state, guard.generation());
            return;
        }
        format_change = bulk ? bulk->finish() : helpers::model::follow_resolved_format(state, guard.generation());
    }
    SequenceOptions options;
    options.first = std::move(updated);
    run_diagnostics_sequence(server, options);
    // A deleted file that no later event brought back: its list is cleared.
    std::vector<std::string> cleared;
    {
        auto guard = server.inner->read();
        for (const auto& key : deleted) {
            if (guard->open_documents.count(key) || guard->format_diagnostics.count(key)) continue;
            guard->publisher->forget(key);
            cleared.push_back(key);
        }
    }
    for (const auto& key : cleared) publish_empty_diagnostics(server.client, key);
    if (format_change) helpers::format_change::announce(server.client, std::move(*format_change));
}

}  // namespace

void did_change_watched_files(state::ServerState& server, const json& params) {
    const json empty = json::array();
    const json* events = &empty;
    if (params.is_object()) {
        if (auto it = params.find("changes"); it != params.end() && it->is_array()) events = &*it;
    }
    log::info(kTarget, "did_change_watched_files: {} events", events->size());
    // Which events concern files of the story, under one read section; the
    // files are then read with no guard held, and the events applied
    // together, so that a notification of many files costs one analysis.
    std::vector<FileEvent> pending;
    std::size_t max_bytes = 0;
    {
        auto guard = server.inner->read();
        max_bytes = helpers::indexing::max_file_bytes(guard->workspace);
        for (const auto& event : *events) {
            if (!event.is_object()) continue;
            auto raw = event.find("uri");
            auto type = event.find("type");
            if (raw == event.end() || !raw->is_string() || type == event.end() || !type->is_number_integer()) continue;
            auto parsed = tolm_core::uri::Url::parse(raw->get<std::string>());
            if (!parsed) continue;
            auto uri = helpers::uri::normalize_file_uri(*parsed);
            const std::int64_t kind = type->get<std::int64_t>();
            if (kind < 1 || kind > 3) continue;
            FileEvent item{uri, uri.as_str(), static_cast<int>(kind), {}, std::nullopt};
            // Only the files the indexing reads belong to the story: the
            // editor watches story files everywhere, outside the root folder
            // and in ignored folders too. A file of the story that is deleted
            // leaves it, whatever the patterns say now.
            auto path = helpers::indexing::story_file_of(guard->workspace, uri);
            if (!path && !(item.type == 3 && guard->open_documents.count(item.key))) {
                log::debug(kTarget, "Not a file of the story: {}", item.key);
                continue;
            }
            if (item.type == 3) {
                log::info(kTarget, "File deleted: {}", item.key);
            } else {
                log::info(kTarget, "{}: {}", item.type == 1 ? "File created" : "File changed on disk", item.key);
                // While the editor holds the document, its text wins over the disk.
                if (guard->client_open_uris.count(item.key)) continue;
            }
            if (path) item.path = std::move(*path);
            pending.push_back(std::move(item));
        }
    }
    std::vector<std::pair<std::filesystem::path, helpers::indexing::FileNote>> notes;
    for (auto& item : pending) {
        if (item.type == 3) continue;
        helpers::indexing::FileNote note;
        item.text = helpers::indexing::read_text_file(item.path, max_bytes, &note);
        item.unreadable = !item.text && !note.skipped.empty();
        if (note) notes.emplace_back(item.path, std::move(note));
    }
    helpers::indexing::report_file_notes(server.client, notes);
    // A file that could not be read (gone, or a folder) is passed over.
    std::erase_if(pending, [](const FileEvent& event) { return event.type != 3 && !event.text && !event.unreadable; });
    if (!pending.empty()) apply_events(server, pending);
}

namespace {

// The severities the editor's settings name, asked for with no guard held;
// the answer is applied when it comes, whenever that is. A later question
// makes the answers to earlier ones stale.
void pull_severities(state::ServerState& server) {
    json items = json::array();
    for (const auto& kind : helpers::project_config::kPulledSeverityKinds) {
        items.push_back(json{{"section", std::string("tolm.diagnostics.") + kind.kebab}});
    }
    json params{{"items", std::move(items)}};
    if (!server.client.announced("workspace/configuration", params)) {
        log::debug(kTarget, "workspace/configuration not asked: the client does not announce it");
        return;
    }
    std::uint64_t pull = 0;
    {
        auto guard = server.inner->write();
        pull = ++guard->configuration_pulls;
    }
    server.client.send_request("workspace/configuration", std::move(params), [&server, pull](jsonrpc::Reply reply) {
        if (!reply.ok()) {
            log::debug(kTarget, "workspace/configuration failed: {}", reply.error().message);
            return;
        }
        json answer = reply.result();
        // Off the thread that reads the client's messages.
        server.tasks().spawn([&server, pull, answer = std::move(answer)](std::stop_token) {
            {
                auto guard = server.inner->write();
                if (guard->configuration_pulls != pull) return;  // a newer question is out
                helpers::model::note_everything(*guard, guard.generation());
                // Built again from the project's severities: a setting the
                // answer no longer holds gives back the project's.
                guard->pulled_severities = answer;
                helpers::project_config::compose(*guard);
            }
            SequenceOptions options;
            options.refresh = false;
            run_diagnostics_sequence(server, options);
        });
    });
}

}  // namespace

void did_change_configuration(state::ServerState& server, const json&) {
    log::info(kTarget, "did_change_configuration");
    const tolm_core::uri::Url root = [&] {
        auto guard = server.inner->read();
        return guard->workspace.root;
    }();
    const auto file = helpers::project_config::read_project_file(root);
    std::optional<helpers::format_change::FormatChange> format_change;
    {
        auto guard = server.inner->write();
        helpers::model::note_everything(*guard, guard.generation());
        static constexpr helpers::project_config::LoadMessages kMessages{
            kTarget, "Failed to reload tolm.json on config change: ",
            "Reloaded .vscode/tolm.json after configuration change",
            "No .vscode/tolm.json any more: the project configuration is back to its defaults"};
        // The editor's settings, as last pulled, still stand over the file's.
        helpers::project_config::apply_project_file(*guard, file, kMessages);
        // The configured format may be another one now.
        if (guard->workspace.indexed) format_change = helpers::model::follow_resolved_format(*guard, guard.generation());
    }
    helpers::project_config::show_pending_notice(server);
    // Goes on with the settings it has; the editor's answer is applied when it comes.
    pull_severities(server);
    SequenceOptions options;
    options.refresh = false;  // a configuration change needs no token refresh
    run_diagnostics_sequence(server, options);
    if (format_change) helpers::format_change::announce(server.client, std::move(*format_change));
}

}  // namespace tolm_server::handlers::sync

namespace tolm_server::state {

void ServerState::did_change_watched_files(const json& params) {
    handlers::sync::did_change_watched_files(*this, params);
}
void ServerState::did_change_configuration(const json& params) {
    handlers::sync::did_change_configuration(*this, params);
}

}  // namespace tolm_server::state
