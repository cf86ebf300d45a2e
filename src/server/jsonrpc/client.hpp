#pragma once
// The server's handle on the client: notifications, and requests whose
// replies arrive as futures. Cheap to copy; every copy reaches the same
// connection, and stays safe to use after the connection has ended (sends
// are then dropped and requests fail at once).
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/jsonrpc/message.hpp"
#include "server/jsonrpc/transport.hpp"

namespace tolm_server::jsonrpc {

enum class LifecycleState { Uninitialized, Initializing, Initialized, ShutDown };

// The places where the server sends documentation the client shows: each has
// its own announced list of markup kinds.
enum class DocumentationSite { Hover, CompletionItem, SignatureInformation };

namespace detail {

// What the dispatcher and every Client copy share.
// Called once with the client's reply to a request, or with the error that
// stands for it (connection ended, not initialised, not announced).
using ReplyHandler = std::function<void(Reply)>;

class Connection {
public:
    explicit Connection(Transport& transport) : transport_(&transport) {}

    // Writes one whole message under the write mutex.
    bool send(const json& message);
    bool send_text(const std::string& text);
    // One message whose text is the parts joined.
    bool send_parts(std::initializer_list<std::string_view> parts);
    std::future<Reply> request(const std::string& method, const std::optional<json>& params);
    // The handler runs on the thread that reads the client's reply (or at
    // once on this one when no request goes out); it must be quick.
    void request(const std::string& method, const std::optional<json>& params, ReplyHandler on_reply);
    // Hands a reply from the client to its waiter; false for an unknown id.
    bool complete(const RequestId& id, Reply reply);
    // Fails every waiting request; later requests fail at once.
    void close_requests();
    // Detaches the transport: later sends are dropped.
    void detach();

    // The "capabilities" member of the client's "initialize" parameters.
    void set_client_capabilities(json capabilities);
    std::shared_ptr<const json> client_capabilities() const;

    std::atomic<LifecycleState> state{LifecycleState::Uninitialized};

private:
    std::mutex write_mutex_;
    Transport* transport_;
    mutable std::mutex capabilities_mutex_;
    std::shared_ptr<const json> capabilities_ = std::make_shared<const json>(json::object());
    std::mutex pending_mutex_;
    std::map<std::string, ReplyHandler> pending_;
    std::int64_t next_id_ = 0;
    bool closed_ = false;
};

}  // namespace detail

class Client {
public:
    explicit Client(std::shared_ptr<detail::Connection> connection) : connection_(std::move(connection)) {}

    // params absent: no "params" member; json(nullptr): "params": null.
    void send_notification(const std::string& method, std::optional<json> params);
    // The same with params already written as JSON text (see JsonWriter).
    void send_notification(const std::string& method, const RawJson& params);
    // Resolves to the client's reply. Before the server is initialised, or
    // after the connection has ended, the future is ready at once with an
    // error (-32002 or -32603); so it is for a request the client did not
    // announce (-32601), which is then not sent at all.
    std::future<Reply> send_request(const std::string& method, std::optional<json> params);
    // The same without a future: `on_reply` gets the reply when it comes, so
    // nobody waits for a client that may never answer.
    void send_request(const std::string& method, std::optional<json> params, detail::ReplyHandler on_reply);

    // Records what the client announced in "initialize".
    void set_client_capabilities(json capabilities) { connection_->set_client_capabilities(std::move(capabilities)); }
    // Whether the client announced that it takes this request with these
    // parameters: "workspace/semanticTokens/refresh", "workspace/configuration",
    // "workspace/applyEdit", progress and the other requests that depend on a
    // client capability need it, and "client/registerCapability" needs
    // dynamic registration of every method it registers. Requests that need
    // no capability are always announced.
    bool announced(const std::string& method, const std::optional<json>& params = std::nullopt) const;
    // Whether the client announced that it expands snippets in completion
    // items (textDocument.completion.completionItem.snippetSupport).
    bool announces_snippets() const;
    // Whether the client takes workspace edits as document changes whose
    // edits carry change annotations, which it may ask the user to confirm
    // (workspace.workspaceEdit: documentChanges and changeAnnotationSupport).
    bool announces_change_annotations() const;
    // Whether the client prefers Markdown to plain text at `site`: of the
    // kinds it announced there, "markdown" comes before "plaintext". A client
    // that announced no list, or one without Markdown, gets plain text.
    bool prefers_markdown(DocumentationSite site) const;
    // "window/logMessage" with the message type (1 Error, 2 Warning, 3 Info, 4 Log).
    void log_message(int type, const std::string& message);
    // "window/showMessage", which the editor puts before the user, with the
    // same message types.
    void show_message(int type, const std::string& message);

    LifecycleState state() const { return connection_->state.load(); }

private:
    std::shared_ptr<detail::Connection> connection_;
};

}  // namespace tolm_server::jsonrpc
