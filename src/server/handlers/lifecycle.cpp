// initialize, initialized, shutdown and the extension's start-up hand-shake.
#include <filesystem>

#include "formats/plugin/semantic_tokens.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/project_config.hpp"
#include "server/logging.hpp"
#include "server/server_main.hpp"
#include "server/state.hpp"

namespace tolm_server::state {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::lifecycle";
// Message type numbers of the Language Server Protocol.
constexpr int kMessageError = 1;
constexpr int kMessageInfo = 3;

// Semantic tokens are sent as indexes into these two arrays, so the order of the legend is part of
// the contract: it must agree with the numbers used when tokens are encoded.
json semantic_tokens_legend() {
    json types = json::array();
    for (auto name : tolm_formats::plugin::token_type_legend()) types.push_back(std::string(name));
    json modifiers = json::array();
    for (auto name : tolm_formats::plugin::token_modifier_legend()) modifiers.push_back(std::string(name));
    return json{{"tokenTypes", types}, {"tokenModifiers", modifiers}};
}

// Each entry tells the client which requests it may send, so an entry and its handler have to be
// added or removed together. The sync value 2 asks for incremental changes, which means that
// document edits arrive as ranges and not as whole texts. Semantic tokens are offered for full
// documents only, without ranges.
json server_capabilities() {
    return json{
        {"textDocumentSync",
         {{"openClose", true},
          {"change", 2},
          {"willSave", false},
          {"willSaveWaitUntil", false},
          {"save", {{"includeText", false}}}}},
        {"selectionRangeProvider", true},
        {"hoverProvider", true},
        {"completionProvider",
         {{"resolveProvider", true}, {"triggerCharacters", {"[", "$", "_", "<", ".", "\"", "?"}}}},
        {"signatureHelpProvider", {{"triggerCharacters", {" ", ","}}}},
        {"definitionProvider", true},
        {"typeDefinitionProvider", true},
        {"implementationProvider", true},
        {"referencesProvider", true},
        {"documentHighlightProvider", true},
        {"documentSymbolProvider", true},
        {"workspaceSymbolProvider", true},
        {"codeActionProvider", {{"codeActionKinds", {"quickfix", "refactor"}}, {"resolveProvider", false}}},
        {"codeLensProvider", {{"resolveProvider", false}}},
        {"documentFormattingProvider", true},
        {"documentRangeFormattingProvider", true},
        {"documentOnTypeFormattingProvider",
         {{"firstTriggerCharacter", "]"}, {"moreTriggerCharacter", json::array({">"})}}},
        {"renameProvider", {{"prepareProvider", true}}},
        {"documentLinkProvider", json::object()},
        {"foldingRangeProvider", true},
        {"declarationProvider", true},
        {"workspace", json::object()},
        {"callHierarchyProvider", true},
        {"semanticTokensProvider", {{"legend", semantic_tokens_legend()}, {"range", false}, {"full", true}}},
        {"linkedEditingRangeProvider", true},
        {"inlayHintProvider", true},
    };
}

// The debug form of an optional text: Some("path").
std::string debug_some(const std::string& text) {
    // Only quotes and backslashes are escaped, so C:\a is logged as Some("C:\\a"); control
    // characters pass through unchanged.
    std::string out = "Some(\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\")";
}

}  // namespace

