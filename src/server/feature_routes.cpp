/*
 * Connects LSP method names to ServerState handlers on a dispatcher. Plain features come from a
 * table and share one wrapper that calls the handler and answers without an error if it throws a
 * std::exception; the rename pair and semantic tokens have wrappers for handlers that return a
 * ready Reply. Names in the two unimplemented lists get a log line and, for requests, a
 * method-not-found error. The feature wrappers hold a reference to the state, so it must outlive
 * their use by the dispatcher.
 */
#include "server/feature_routes.hpp"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "server/handlers/semantic.hpp"
#include "server/logging.hpp"

namespace tolm_server {

namespace {

using jsonrpc::json;
using jsonrpc::Reply;
using jsonrpc::RequestContext;
using jsonrpc::ResponseError;
using Handler = json (state::ServerState::*)(const json&);

constexpr std::string_view kTarget = "tolm_server";

// Pairs a method name with a member function that takes the params and returns plain JSON. A
// handler that returns a Reply does not fit this type and is registered separately below.
struct FeatureMethod {
    std::string_view method;
    Handler handler;
};

// In the order of the handler operations.
constexpr std::array kFeatureMethods{
    FeatureMethod{"textDocument/completion", &state::ServerState::completion},
    FeatureMethod{"completionItem/resolve", &state::ServerState::completion_resolve},
    FeatureMethod{"textDocument/hover", &state::ServerState::hover},
    FeatureMethod{"textDocument/definition", &state::ServerState::goto_definition},
    FeatureMethod{"textDocument/declaration", &state::ServerState::goto_declaration},
    FeatureMethod{"textDocument/implementation", &state::ServerState::goto_implementation},
    FeatureMethod{"textDocument/typeDefinition", &state::ServerState::goto_type_definition},
    FeatureMethod{"textDocument/references", &state::ServerState::references},
    FeatureMethod{"textDocument/documentHighlight", &state::ServerState::document_highlight},
    FeatureMethod{"textDocument/documentSymbol", &state::ServerState::document_symbol},
    FeatureMethod{"textDocument/semanticTokens/full", &state::ServerState::semantic_tokens_full},
    FeatureMethod{"textDocument/codeLens", &state::ServerState::code_lens},
    FeatureMethod{"textDocument/inlayHint", &state::ServerState::inlay_hint},
    FeatureMethod{"workspace/symbol", &state::ServerState::symbol},
    FeatureMethod{"textDocument/signatureHelp", &state::ServerState::signature_help},
    FeatureMethod{"textDocument/codeAction", &state::ServerState::code_action},
    FeatureMethod{"textDocument/formatting", &state::ServerState::formatting},
    FeatureMethod{"textDocument/rangeFormatting", &state::ServerState::range_formatting},
    FeatureMethod{"textDocument/onTypeFormatting", &state::ServerState::on_type_formatting},
    FeatureMethod{"textDocument/linkedEditingRange", &state::ServerState::linked_editing_range},
    FeatureMethod{"textDocument/foldingRange", &state::ServerState::folding_range},
    FeatureMethod{"textDocument/documentLink", &state::ServerState::document_link},
    FeatureMethod{"textDocument/selectionRange", &state::ServerState::selection_range},
    FeatureMethod{"textDocument/prepareCallHierarchy", &state::ServerState::prepare_call_hierarchy},
    FeatureMethod{"callHierarchy/incomingCalls", &state::ServerState::incoming_calls},
    FeatureMethod{"callHierarchy/outgoingCalls", &state::ServerState::outgoing_calls},
};

// The size is written out and must change with the list: too many entries fail to compile, but too
// few would leave empty names at the end, which the loop below would register.
constexpr std::array<std::string_view, 21> kUnimplementedRequests{
    "textDocument/willSaveWaitUntil",
    "textDocument/semanticTokens/full/delta",
    "textDocument/semanticTokens/range",
    "textDocument/inlineValue",
    "inlayHint/resolve",
    "textDocument/moniker",
    "textDocument/diagnostic",
    "workspace/diagnostic",
    "codeAction/resolve",
    "codeLens/resolve",
    "documentLink/resolve",
    "workspaceSymbol/resolve",
    "textDocument/documentColor",
    "textDocument/colorPresentation",
    "textDocument/prepareTypeHierarchy",
    "typeHierarchy/supertypes",
    "typeHierarchy/subtypes",
    "workspace/executeCommand",
    "workspace/willCreateFiles",
    "workspace/willRenameFiles",
    "workspace/willDeleteFiles",
};

// Kept apart from the requests because a notification gets no reply: the handler for these logs
// and returns nothing.
constexpr std::array<std::string_view, 5> kUnimplementedNotifications{
    "textDocument/willSave",         "workspace/didCreateFiles",           "workspace/didRenameFiles",
    "workspace/didDeleteFiles",      "workspace/didChangeWorkspaceFolders",
};

}  // namespace

// Registers the table, the rename pair, the semantic token wrapper and then the unimplemented
// lists. textDocument/semanticTokens/full goes to on_request twice, first from the table and later
// with its own wrapper, so keep the order of these two calls.
void register_feature_routes(jsonrpc::Dispatcher& dispatcher, state::ServerState& state) {
    for (const auto& entry : kFeatureMethods) {
        const Handler handler = entry.handler;
        // Told apart because its fallback differs: the client sent an item to be completed, so a
        // failure returns that item unchanged, where the other methods answer null.
        const bool is_resolve = entry.method == "completionItem/resolve";
        dispatcher.on_request(
            std::string(entry.method),
            [&state, handler, is_resolve](const RequestContext& context, const std::optional<json>& params) {
                // Handlers take a json reference, so a request without params is passed on as JSON
                // null. The copy is still there for the fallback after a handler has thrown.
                const json input = params ? *params : json(nullptr);
                // A feature request never answers with a protocol error; a
                // failure inside a handler is logged and answered empty.
                try {
                    return Reply((state.*handler)(input));
                } catch (const std::exception& e) {
                    log::error(kTarget, "{} failed: {}", context.method(), e.what());
                }
                return Reply(is_resolve ? input : json(nullptr));
            });
    }
    // A rename refuses a new name that cannot be written with an error, and
    // a prepare-rename the rename of a macro that no new name makes.
    using ReplyHandler = Reply (state::ServerState::*)(const json&);
    for (const auto& route : {std::pair<std::string_view, ReplyHandler>{"textDocument/rename",
                                                                       &state::ServerState::rename},
                              std::pair<std::string_view, ReplyHandler>{"textDocument/prepareRename",
                                                                       &state::ServerState::prepare_rename}}) {
        // The list of pairs is a temporary that ends with the loop, so the lambda must hold the
        // member pointer by value.
        const ReplyHandler handler = route.second;
        dispatcher.on_request(std::string(route.first), [&state, handler](const RequestContext& context,
                                                                          const std::optional<json>& params) {
            try {
                // The Reply is passed through as it stands, so an error chosen by the handler
                // reaches the client; a std::exception is logged and answered with null instead.
                return (state.*handler)(params ? *params : json(nullptr));
            } catch (const std::exception& e) {
                log::error(kTarget, "{} failed: {}", context.method(), e.what());
            }
            return Reply(json(nullptr));
        });
    }
    // Token data can be large: written straight as text, off the state lock,
    // and stopped when the client cancels.
    dispatcher.on_request("textDocument/semanticTokens/full",
                          [&state](const RequestContext& context, const std::optional<json>& params) {
                              try {
                                  // The cancel callback holds the context by reference, so it must
                                  // not be kept beyond this request. state.inner is dereferenced
                                  // anew for each request, not at registration.
                                  return handlers::semantic::semantic_tokens_reply(
                                      *state.inner, params ? *params : json(nullptr),
                                      [&context] { return context.is_cancelled(); });
                              } catch (const std::exception& e) {
                                  log::error(kTarget, "{} failed: {}", context.method(), e.what());
                              }
                              return Reply(json(nullptr));
                          });
    for (auto method : kUnimplementedRequests) {
        dispatcher.on_request(std::string(method), [](const RequestContext& context, const std::optional<json>&) {
            log::error(kTarget, "Got a {} request, but it is not implemented", context.method());
            // Unlike the null fallback above, this is a protocol error, so the client can tell an
            // unsupported method from one that found nothing.
            return Reply(ResponseError::method_not_found());
        });
    }
    for (auto method : kUnimplementedNotifications) {
        // The notification callback gets the params but no context, so the name is captured as an
        // owned string for the log line.
        dispatcher.on_notification(std::string(method), [name = std::string(method)](const std::optional<json>&) {
            log::warn(kTarget, "Got a {} notification, but it is not implemented", name);
        });
    }
}

}  // namespace tolm_server
