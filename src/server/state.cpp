/*
 * Builds the server's shared state and implements its smaller parts: the starting workspace root,
 * lookup of open texts, and the delayed token refresh. The mutable data sits behind one lock,
 * while the client, signals and timer stay outside it.
 */
#include "server/state.hpp"

#include "server/handlers/helpers/story_dataflow.hpp"
#include "server/incremental/publisher.hpp"
#include "server/logging.hpp"

namespace tolm_server::state {

namespace {
constexpr std::string_view kTarget = "tolm_server::state";
}

// Falls back from the parsed root to a path-built one, then to a data URL, and throws only if all
// three fail.
tolm_core::uri::Url placeholder_root() {
    auto parsed = tolm_core::uri::Url::parse("file:///");
    if (parsed) return std::move(parsed).value();
    log::error(kTarget, "Failed to parse placeholder URI 'file:///': {}", parsed.error());
    if (auto from_path = tolm_core::uri::Url::from_file_path("/")) return *from_path;
    auto data = tolm_core::uri::Url::parse("data:,");
    if (!data) throw std::logic_error("data:, is always a valid URL");
    return std::move(data).value();
}

ServerStateInner::ServerStateInner()
    : workspace(placeholder_root()),
      format_registry(tolm_formats::plugin::FormatRegistry::with_defaults()),
      story_flow(std::make_shared<handlers::helpers::story_dataflow::FlowCache>()),
      publisher(std::make_unique<incremental::DiagnosticsPublisher>()) {}

// Defined here because the header only forward-declares DiagnosticsPublisher, and unique_ptr needs
// the complete type to delete it.
ServerStateInner::~ServerStateInner() = default;

std::optional<std::string> DocumentCache::get_source_text(std::string_view uri) const {
    auto parsed = tolm_core::uri::Url::parse(uri);
    if (!parsed) return std::nullopt;
    // Looks up the parsed form because the map is keyed by normalised URIs; an unparsable URI
    // yields nothing, like an unknown one.
    auto it = documents_.find(parsed->as_str());
    if (it == documents_.end()) return std::nullopt;
    return it->second;
}

// The timer's callback copies the `client` member, already initialised because it is declared
// before refresh_timer_; `client_handle` has been moved from by then.
ServerState::ServerState(jsonrpc::Client client_handle, concurrency::TaskGroup& tasks)
    : client(std::move(client_handle)),
      inner(std::make_shared<StateLock>()),
      client_ready(std::make_shared<concurrency::WakeSignal>()),
      semantic_refresh_pending(std::make_shared<std::atomic<bool>>(false)),
      indexing_runs(std::make_shared<std::mutex>()),
      tasks_(tasks),
      refresh_timer_(
          tasks, std::chrono::milliseconds(150),
          [c = client]() mutable {
              // The reply (or a refusal before the client is ready) is dropped.
              c.send_request("workspace/semanticTokens/refresh", json(nullptr));
          },
          semantic_refresh_pending) {}

void ServerState::schedule_semantic_token_refresh() {
    // A client that does not take refresh requests asks for tokens itself.
    if (!client.announced("workspace/semanticTokens/refresh")) return;
    refresh_timer_.schedule();
}

}  // namespace tolm_server::state