// Stores what the client sent before reading the project file, because the file is looked up under
// the new root and the defaults include the editor's file limit. The write lock is taken in short
// scopes around single assignments. Missing or mistyped parameters are passed over, and the answer
// is the same capability list in each case.
json ServerState::initialize(const json& params) {
    log::info(kTarget, "initialize");
    // Clears the flag that shutdown() sets; while it is set, inlay hint requests are answered with
    // null.
    shutting_down.store(false);
    // Server-to-client requests go out only where the client announced them.
    json capabilities = json::object();
    // Anything but an object leaves the capabilities empty, and the empty object is still stored,
    // so nothing announced by an earlier client remains in force.
    if (params.is_object()) {
        if (auto it = params.find("capabilities"); it != params.end() && it->is_object()) capabilities = *it;
    }
    client.set_client_capabilities(std::move(capabilities));

    if (params.is_object()) {
        auto root = params.find("rootUri");
        if (root != params.end() && root->is_string()) {
            auto url = tolm_core::uri::Url::parse(root->get<std::string>());
            // A root that does not parse is only logged, and the workspace stays as it was.
            // Parsing happens before the lock is taken.
            if (url) {
                auto guard = inner->write();
                guard->workspace = tolm_core::workspace::Workspace(std::move(url).value());
            } else {
                log::warn(kTarget, "Ignoring rootUri that is not a URL: {}", url.error());
            }
        }
        auto options = params.find("initializationOptions");
        if (options != params.end() && options->is_object()) {
            auto storage = options->find("globalStoragePath");
            if (storage != options->end() && storage->is_string()) {
                auto guard = inner->write();
                guard->global_storage_path = storage->get<std::string>();
                log::info(kTarget, "Extension global storage path: {}", debug_some(*guard->global_storage_path));
            }
            auto max_files = options->find("indexingMaxFiles");
            // Only whole numbers are accepted: 500 passes, 500.0 is a float and is ignored.
            if (max_files != options->end() && (max_files->is_number_unsigned() || max_files->is_number_integer()) &&
                !max_files->is_number_float()) {
                const auto n = max_files->get<std::int64_t>();
                // Negative limits are dropped. An unsigned value too large for int64 turns
                // negative in the conversion above and is dropped here as well, so the cast to
                // size_t never sees one.
                if (n >= 0) {
                    auto guard = inner->write();
                    guard->editor_max_files = static_cast<std::size_t>(n);
                    log::info(kTarget, "Indexing max_files from VS Code: Some({})", n);
                }
            }
        }
    }

    // The project file, or the defaults (with the editor's file limit).
    const tolm_core::uri::Url root = [&] {
        auto guard = inner->read();
        return guard->workspace.root;
    }();
    const auto file = handlers::helpers::project_config::read_project_file(root);
    {
        // One write lock spans both calls below, so no other holder of the lock sees the state
        // between them. The file itself has already been read.
        auto guard = inner->write();
        static constexpr handlers::helpers::project_config::LoadMessages kMessages{
            kTarget, "Failed to load tolm.json: ", "Loaded .vscode/tolm.json configuration", {}};
        // A file with a mistake leaves the defaults, the editor's file limit
        // among them. The notice about the file waits for "initialized",
        // after the answer.
        handlers::helpers::project_config::begin_session(*guard);
        handlers::helpers::project_config::apply_project_file(*guard, file, kMessages);
    }

    return json{{"capabilities", server_capabilities()},
                {"serverInfo", {{"name", "Tolm Language Server"}, {"version", std::string(kServerVersion)}}}};
}

// Runs once the client has the answer to "initialize", so messages and requests may go out from
// here on. Indexing is started last and in the background, which lets this method return without
// waiting for it.
void ServerState::initialized() {
    log::info(kTarget, "Language server initialized");
    client.log_message(kMessageInfo, "Tolm Language Server initialized — waiting for clientReady…");
    // What is wrong with the project file read by "initialize".
    handlers::helpers::project_config::show_pending_notice(*this);
    // Registrations are sent without waiting for their answers: a client
    // that never answers must not keep the workspace from being indexed.
    register_configuration_notification();
    register_file_watchers();
    spawn_indexing_task();
}

// Sends nothing when the client has not announced dynamic registration. The payload is handed to
// the check as well as to the request, so both see the same method name.
void ServerState::register_configuration_notification() {
    json registration = {
        {"registrations",
         json::array({{{"id", "tolm-didChangeConfiguration"}, {"method", "workspace/didChangeConfiguration"}}})}};
    if (!client.announced("client/registerCapability", registration)) {
        log::info(kTarget,
                  "didChangeConfiguration not registered: the client does not announce its dynamic registration");
        return;
    }
    // The reply handler captures nothing and only logs, so a late or refused answer changes no
    // server state.
    client.send_request("client/registerCapability", registration, [](jsonrpc::Reply reply) {
        if (!reply.ok()) log::warn(kTarget, "Failed to register didChangeConfiguration: {}", reply.error().message);
    });
}

