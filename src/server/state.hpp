#pragma once
// The one object behind every protocol handler: the client handle, the
// lock-protected mutable state and the few flags and signals that live
// outside the lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/editing/debounce_timer.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/format_meta.hpp"
#include "formats/plugin/format_registry.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/plugin/source_text_provider.hpp"
#include "server/concurrency/derived_cache.hpp"
#include "server/concurrency/fair_rw_lock.hpp"
#include "server/concurrency/task_group.hpp"
#include "server/concurrency/timer.hpp"
#include "server/concurrency/wake_signal.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/handlers/helpers/custom_macro_tokens.hpp"
#include "server/handlers/helpers/variable_uses.hpp"
#include "server/incremental/change_log.hpp"
#include "server/incremental/var_strings.hpp"
#include "server/jsonrpc/client.hpp"
#include "server/lsp_ext/params.hpp"
#include "server/lsp_ext/results.hpp"

namespace tolm_server::incremental {
class DiagnosticsPublisher;
}
namespace tolm_server::handlers::helpers::story_dataflow {
class FlowCache;
}

namespace tolm_server::state {

using json = nlohmann::json;

// Every map is keyed by the normalised document URI text.
struct ServerStateInner {
    tolm_core::workspace::Workspace workspace;
    tolm_formats::plugin::FormatRegistry format_registry;
    std::unordered_set<std::string> client_open_uris;
    std::unordered_map<std::string, std::string> open_documents;
    std::unordered_map<std::string, std::vector<tolm_formats::plugin::PassageDiagnosticGroup>> format_diagnostics;
    std::unordered_map<std::string, std::int32_t> document_versions;
    // Documents the editor opened or closed, and files a watched-file event
    // reported, while an indexing run read the folder: the run read them as
    // they were, and reads them again as they are now, their editor texts or
    // files, before it ends (see `helpers::indexing`).
    std::unordered_set<std::string> unsettled_documents;
    std::unordered_map<std::string, std::vector<tolm_formats::plugin::PassageTokenGroup>> token_groups;
    // Line indexes of texts in `open_documents` that editor changes keep
    // current: made on a document's first change, dropped whenever its text
    // is replaced another way (see `helpers::model`).
    std::unordered_map<std::string, handlers::helpers::position::LineIndex> line_indexes;
    // The custom macros the tokens' colours of macro calls follow.
    handlers::helpers::custom_macro_tokens::Tracker custom_macro_tokens;
    std::vector<tolm_formats::format_meta::InstalledFormat> installed_formats;
    std::optional<std::string> global_storage_path;
    // The configuration the project file gives, the defaults without one;
    // `workspace.config` is it with the editor's settings over it (see
    // `helpers::project_config`).
    tolm_core::workspace::TolmConfig project_config;
    // The file limit the editor named at start-up, for a project without a file.
    std::optional<std::size_t> editor_max_files;
    // The editor's last answer to "workspace/configuration", kept over a
    // reload of the project file; and how many questions have been asked, so
    // that an answer to an older one is dropped.
    std::optional<nlohmann::json> pulled_severities;
    std::uint64_t configuration_pulls = 0;
    // The text of the project file the author was last told about, so that
    // reading the same text again tells nothing new; and the message about
    // it that the editor has still to show (see `helpers::project_config`).
    std::optional<std::string> project_file_judged;
    std::optional<std::string> project_file_notice;
    tolm_core::editing::DebounceTimer debounce{std::chrono::milliseconds(50)};
    // Indexes and analysis results derived from the fields above, keyed by
    // the lock's generation (see `ReadGuard::generation`).
    concurrency::DerivedCache derived;
    // The story's variable dataflow, kept while what it reads stays the
    // same; used under the read side and after it (it has a lock of its own).
    std::shared_ptr<handlers::helpers::story_dataflow::FlowCache> story_flow;
    // What write sections changed, for the diagnostics publisher.
    incremental::ChangeLog changes;
    // The story format's variable-string maps per document (graph upkeep).
    incremental::VarStrings var_strings;
    // Publishes diagnostics where they changed; used under the read side
    // (it has a lock of its own).
    std::unique_ptr<incremental::DiagnosticsPublisher> publisher;
    // Variable uses kept current by the model updates of this server's write
    // sections: valid for readers of `variable_uses_generation` only (any
    // other write leaves readers to build their own).
    handlers::helpers::variable_uses::VariableUseIndex variable_uses;
    std::uint64_t variable_uses_generation = 0;
    bool variable_uses_valid = false;
    // The kept index when it is current for a reader of `generation`.
    const handlers::helpers::variable_uses::VariableUseIndex* current_variable_uses(std::uint64_t generation) const {
        return variable_uses_valid && variable_uses_generation == generation ? &variable_uses : nullptr;
    }

    ServerStateInner();
    ~ServerStateInner();
};

using StateLock = concurrency::RwLock<ServerStateInner>;

// Read-only view of the open-document texts for plugins; lives no longer
// than the guard through which the map was reached.
class DocumentCache : public tolm_formats::plugin::SourceTextProvider {
public:
    explicit DocumentCache(const std::unordered_map<std::string, std::string>& documents) : documents_(documents) {}
    std::optional<std::string> get_source_text(std::string_view uri) const override;

private:
    const std::unordered_map<std::string, std::string>& documents_;
};

// The root the server starts with before the client names one.
tolm_core::uri::Url placeholder_root();

class ServerState {
public:
    ServerState(jsonrpc::Client client, concurrency::TaskGroup& tasks);

