// The editor's open, change, close and save notifications, and the
// diagnostics sequence that ends every change to the model.
#include "server/handlers/sync.hpp"

#include <exception>
#include <utility>

#include "core/workspace/workspace.hpp"
#include "server/handlers/helpers/derived_analysis.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/format_change.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::sync {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::sync";

using helpers::position::Position;
using helpers::position::Range;
using json = nlohmann::json;

std::optional<Position> read_position(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto line = value.find("line");
    auto character = value.find("character");
    if (line == value.end() || character == value.end()) return std::nullopt;
    if (!line->is_number_unsigned() && !line->is_number_integer()) return std::nullopt;
    if (!character->is_number_unsigned() && !character->is_number_integer()) return std::nullopt;
    const auto l = line->get<std::int64_t>();
    const auto c = character->get<std::int64_t>();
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
    return helpers::uri::normalize_file_uri(*parsed);
}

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
    if (!own) return out;
    for (const auto& [key, text] : inner.open_documents) {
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

std::string current_failure_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? s : "unknown panic";
    } catch (...) {
        return "unknown panic";
    }
}

std::vector<ContentChange> read_content_changes(const json& changes) {
    std::vector<ContentChange> out;
    if (!changes.is_array()) return out;
    for (const auto& entry : changes) {
        if (!entry.is_object()) continue;
        ContentChange change;
        auto text = entry.find("text");
        if (text != entry.end() && text->is_string()) change.text = text->get<std::string>();
        auto range = entry.find("range");
        if (range != entry.end() && !range->is_null()) {
            if (!range->is_object()) continue;
            auto start = read_position(range->value("start", json()));
            auto end = read_position(range->value("end", json()));
            if (!start || !end) continue;
            change.range = Range{*start, *end};
        }
        out.push_back(std::move(change));
    }
    return out;
}

std::string apply_document_changes(state::ServerStateInner& inner, const tolm_core::uri::Url& uri,
                                   std::int32_t version, std::vector<ContentChange> changes) {
    const std::string& key = uri.as_str();
    std::string current;
    if (auto it = inner.open_documents.find(key); it != inner.open_documents.end()) current = it->second;
    if (changes.empty()) return current;

    // Resolve every change against the text the ones before it left; a full
    // replacement restarts the list of byte edits.
    std::vector<tolm_core::document::ByteEdit> edits;
    bool replaced = false;
    for (auto& change : changes) {
        if (!change.range) {
            current = std::move(change.text);
            edits.clear();
            replaced = true;
            continue;
        }
        std::size_t start = helpers::position::position_to_byte_offset(current, change.range->start.line,
                                                                      change.range->start.character);
        std::size_t end = helpers::position::position_to_byte_offset(current, change.range->end.line,
                                                                    change.range->end.character);
        if (end < start) end = start;
        current.replace(start, end - start, change.text);
        edits.push_back({start, end, std::move(change.text)});
    }

    auto document = inner.workspace.get_document_mut(key);
    if (!document || !document->snapshot) {
        log::debug(kTarget, "apply_document_changes: no snapshot, using last change text file={} version={} text_len={}",
                   key, version, current.size());
        return current;
    }
    if (replaced) {
        document->version = version;
        document->set_snapshot_from_text(current);
        document->snapshot->version = version;
        log::debug(kTarget, "apply_document_changes: full-text replacement file={} version={} text_len={}", key,
                   version, current.size());
        return current;
    }
    auto text = document->apply_incremental_change(version, edits);
    if (!text) {
        log::warn(kTarget, "apply_document_changes: snapshot unexpectedly None, falling back to full text file={}",
                  key);
        return current;
    }
    log::debug(kTarget, "apply_document_changes: incremental applied file={} version={} change_count={} text_len={}",
               key, version, edits.size(), text->size());
    return std::move(*text);
}