void ServerState::register_file_watchers() {
    json watchers = json::array();
    for (const char* pattern : {"**/*.tw", "**/*.twee", "**/*.js"}) {
        // Kind 7 is the sum of the protocol's watch flags: create 1, change 2 and delete 4.
        watchers.push_back({{"globPattern", pattern}, {"kind", 7}});
    }
    json registration = {
        {"registrations",
         json::array({{{"id", "tolm-watch-twee-files"},
                       {"method", "workspace/didChangeWatchedFiles"},
                       {"registerOptions", {{"watchers", watchers}}}}})}};
    if (!client.announced("client/registerCapability", registration)) {
        log::info(kTarget,
                  "File watchers not registered: the client does not announce dynamic registration of "
                  "workspace/didChangeWatchedFiles, so changes made outside the editor are not seen");
        return;
    }
    client.send_request("client/registerCapability", registration, [](jsonrpc::Reply reply) {
        // Success is logged here too, since without the watchers changes made outside the editor
        // go unnoticed.
        if (reply.ok()) {
            log::info(kTarget, "Registered file watchers for .tw/.twee/.js files");
        } else {
            log::warn(kTarget, "Failed to register file watchers: {}", reply.error().message);
        }
    });
}

// Starts the first indexing of the workspace on a task of its own. The lambda captures copies of
// the members it needs and not `this`, so its body does not reach back into the ServerState
// object. It waits for the handshake first, then takes the run mutex, then indexes; taking the
// mutex before the wait could block another run for up to 30 seconds.
void ServerState::spawn_indexing_task() {
    tasks_.spawn([lock = inner, c = client, ready = client_ready, runs = indexing_runs](std::stop_token stop) mutable {
        log::info(kTarget, "Indexing task spawned — waiting for clientReady handshake");
        // The wait ends in one of three ways. A stop request ends the task with nothing indexed; a
        // notification and a timeout both go on to index, so a client that never sends clientReady
        // is delayed by 30 seconds but still served.
        const auto outcome = ready->wait_for(std::chrono::seconds(30), stop);
        if (outcome == concurrency::WaitOutcome::Stopped) return;
        if (outcome == concurrency::WaitOutcome::Notified) {
            log::info(kTarget, "clientReady received — starting workspace indexing");
        } else {
            log::warn(kTarget, "clientReady not received after 30s, starting indexing anyway");
        }
        // Its closing message too comes before a re-index waiting for it starts.
        std::lock_guard run(*runs);
        // A failure is both logged and shown to the client, and the task then ends without another
        // attempt.
        auto result = handlers::helpers::indexing::index_workspace(lock, c);
        if (result) {
            c.log_message(kMessageInfo, "Workspace indexing complete");
        } else {
            log::error(kTarget, "Workspace indexing failed: {}", result.error());
            c.log_message(kMessageError, "Workspace indexing failed: " + result.error());
        }
    });
}

// Only raises the flag that handlers test; it neither stops tasks nor releases state. A later
// initialize() lowers it again.
void ServerState::shutdown() {
    log::info(kTarget, "Language server shutting down");
    shutting_down.store(true);
}

// The other half of the handshake: the notification wakes the task that spawn_indexing_task() left
// waiting. The answer is sent without waiting for the indexing, so an acknowledgement says nothing
// about its progress.
lsp_ext::TolmClientReadyResponse ServerState::tolm_client_ready(const lsp_ext::TolmClientReadyParams&) {
    log::info(kTarget, "tolm/clientReady received — notifying indexing task");
    client_ready->notify();
    lsp_ext::TolmClientReadyResponse response;
    response.acknowledged = true;
    return response;
}

// The parameters serve only the log line. The token refresh is scheduled and not awaited, so the
// acknowledgement may reach the client before the refresh does.
lsp_ext::TolmFormatSwitchCompleteResponse ServerState::tolm_format_switch_complete(
    const lsp_ext::TolmFormatSwitchCompleteParams& params) {
    log::info(kTarget, "tolm/formatSwitchComplete received — workspace_uri={}, switched_count={}",
              params.workspace_uri, params.switched_count);
    schedule_semantic_token_refresh();
    lsp_ext::TolmFormatSwitchCompleteResponse response;
    response.acknowledged = true;
    return response;
}

}  // namespace tolm_server::state
