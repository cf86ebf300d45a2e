/*
 * Sends the server's messages to the client and matches its replies to the requests that wait for
 * them. A request must first pass the lifecycle state and the client's announced capabilities; its
 * handler is then stored under its id, the message is written, and complete() later hands over the
 * reply. Writing, the waiting requests and the capabilities each have their own mutex, and
 * handlers run with none of these held. Ending a connection fails the waiting requests first and
 * drops the transport afterwards.
 */
#include "server/jsonrpc/client.hpp"

#include <initializer_list>
#include <string_view>

#include "server/jsonrpc/json_string.hpp"

namespace tolm_server::jsonrpc {

namespace detail {

namespace {

// The value at `path` below `root`, or null when a step is missing.
const json* value_at(const json& root, std::initializer_list<std::string_view> path) {
    // The result points into `root` itself, so the caller must keep that document alive while
    // using it. An empty path gives `root` back.
    const json* at = &root;
    for (std::string_view key : path) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

// True when the value at `path` below `root` is the JSON value true.
bool flag_at(const json& root, std::initializer_list<std::string_view> path) {
    const json* at = value_at(root, path);
    // The type test comes first because get<bool>() throws on other types; a 1 or the string
    // "true" counts as not announced.
    return at && at->is_boolean() && at->get<bool>();
}

// Whether the client announced dynamic registration of `method`: the
// capability named by the method's two parts ("workspace/didChangeWatchedFiles"
// is workspace.didChangeWatchedFiles); the document synchronisation
// notifications share textDocument.synchronization.
bool registers_dynamically(const json& capabilities, std::string_view method) {
    const std::size_t slash = method.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view scope = method.substr(0, slash);
    std::string_view name = method.substr(slash + 1);
    // For example, "textDocument/didSave" is looked up as
    // textDocument.synchronization.dynamicRegistration.
    if (scope == "textDocument" &&
        (name == "didOpen" || name == "didChange" || name == "didClose" || name == "didSave" || name == "willSave" ||
         name == "willSaveWaitUntil")) {
        name = "synchronization";
    }
    return flag_at(capabilities, {scope, name, "dynamicRegistration"});
}

bool announces_request(const json& capabilities, std::string_view method, const std::optional<json>& params) {
    if (method == "workspace/semanticTokens/refresh") {
        return flag_at(capabilities, {"workspace", "semanticTokens", "refreshSupport"});
    }
    if (method == "workspace/codeLens/refresh") return flag_at(capabilities, {"workspace", "codeLens", "refreshSupport"});
    if (method == "workspace/inlayHint/refresh") {
        return flag_at(capabilities, {"workspace", "inlayHint", "refreshSupport"});
    }
    // The method says "diagnostic" but the capability is called "diagnostics", so the key can't be
    // derived from the method name.
    if (method == "workspace/diagnostic/refresh") {
        return flag_at(capabilities, {"workspace", "diagnostics", "refreshSupport"});
    }
    if (method == "workspace/configuration") return flag_at(capabilities, {"workspace", "configuration"});
    if (method == "workspace/applyEdit") return flag_at(capabilities, {"workspace", "applyEdit"});
    if (method == "window/workDoneProgress/create") return flag_at(capabilities, {"window", "workDoneProgress"});
    if (method == "window/showDocument") return flag_at(capabilities, {"window", "showDocument", "support"});
    if (method == "client/registerCapability" || method == "client/unregisterCapability") {
        // "unregisterations" is the protocol's own spelling; with any other, the list would not be
        // found and the request would be refused.
        const char* list = method == "client/registerCapability" ? "registrations" : "unregisterations";
        if (!params || !params->is_object()) return false;
        auto entries = params->find(list);
        if (entries == params->end() || !entries->is_array()) return false;
        // The request goes out whole or not at all, so one malformed or unannounced entry refuses
        // it. An empty list passes.
        for (const auto& entry : *entries) {
            if (!entry.is_object()) return false;
            auto registered = entry.find("method");
            if (registered == entry.end() || !registered->is_string()) return false;
            if (!registers_dynamically(capabilities, registered->get_ref<const std::string&>())) return false;
        }
        return true;
    }
    return true;
}

}  // namespace

bool Connection::send(const json& message) { return send_text(dump_message(message)); }

bool Connection::send_parts(std::initializer_list<std::string_view> parts) {
    // The lock covers the null test as well as the write, so detach() can't take the transport
    // away between the two, and messages from several threads don't mix.
    std::lock_guard lock(write_mutex_);
    if (!transport_) return false;
    return transport_->write_message_parts(parts);
}

bool Connection::send_text(const std::string& text) {
    std::lock_guard lock(write_mutex_);
    if (!transport_) return false;
    return transport_->write_message(text);
}

void Connection::set_client_capabilities(json capabilities) {
    // Anything but an object becomes an empty one, in which every lookup fails. The document is
    // replaced, never altered, so a reader holding the old pointer can go on using it without the
    // lock.
    auto shared = std::make_shared<const json>(capabilities.is_object() ? std::move(capabilities) : json::object());
    std::lock_guard lock(capabilities_mutex_);
    capabilities_ = std::move(shared);
}

std::shared_ptr<const json> Connection::client_capabilities() const {
    std::lock_guard lock(capabilities_mutex_);
    return capabilities_;
}

std::future<Reply> Connection::request(const std::string& method, const std::optional<json>& params) {
    // The promise is shared because std::function needs a copyable callable and a promise can only
    // be moved.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    request(method, params, [promise](Reply reply) { promise->set_value(std::move(reply)); });
    return future;
}

void Connection::request(const std::string& method, const std::optional<json>& params, ReplyHandler on_reply) {
    const LifecycleState s = state.load();
    if (s != LifecycleState::Initialized && s != LifecycleState::ShutDown) {
        on_reply(ResponseError::server_not_initialized());
        return;
    }
    if (!announces_request(*client_capabilities(), method, params)) {
        on_reply(ResponseError{error_code::method_not_found, "the client does not announce " + method, {}});
        return;
    }
    std::int64_t id = 0;
    {
        // closed_ is tested under the same lock that adds the entry: a handler is either stored in
        // time for close_requests() to fail it, or it sees the flag here. Otherwise it could be
        // left waiting for ever.
        std::unique_lock lock(pending_mutex_);
        if (closed_) {
            // Released before the call because the handler may start another request, which locks
            // this mutex again.
            lock.unlock();
            on_reply(ResponseError::internal_error("Connection closed"));
            return;
        }
        id = next_id_++;
        // Stored before sending, since the reply may be read on another thread before send()
        // returns. The key is the id's JSON text, so the number 0 (0) and the string "0" (with its
        // quotes) stay distinct.
        pending_.emplace(json(id).dump(), std::move(on_reply));
    }
    if (!send(make_request(json(id), method, params))) {
        // Goes through complete() so that the handler runs once: if close_requests() has already
        // taken the entry, nothing is found here.
        complete(json(id), ResponseError::internal_error("Connection closed"));
    }
}

bool Connection::complete(const RequestId& id, Reply reply) {
    ReplyHandler handler;
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(id.dump());
        if (it == pending_.end()) return false;
        // Taking the handler out under the lock lets only one caller have it; a second reply with
        // the same id gets false.
        handler = std::move(it->second);
        pending_.erase(it);
    }
    handler(std::move(reply));
    return true;
}

void Connection::close_requests() {
    std::map<std::string, ReplyHandler> pending;
    {
        std::lock_guard lock(pending_mutex_);
        closed_ = true;
        // The swap leaves the map empty, so calling this again fails nobody twice. Handlers run in
        // the order of the id texts, "10" before "2".
        pending.swap(pending_);
    }
    for (auto& [id, handler] : pending) handler(ResponseError::internal_error("Connection closed"));
}

void Connection::detach() {
    close_requests();
    // Waits for a write in progress, so the transport is no longer in use once this returns. Taken
    // only after the handlers have run, as they may send messages themselves.
    std::lock_guard lock(write_mutex_);
    transport_ = nullptr;
}

}  // namespace detail

void Client::send_notification(const std::string& method, std::optional<json> params) {
    // Unlike requests, notifications are not held back by the lifecycle state, and a failed send
    // goes unreported.
    connection_->send(make_notification(method, params));
}

void Client::send_notification(const std::string& method, const RawJson& params) {
    // The members in the order the tree writer gives them.
    std::string head = "{\"jsonrpc\":\"2.0\",\"method\":";
    append_json_string(head, method);
    head += ",\"params\":";
    // The text of `params` goes in as it stands, so it must be one complete JSON value.
    connection_->send_parts({head, params.text, "}"});
}

std::future<Reply> Client::send_request(const std::string& method, std::optional<json> params) {
    return connection_->request(method, params);
}

void Client::send_request(const std::string& method, std::optional<json> params, detail::ReplyHandler on_reply) {
    connection_->request(method, params, std::move(on_reply));
}

bool Client::announced(const std::string& method, const std::optional<json>& params) const {
    // The same test request() makes, but without the lifecycle state: true does not mean that a
    // request would go out now.
    return detail::announces_request(*connection_->client_capabilities(), method, params);
}

bool Client::announces_snippets() const {
    return detail::flag_at(*connection_->client_capabilities(),
                           {"textDocument", "completion", "completionItem", "snippetSupport"});
}

bool Client::announces_change_annotations() const {
    // Held in a local because `support` points into this document, which could otherwise be freed
    // when the capabilities are replaced.
    const auto capabilities = connection_->client_capabilities();
    const json* support = detail::value_at(*capabilities, {"workspace", "workspaceEdit", "changeAnnotationSupport"});
    // This capability is an object, not a flag: an empty {} counts as support, while a plain true
    // does not.
    return detail::flag_at(*capabilities, {"workspace", "workspaceEdit", "documentChanges"}) && support &&
           support->is_object();
}

bool Client::prefers_markdown(DocumentationSite site) const {
    const auto capabilities = connection_->client_capabilities();
    const json* kinds = nullptr;
    switch (site) {
        case DocumentationSite::Hover:
            kinds = detail::value_at(*capabilities, {"textDocument", "hover", "contentFormat"});
            break;
        case DocumentationSite::CompletionItem:
            kinds = detail::value_at(*capabilities,
                                     {"textDocument", "completion", "completionItem", "documentationFormat"});
            break;
        case DocumentationSite::SignatureInformation:
            kinds = detail::value_at(*capabilities,
                                     {"textDocument", "signatureHelp", "signatureInformation", "documentationFormat"});
            break;
    }
    if (!kinds || !kinds->is_array()) return false;
    // The first known kind decides and others are passed over: ["plaintext", "markdown"] gives
    // false, ["other", "markdown"] true.
    for (const auto& kind : *kinds) {
        if (kind == "markdown") return true;
        if (kind == "plaintext") return false;
    }
    return false;
}

void Client::log_message(int type, const std::string& message) {
    send_notification("window/logMessage", json{{"type", type}, {"message", message}});
}

void Client::show_message(int type, const std::string& message) {
    send_notification("window/showMessage", json{{"type", type}, {"message", message}});
}

}  // namespace tolm_server::jsonrpc