void run_diagnostics_sequence(state::ServerState& state, const SequenceOptions& options) {
    namespace diag = helpers::diagnostics;
    {
        // One read section for analysis and publication: the maps are read in
        // place rather than copied, and a writer that queues meanwhile is
        // published by its own sequence.
        auto guard = state.inner->read();
        const auto& inner = *guard;
        std::vector<diag::GraphDiagnostic> analysis;
        if (options.contain_for_uri) {
            try {
                analysis = helpers::derived_analysis::workspace_diagnostics(guard)->diagnostics;
            } catch (...) {
                log::error(kTarget, "did_open: analyze_with_format_vars panicked for {}: {}", *options.contain_for_uri,
                           current_failure_text());
                analysis.clear();
            }
        } else {
            // Kept for this state, so the extension's requests reuse it.
            analysis = helpers::derived_analysis::workspace_diagnostics(guard)->diagnostics;
        }
        if (options.change_summary_for_uri) {
            const auto& ws = inner.workspace;
            log::trace(kTarget,
                       "did_change: analysis complete file={} diagnostic_count={} workspace_total_passages={} "
                       "workspace_total_documents={} graph_nodes={} graph_edges={}",
                       *options.change_summary_for_uri, analysis.size(), ws.passage_count(), ws.document_count(),
                       ws.graph.node_count(), ws.graph.edge_count());
            if (log::enabled(log::Level::Debug, kTarget)) {
                std::size_t total = 0;
                for (const auto& document : ws.documents()) total += document.passages.size();
                log::debug(kTarget, "did_change: workspace summary total_documents={} total_passages={}",
                           ws.document_count(), total);
            }
        }
        std::vector<char> sigils;
        const auto* plugin = inner.format_registry.get(inner.workspace.resolve_format());
        if (plugin) {
            for (const auto& sigil : plugin->variable_sigils()) sigils.push_back(sigil.sigil);
        }
        diag::publish_all_diagnostics(state.client, analysis, sigils, inner.format_diagnostics, inner.open_documents,
                                      inner.workspace, inner.workspace.config, plugin);
    }
    if (options.refresh) state.schedule_semantic_token_refresh();
}

void publish_empty_diagnostics(jsonrpc::Client& client, const std::string& uri) {
    client.send_notification("textDocument/publishDiagnostics", json{{"uri", uri}, {"diagnostics", json::array()}});
}

void did_open(state::ServerState& server, const json& params) {
    if (server.shutting_down.load()) return;
    auto uri = document_uri(params);
    if (!uri) return;
    const std::string key = uri->as_str();
    log::info(kTarget, "did_open: {}", key);
    const auto& doc = params["textDocument"];
    const std::int32_t version = document_version(params);
    std::string text;
    if (auto t = doc.find("text"); t != doc.end() && t->is_string()) text = t->get<std::string>();

    std::optional<helpers::format_change::FormatChange> format_change;
    {
        auto guard = server.inner->write();
        auto& state = *guard;
        state.document_versions[key] = version;
        const bool indexed = state.workspace.indexed;
        if (uri->to_file_path()) {
            for (const auto& stale : stale_equivalent_keys(state, *uri)) {
                log::debug(kTarget, "Removing stale URI-equivalent entry: {} (canonical: {})", stale, key);
                state.open_documents.erase(stale);
                state.format_diagnostics.erase(stale);
                state.token_groups.erase(stale);
            }
        }
        state.client_open_uris.insert(key);
        std::string& stored = state.open_documents[key];
        stored = std::move(text);
        if (!indexed) {
            log::debug(kTarget,
                       "did_open: deferring parse \u2014 workspace indexing in progress (format not yet resolved)");
            return;
        }

        auto [document, result] = helpers::parsing::parse_with_format_plugin(
            state.format_registry, *uri, stored, state.workspace.resolve_format(), version);
        state.format_diagnostics[key] = std::move(result.diagnostic_groups);
        state.token_groups[key] = std::move(result.token_groups);
        if (log::enabled(log::Level::Info, kTarget)) {
            std::string listed;
            for (const auto& p : document.passages) {
                if (!listed.empty()) listed += ", ";
                listed += fmt::format("\"{}(links={},vars={},special={})\"", p.name, p.links.size(), p.var_ops.size(),
                                      p.is_special);
            }
            log::info(kTarget, "did_open: passages defined passage_count={} passages=[{}]", document.passages.size(),
                      listed);
        }
        helpers::parsing::extract_and_set_metadata(state.workspace, document, stored);
        state.workspace.insert_document(std::move(document));
        format_change = helpers::format_change::reparse_with_resolved_format(state);
        try {
            state.workspace.graph = helpers::graph::rebuild_graph(state.workspace, state.format_registry,
                                                                  state.workspace.resolve_format());
        } catch (...) {
            log::error(kTarget, "did_open: rebuild_graph panicked for {}: {}", key, current_failure_text());
        }
    }
    run_diagnostics_sequence(server, {.refresh = true, .contain_for_uri = key});
    if (format_change) helpers::format_change::announce(server.client, std::move(*format_change));
}