    jsonrpc::Client client;
    std::shared_ptr<StateLock> inner;
    std::shared_ptr<concurrency::WakeSignal> client_ready;
    std::shared_ptr<std::atomic<bool>> semantic_refresh_pending;
    // Held by an indexing run, the start-up one or a re-index, from its
    // first step to its last: runs follow one another, each reading the
    // story afresh once the one before has ended.
    std::shared_ptr<std::mutex> indexing_runs;
    std::atomic<bool> shutting_down{false};

    // Schedules one coalesced "workspace/semanticTokens/refresh"; returns at once.
    void schedule_semantic_token_refresh();
    concurrency::TaskGroup& tasks() { return tasks_; }

    // Lifecycle.
    json initialize(const json& params);
    void initialized();
    void shutdown();
    lsp_ext::TolmClientReadyResponse tolm_client_ready(const lsp_ext::TolmClientReadyParams& params);
    lsp_ext::TolmFormatSwitchCompleteResponse tolm_format_switch_complete(
        const lsp_ext::TolmFormatSwitchCompleteParams& params);

    // Workspace requests.
    lsp_ext::TolmGenerateIfidResponse tolm_generate_ifid(const lsp_ext::TolmGenerateIfidParams& params);
    lsp_ext::TolmReindexResponse tolm_reindex_workspace(const lsp_ext::TolmReindexParams& params);

    // Extension commands: build, play, compiler detection, story formats.
    lsp_ext::TolmBuildResponse tolm_build(const lsp_ext::TolmBuildParams& params);
    lsp_ext::TolmPlayResponse tolm_play(const lsp_ext::TolmPlayParams& params);
    lsp_ext::TolmCompilerDetectResponse tolm_compiler_detect(const lsp_ext::TolmCompilerDetectParams& params);
    lsp_ext::TolmFormatsListResponse tolm_formats_list(const lsp_ext::TolmFormatsListParams& params);
    lsp_ext::TolmFormatsRefreshResponse tolm_formats_refresh(const lsp_ext::TolmFormatsRefreshParams& params);

    // Extension commands: story graph, positions, profile, variables, one passage.
    lsp_ext::TolmGraphResponse tolm_graph(const lsp_ext::TolmGraphParams& params);
    lsp_ext::TolmUpdatePositionsResponse tolm_update_positions(const lsp_ext::TolmUpdatePositionsParams& params);
    lsp_ext::TolmProfileResponse tolm_profile(const lsp_ext::TolmProfileParams& params);
    lsp_ext::TolmVariableFlowResponse tolm_variable_flow(const lsp_ext::TolmVariableFlowParams& params);
    lsp_ext::TolmWatchVariablesResponse tolm_watch_variables(const lsp_ext::TolmWatchVariablesParams& params);
    lsp_ext::TolmPassageDiagnosticsResponse tolm_passage_diagnostics(
        const lsp_ext::TolmPassageDiagnosticsParams& params);

    // --- Editor features -------------------------------------------------
    // Handlers of the standard feature requests. Each takes the request's
    // parameters as sent and answers the protocol result: null (or the
    // method's empty answer) when nothing applies, never a protocol error.
    json completion(const json& params);
    json completion_resolve(const json& item);
    json hover(const json& params);
    json goto_definition(const json& params);
    json goto_declaration(const json& params);
    json goto_implementation(const json& params);
    json goto_type_definition(const json& params);
    json references(const json& params);
    json document_highlight(const json& params);
    json document_symbol(const json& params);
    json semantic_tokens_full(const json& params);
    json code_lens(const json& params);
    json inlay_hint(const json& params);
    json symbol(const json& params);
    json signature_help(const json& params);
    json code_action(const json& params);
    json formatting(const json& params);
    json range_formatting(const json& params);
    json on_type_formatting(const json& params);
    json linked_editing_range(const json& params);
    jsonrpc::Reply prepare_rename(const json& params);
    // An error answer when the new name cannot be written (see editing::rename).
    jsonrpc::Reply rename(const json& params);
    json folding_range(const json& params);
    json document_link(const json& params);
    json selection_range(const json& params);
    json prepare_call_hierarchy(const json& params);
    json incoming_calls(const json& params);
    json outgoing_calls(const json& params);
    // --- end of editor features ------------------------------------------

    // --- Document synchronisation, watched files, configuration changes ---
    void did_open(const json& params);
    void did_change(const json& params);
    void did_close(const json& params);
    void did_save(const json& params);
    void did_change_watched_files(const json& params);
    void did_change_configuration(const json& params);
    // --- end ---

private:
    void register_configuration_notification();
    void register_file_watchers();
    void spawn_indexing_task();

    concurrency::TaskGroup& tasks_;
    concurrency::CoalescingTimer refresh_timer_;
};

}  // namespace tolm_server::state
