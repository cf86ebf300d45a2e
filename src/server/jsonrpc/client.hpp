#pragma once
// The server's handle on the client: notifications, and requests whose
// replies arrive as futures. Cheap to copy; every copy reaches the same
// connection, and stays safe to use after the connection has ended (sends
// are then dropped and requests fail at once).
#include <atomic>
#include <cstdint>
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

namespace detail {

// What the dispatcher and every Client copy share.
class Connection {
public:
    explicit Connection(Transport& transport) : transport_(&transport) {}

    // Writes one whole message under the write mutex.
    bool send(const json& message);
    bool send_text(const std::string& text);
    // One message whose text is the parts joined.
    bool send_parts(std::initializer_list<std::string_view> parts);
    std::future<Reply> request(const std::string& method, const std::optional<json>& params);
    // Hands a reply from the client to the waiting future; false for an unknown id.
    bool complete(const RequestId& id, Reply reply);
    // Fails every waiting request; later requests fail at once.
    void close_requests();
    // Detaches the transport: later sends are dropped.
    void detach();

    std::atomic<LifecycleState> state{LifecycleState::Uninitialized};

private:
    std::mutex write_mutex_;
    Transport* transport_;
    std::mutex pending_mutex_;
    std::map<std::string, std::promise<Reply>> pending_;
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
    // error (-32002 or -32603).
    std::future<Reply> send_request(const std::string& method, std::optional<json> params);
    // "window/logMessage" with the message type (1 Error, 2 Warning, 3 Info, 4 Log).
    void log_message(int type, const std::string& message);

    LifecycleState state() const { return connection_->state.load(); }

private:
    std::shared_ptr<detail::Connection> connection_;
};

}  // namespace tolm_server::jsonrpc