void did_change(state::ServerState& server, const json& params) {
    if (server.shutting_down.load()) return;
    auto uri = document_uri(params);
    if (!uri) return;
    const std::string key = uri->as_str();
    const std::int32_t version = document_version(params);
    log::debug(kTarget, "did_change: {} (v{})", key, version);
    auto changes = read_content_changes(params.value("contentChanges", json::array()));

    std::optional<helpers::format_change::FormatChange> format_change;
    {
        auto guard = server.inner->write();
        auto& state = *guard;
        state.document_versions[key] = version;
        std::string new_text = apply_document_changes(state, *uri, version, std::move(changes));
        std::string& stored = state.open_documents[key];
        stored = std::move(new_text);
        state.debounce.record_edit();

        const auto format = state.workspace.resolve_format();
        const auto* plugin_before = state.format_registry.get(format);
        const std::uint64_t shared_before = plugin_before ? plugin_before->cross_file_signature() : 0;
        auto [document, result] =
            helpers::parsing::parse_with_format_plugin(state.format_registry, *uri, stored, format, version);
        state.format_diagnostics[key] = std::move(result.diagnostic_groups);
        state.token_groups[key] = std::move(result.token_groups);
        helpers::parsing::extract_and_set_metadata(state.workspace, document, stored);

        std::vector<tolm_core::editing::ResolvedLink> dynamic_links;
        if (const auto* plugin = state.format_registry.get(format)) {
            const auto map = plugin->build_var_string_map(state.workspace);
            for (const auto& passage : document.passages) {
                for (auto& link : plugin->resolve_dynamic_navigation_links(passage, map)) {
                    dynamic_links.push_back(
                        {passage.name, std::move(link.label), std::move(link.target), link.edge_type});
                }
            }
        }
        auto update = state.workspace.apply_document_update(key, std::move(document), dynamic_links);
        log::trace(kTarget, "apply_document_update: added={} removed={} modified={}, graph nodes={} edges={}",
                   list_form(update.added), list_form(update.removed), list_form(update.modified),
                   state.workspace.graph.node_count(), state.workspace.graph.edge_count());
        // An edit of the StoryData passage may have changed the story format.
        format_change = helpers::format_change::reparse_with_resolved_format(state);
        if (format_change) {
            state.workspace.graph =
                helpers::graph::rebuild_graph(state.workspace, state.format_registry, format_change->format);
        } else if (const auto* plugin = state.format_registry.get(format);
                   plugin && plugin->cross_file_signature() != shared_before) {
            // A definition that passages of other files depend on changed (a
            // widget's body, a container flag): their links follow it.
            state.workspace.graph = helpers::graph::rebuild_graph(state.workspace, state.format_registry, format);
        }
    }
    run_diagnostics_sequence(server, {.refresh = true, .change_summary_for_uri = key});
    if (format_change) helpers::format_change::announce(server.client, std::move(*format_change));
}

void did_close(state::ServerState& server, const json& params) {
    auto uri = document_uri(params);
    if (!uri) return;
    const std::string key = uri->as_str();
    log::info(kTarget, "did_close: {}", key);
    {
        auto guard = server.inner->write();
        guard->client_open_uris.erase(key);
        guard->format_diagnostics.erase(key);
        guard->document_versions.erase(key);
    }
    publish_empty_diagnostics(server.client, key);
}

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

void ServerState::did_open(const json& params) { handlers::sync::did_open(*this, params); }
void ServerState::did_change(const json& params) { handlers::sync::did_change(*this, params); }
void ServerState::did_close(const json& params) { handlers::sync::did_close(*this, params); }
void ServerState::did_save(const json& params) { handlers::sync::did_save(*this, params); }

}  // namespace tolm_server::state
