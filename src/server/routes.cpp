/*
 * Fills the dispatcher with handlers that forward protocol methods to one shared ServerState.
 * Standard methods hand their JSON parameters to a state method as they came, and the requests
 * among them wrap the answer in a Reply. Custom requests take a typed path instead: bind_custom
 * parses the parameters into the request's record and calls the state, then reply_with serialises
 * the record that comes back. The editor feature methods are bound in the same pass through
 * register_feature_routes.
 */
#include "server/routes.hpp"

#include "server/feature_routes.hpp"
#include "server/handlers/sync.hpp"
#include "server/jsonrpc/json_writer.hpp"
#include "server/lsp_ext/requests.hpp"
#include "server/lsp_ext/results_graph_write.hpp"
#include "server/lsp_ext/results_variables_write.hpp"

namespace tolm_server {

namespace {

using jsonrpc::json;
using jsonrpc::Reply;
using jsonrpc::RequestContext;
using jsonrpc::ResponseError;

// A handler's record as a reply: records with a `write_json` go straight into
// the reply's text, the others through their tree.
template <typename Record>
Reply reply_with(const Record& record) {
    // The branch is chosen at compile time from the write_json overloads declared above this
    // template, because a qualified name is not looked up again at the point of use. A writer
    // header included further down would go unnoticed, and its record would need a to_json
    // instead.
    if constexpr (requires(jsonrpc::JsonWriter& out) { lsp_ext::write_json(out, record); }) {
        jsonrpc::JsonWriter out;
        lsp_ext::write_json(out, record);
        return Reply(out.take());
    } else {
        return Reply(lsp_ext::to_json(record));
    }
}

// A custom request: its parameters are read into the request's record (a
// refusal is an invalid-params error), the handler's record is written back.
template <typename Request, typename Handler>
void bind_custom(jsonrpc::Dispatcher& dispatcher, Handler handler) {
    // The closure keeps its own copy of the handler, so callers can pass a temporary lambda. That
    // copy is const inside the closure, so a handler cannot be a mutable lambda.
    dispatcher.on_request(std::string(Request::method),
                          [handler](const RequestContext&, const std::optional<json>& params) -> Reply {
                              // Absent parameters go in as a null pointer, not as an empty object,
                              // which leaves parse_params able to tell the two apart.
                              auto parsed = lsp_ext::parse_params<typename Request::Params>(
                                  params ? &*params : nullptr);
                              // Returning here means refused parameters never reach the handler or
                              // the state.
                              if (!parsed) return ResponseError::invalid_params(parsed.error());
                              return reply_with(handler(*parsed));
                          });
}

}  // namespace

// The stored closures hold `state` by reference, so it must stay alive for as long as the
// dispatcher may call them.
void register_routes(jsonrpc::Dispatcher& dispatcher, state::ServerState& state) {
    using namespace lsp_ext;
    // Only absent parameters are replaced by an empty object; a value that was sent is passed on
    // unchanged, whatever its JSON type.
    dispatcher.on_request("initialize", [&state](const RequestContext&, const std::optional<json>& params) {
        return Reply(state.initialize(params ? *params : json::object()));
    });
    dispatcher.on_notification("initialized", [&state](const std::optional<json>&) { state.initialized(); });
    dispatcher.on_request("shutdown", [&state](const RequestContext&, const std::optional<json>&) {
        state.shutdown();
        // The protocol defines the result of shutdown as null, and it is built only once
        // state.shutdown() has returned.
        return Reply(json(nullptr));
    });
    register_feature_routes(dispatcher, state);

    // Document synchronisation, watched files and configuration changes.
    const auto notify = [&dispatcher, &state](const char* method, void (state::ServerState::*handler)(const json&)) {
        // The stored closure holds the member pointer by value and refers to the state itself, not
        // to `notify`, so it remains usable after this function returns.
        dispatcher.on_notification(method, [&state, handler](const std::optional<json>& params) {
            (state.*handler)(params ? *params : json::object());
        });
    };
    notify("textDocument/didOpen", &state::ServerState::did_open);
    // A burst of edits of one document is applied in order and analysed once.
    dispatcher.on_notification(
        "textDocument/didChange",
        [&state](const std::optional<json>& params) { state.did_change(params ? *params : json::object()); },
        handlers::sync::merge_did_change);
    // These go through `notify`, which registers no merge function; a notification that needs one
    // has to be bound directly, as didChange is.
    notify("textDocument/didClose", &state::ServerState::did_close);
    notify("textDocument/didSave", &state::ServerState::did_save);
    notify("workspace/didChangeWatchedFiles", &state::ServerState::did_change_watched_files);
    notify("workspace/didChangeConfiguration", &state::ServerState::did_change_configuration);

    // The custom requests, in their registration order.
    bind_custom<TolmGraphRequest>(dispatcher, [&state](const auto& p) { return state.tolm_graph(p); });
    // The generic parameter takes its type from the request's Params, so pairing a request with a
    // state method that cannot accept that type fails to compile.
    bind_custom<TolmBuildRequest>(dispatcher, [&state](const auto& p) { return state.tolm_build(p); });
    bind_custom<TolmPlayRequest>(dispatcher, [&state](const auto& p) { return state.tolm_play(p); });
    bind_custom<TolmVariableFlowRequest>(dispatcher, [&state](const auto& p) { return state.tolm_variable_flow(p); });
    bind_custom<TolmPassageDiagnosticsRequest>(dispatcher, [&state](const auto& p) { return state.tolm_passage_diagnostics(p); });
    bind_custom<TolmProfileRequest>(dispatcher, [&state](const auto& p) { return state.tolm_profile(p); });
    bind_custom<TolmCompilerDetectRequest>(dispatcher, [&state](const auto& p) { return state.tolm_compiler_detect(p); });
    bind_custom<TolmWatchVariablesRequest>(dispatcher, [&state](const auto& p) { return state.tolm_watch_variables(p); });
    bind_custom<TolmGenerateIfidRequest>(dispatcher,
                                         [&state](const auto& p) { return state.tolm_generate_ifid(p); });
    bind_custom<TolmReindexRequest>(dispatcher, [&state](const auto& p) { return state.tolm_reindex_workspace(p); });
    bind_custom<TolmUpdatePositionsRequest>(dispatcher, [&state](const auto& p) { return state.tolm_update_positions(p); });
    bind_custom<TolmClientReadyRequest>(dispatcher, [&state](const auto& p) { return state.tolm_client_ready(p); });
    bind_custom<TolmFormatSwitchCompleteRequest>(
        dispatcher, [&state](const auto& p) { return state.tolm_format_switch_complete(p); });
    bind_custom<TolmFormatsListRequest>(dispatcher, [&state](const auto& p) { return state.tolm_formats_list(p); });
    bind_custom<TolmFormatsRefreshRequest>(dispatcher, [&state](const auto& p) { return state.tolm_formats_refresh(p); });
}

}  // namespace tolm_server
