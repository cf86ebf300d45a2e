// The re-index and IFID requests.
#include "server/handlers/helpers/indexing.hpp"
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
    {
        auto guard = inner->write();
        // The plugins forget what every file gave them: a file deleted
        // without a watched-file event must not leave its widgets or
        // variables behind. Files that still exist give them again.
        for (const auto& [key, document] : guard->workspace.document_map()) {
            if (auto* plugin = guard->format_registry.get_mut(document.format)) plugin->remove_file_from_registries(key);
        }
        guard->token_groups.clear();
        tolm_core::uri::Url root = guard->workspace.root;
        tolm_core::workspace::TolmConfig config = guard->workspace.config;
        guard->workspace = tolm_core::workspace::Workspace(std::move(root));
        guard->workspace.config = std::move(config);
        // Files the editor holds open keep their entries and their unsaved
        // texts; indexing parses those texts instead of the disk copies.
        auto& state = *guard;
        std::erase_if(state.open_documents,
                      [&](const auto& entry) { return state.client_open_uris.count(entry.first) == 0; });
        state.format_diagnostics.clear();
    }
    lsp_ext::TolmReindexResponse response;
    auto result = handlers::helpers::indexing::index_workspace(inner, client);
    if (result) {
        auto guard = inner->read();
        response.success = true;
        response.files_indexed = static_cast<std::uint32_t>(guard->workspace.document_count());
    } else {
        log::error(kTarget, "Re-indexing failed: {}", result.error());
        response.success = false;
        response.files_indexed = 0;
        response.error = result.error();
    }
    return response;
}

}  // namespace tolm_server::state
