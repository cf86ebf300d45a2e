// The re-index and IFID requests.
#include <mutex>

#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/project_config.hpp"
#include "server/handlers/sync.hpp"
#include "server/incremental/publisher.hpp"
#include "server/logging.hpp"
#include "server/state.hpp"

namespace tolm_server::state {

namespace {
constexpr std::string_view kTarget = "tolm_server::handlers::workspace";

// The root's text when `workspace_uri` is set and differs from it.
std::optional<std::string> mismatched_root(StateLock& lock, const std::string& workspace_uri) {
    if (workspace_uri.empty()) return std::nullopt;
    auto guard = lock.read();
    const std::string& root = guard->workspace.root.as_str();
    if (root == workspace_uri) return std::nullopt;
    return root;
}
}  // namespace

lsp_ext::TolmGenerateIfidResponse ServerState::tolm_generate_ifid(const lsp_ext::TolmGenerateIfidParams& params) {
    if (auto root = mismatched_root(*inner, params.workspace_uri)) {
        log::warn(kTarget, "tolm/generateIfid: workspace_uri '{}' doesn't match server root '{}' — proceeding anyway",
                  params.workspace_uri, *root);
    }
    lsp_ext::TolmGenerateIfidResponse response;
    response.ifid = tolm_core::workspace::Workspace::generate_ifid();
    log::info(kTarget, "Generated IFID: {}", response.ifid);
    return response;
}

lsp_ext::TolmReindexResponse ServerState::tolm_reindex_workspace(const lsp_ext::TolmReindexParams& params) {
    if (auto root = mismatched_root(*inner, params.workspace_uri)) {
        log::warn(kTarget,
                  "tolm/reindexWorkspace: workspace_uri '{}' doesn't match server root '{}' — using server root",
                  params.workspace_uri, *root);
    }
    log::info(kTarget, "tolm/reindexWorkspace: re-indexing workspace");
    // The documents of the story before; those the folder no longer holds
    // are cleared in the editor afterwards, as a deleted file is.
    std::vector<std::string> before;
    const tolm_core::uri::Url root = [&] {
        auto guard = inner->read();
        return guard->workspace.root;
    }();
    // A run going on (the first one, or another re-index) ends first, with
    // what the editor sent meanwhile, which goes on being handled while this
    // one waits; this one then reads the story afresh.
    std::lock_guard run(*indexing_runs);
    // The project file is read again: it may have changed, or be gone,
    // without a word from the editor.
    const auto project_file = handlers::helpers::project_config::read_project_file(root);
    {
        auto guard = inner->write();
        for (const auto& [key, text] : guard->open_documents) before.push_back(key);
        for (const auto& [key, groups] : guard->format_diagnostics) {
            if (guard->open_documents.count(key) == 0) before.push_back(key);
        }
        // The plugins forget what every file gave them: a file deleted
        // without a watched-file event must not leave its widgets or
        // variables behind. Files that still exist give them again.
        for (const auto& [key, document] : guard->workspace.document_map()) {
            if (auto* plugin = guard->format_registry.get_mut(document.format)) plugin->remove_file_from_registries(key);
        }
        guard->token_groups.clear();
        guard->workspace = tolm_core::workspace::Workspace(guard->workspace.root);
        static constexpr handlers::helpers::project_config::LoadMessages kMessages{
            kTarget, "Failed to reload tolm.json for re-indexing: ", "Reloaded .vscode/tolm.json for re-indexing",
            "No .vscode/tolm.json any more: the project configuration is back to its defaults"};
        handlers::helpers::project_config::apply_project_file(*guard, project_file, kMessages);
        // Documents the editor holds open keep their entries and their
        // unsaved texts; indexing parses those texts in place of the disk
        // copies, and the documents the folder does not hold as well.
        auto& state = *guard;
        std::erase_if(state.open_documents,
                      [&](const auto& entry) { return state.client_open_uris.count(entry.first) == 0; });
        // What was left to be read again is read afresh with the rest.
        state.unsettled_documents.clear();
        state.format_diagnostics.clear();
    }
    handlers::helpers::project_config::show_pending_notice(*this);
    lsp_ext::TolmReindexResponse response;
    auto result = handlers::helpers::indexing::index_workspace(inner, client);
    std::vector<std::string> gone;
    {
        auto guard = inner->read();
        for (const auto& key : before) {
            if (guard->open_documents.count(key) || guard->format_diagnostics.count(key)) continue;
            guard->publisher->forget(key);
            gone.push_back(key);
        }
    }
    for (const auto& key : gone) handlers::sync::publish_empty_diagnostics(client, key);
    if (result) {
        response.success = true;
        response.files_indexed = static_cast<std::uint32_t>(*result);
    } else {
        log::error(kTarget, "Re-indexing failed: {}", result.error());
        response.success = false;
        response.files_indexed = 0;
        response.error = result.error();
    }
    return response;
}

}  // namespace tolm_server::state
