// Changes made outside the editor's buffers: files created, changed or
// deleted on disk, and changed editor settings.
#include <chrono>
#include <future>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/text.hpp"
#include "server/handlers/helpers/format_change.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/sync.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::sync {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::sync";
using json = nlohmann::json;
using tolm_core::workspace::DiagnosticSeverity;

// The local path of a story file: a file URL whose extension is exactly
// "tw", "twee" or "js".
std::optional<std::filesystem::path> story_file_path(const tolm_core::uri::Url& uri) {
    auto path = uri.to_file_path();
    if (!path) return std::nullopt;
    std::filesystem::path p(*path);
    auto extension = helpers::indexing::file_extension(p);
    if (!extension || (*extension != "tw" && *extension != "twee" && *extension != "js")) return std::nullopt;
    return p;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = buffer.str();
    if (!tolm_core::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

void update_from_disk(state::ServerState& server, const tolm_core::uri::Url& uri, std::string text) {
    const std::string key = uri.as_str();
    std::optional<helpers::format_change::FormatChange> format_change;
    {
        auto guard = server.inner->write();
        auto& state = *guard;
        std::string& stored = state.open_documents[key];
        stored = std::move(text);
        auto [document, result] = helpers::parsing::parse_with_format_plugin(state.format_registry, uri, stored,
                                                                             state.workspace.resolve_format(), 0);
        state.format_diagnostics[key] = std::move(result.diagnostic_groups);
        state.token_groups[key] = std::move(result.token_groups);
        helpers::parsing::extract_and_set_metadata(state.workspace, document, stored);
        state.workspace.insert_document(std::move(document));
        format_change = helpers::format_change::reparse_with_resolved_format(state);
        state.workspace.graph =
            helpers::graph::rebuild_graph(state.workspace, state.format_registry, state.workspace.resolve_format());
    }
    run_diagnostics_sequence(server);
    if (format_change) helpers::format_change::announce(server.client, std::move(*format_change));
}

void remove_deleted(state::ServerState& server, const tolm_core::uri::Url& uri) {
    const std::string key = uri.as_str();
    {
        auto guard = server.inner->write();
        auto& state = *guard;
        state.open_documents.erase(key);
        state.client_open_uris.erase(key);
        state.format_diagnostics.erase(key);
        const auto format = state.workspace.resolve_format();
        auto* plugin = state.format_registry.get_mut(format);
        const std::uint64_t shared_before = plugin ? plugin->cross_file_signature() : 0;
        if (plugin) plugin->remove_file_from_registries(key);
        state.workspace.remove_document_and_update_graph(key);
        state.workspace.graph.recheck_broken_links();
        state.workspace.rebuild_upstream_edges();
        // Passages of other files that followed a widget defined here follow it no more.
        if (plugin && plugin->cross_file_signature() != shared_before) {
            state.workspace.graph = helpers::graph::rebuild_graph(state.workspace, state.format_registry, format);
        }
    }
    run_diagnostics_sequence(server);
    publish_empty_diagnostics(server.client, key);
}

std::optional<DiagnosticSeverity> pulled_severity(const json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& name = value.get_ref<const std::string&>();
    if (name == "error") return DiagnosticSeverity::Error;
    if (name == "warning") return DiagnosticSeverity::Warning;
    if (name == "info") return DiagnosticSeverity::Info;
    if (name == "hint") return DiagnosticSeverity::Hint;
    if (name == "off") return DiagnosticSeverity::Off;
    return std::nullopt;
}

}  // namespace

const PulledSeverityKind kPulledSeverityKinds[11] = {
    {"broken-link", "BrokenLink"},
    {"unreachable-passage", "UnreachablePassage"},
    {"uninitialized-variable", "UninitializedVariable"},
    {"unused-variable", "UnusedVariable"},
    {"redundant-write", "RedundantWrite"},
    {"duplicate-passage-name", "DuplicatePassageName"},
    {"empty-passage", "EmptyPassage"},
    {"dead-end-passage", "DeadEndPassage"},
    {"invalid-passage-name", "InvalidPassageName"},
    {"complex-passage", "ComplexPassage"},
    {"large-passage", "LargePassage"},
};

void apply_pulled_severities(tolm_core::workspace::TolmConfig& config, const json& answer) {
    if (!answer.is_array()) return;
    const std::size_t n = std::min<std::size_t>(answer.size(), std::size(kPulledSeverityKinds));
    for (std::size_t i = 0; i < n; ++i) {
        if (auto severity = pulled_severity(answer[i])) config.diagnostics[kPulledSeverityKinds[i].kind] = *severity;
    }
}

void did_change_watched_files(state::ServerState& server, const json& params) {
    const json empty = json::array();
    const json* events = &empty;
    if (params.is_object()) {
        if (auto it = params.find("changes"); it != params.end() && it->is_array()) events = &*it;
    }
    log::info(kTarget, "did_change_watched_files: {} events", events->size());
    for (const auto& event : *events) {
        if (!event.is_object()) continue;
        auto raw = event.find("uri");
        auto type = event.find("type");
        if (raw == event.end() || !raw->is_string() || type == event.end() || !type->is_number_integer()) continue;
        auto parsed = tolm_core::uri::Url::parse(raw->get<std::string>());
        if (!parsed) continue;
        const auto uri = helpers::uri::normalize_file_uri(*parsed);
        auto path = story_file_path(uri);
        if (!path) continue;
        switch (type->get<std::int64_t>()) {
            case 1: {
                log::info(kTarget, "File created: {}", uri.as_str());
                if (auto text = read_utf8_file(*path)) update_from_disk(server, uri, std::move(*text));
                break;
            }
            case 2: {
                log::info(kTarget, "File changed on disk: {}", uri.as_str());
                {
                    auto guard = server.inner->read();
                    if (guard->client_open_uris.count(uri.as_str())) break;
                }
                if (auto text = read_utf8_file(*path)) update_from_disk(server, uri, std::move(*text));
                break;
            }
            case 3:
                log::info(kTarget, "File deleted: {}", uri.as_str());
                remove_deleted(server, uri);
                break;
            default:
                break;
        }
    }
}

void did_change_configuration(state::ServerState& server, const json&) {
    log::info(kTarget, "did_change_configuration");
    std::optional<std::filesystem::path> config_path;
    {
        auto guard = server.inner->read();
        if (auto root = guard->workspace.root.to_file_path()) {
            std::filesystem::path candidate = std::filesystem::path(*root) / ".vscode" / "tolm.json";
            std::error_code ec;
            if (std::filesystem::exists(std::filesystem::status(candidate, ec))) config_path = candidate;
        }
    }
    std::optional<helpers::format_change::FormatChange> format_change;
    if (config_path) {
        auto guard = server.inner->write();
        std::ifstream in(*config_path, std::ios::binary);
        if (in) {
            std::ostringstream buffer;
            buffer << in.rdbuf();
            if (!in.bad()) {
                auto loaded = guard->workspace.load_config(buffer.str());
                if (!loaded) {
                    log::warn(kTarget, "Failed to reload tolm.json on config change: {}", loaded.error());
                } else {
                    log::info(kTarget, "Reloaded .vscode/tolm.json after configuration change");
                }
            }
        }
        // The configured format may be another one now.
        if (guard->workspace.indexed) {
            format_change = helpers::format_change::reparse_with_resolved_format(*guard);
            if (format_change) {
                guard->workspace.graph = helpers::graph::rebuild_graph(guard->workspace, guard->format_registry,
                                                                       format_change->format);
            }
        }
    }

    // Asked with no guard held: the editor may take its time.
    json items = json::array();
    for (const auto& kind : kPulledSeverityKinds) {
        items.push_back(json{{"section", std::string("tolm.diagnostics.") + kind.kebab}});
    }
    json answer = json::array();
    try {
        // Notifications wait behind this one, so a client that never answers
        // must not hold them up for good.
        auto pending = server.client.send_request("workspace/configuration", json{{"items", items}});
        if (pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
            auto reply = pending.get();
            if (reply.ok() && reply.result().is_array()) answer = reply.result();
        } else {
            log::warn(kTarget, "workspace/configuration not answered within 30s; keeping the current severities");
        }
    } catch (const std::exception& e) {
        log::debug(kTarget, "workspace/configuration failed: {}", e.what());
    }
    {
        auto guard = server.inner->write();
        apply_pulled_severities(guard->workspace.config, answer);
    }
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
