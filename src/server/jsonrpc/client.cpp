#include "server/jsonrpc/client.hpp"

#include "server/jsonrpc/json_string.hpp"

namespace tolm_server::jsonrpc {

namespace detail {

namespace {
std::future<Reply> ready(Reply reply) {
    std::promise<Reply> p;
    p.set_value(std::move(reply));
    return p.get_future();
}
}  // namespace

bool Connection::send(const json& message) { return send_text(dump_message(message)); }

bool Connection::send_parts(std::initializer_list<std::string_view> parts) {
    std::lock_guard lock(write_mutex_);
    if (!transport_) return false;
    return transport_->write_message_parts(parts);
}

bool Connection::send_text(const std::string& text) {
    std::lock_guard lock(write_mutex_);
    if (!transport_) return false;
    return transport_->write_message(text);
}

std::future<Reply> Connection::request(const std::string& method, const std::optional<json>& params) {
    const LifecycleState s = state.load();
    if (s != LifecycleState::Initialized && s != LifecycleState::ShutDown) {
        return ready(ResponseError::server_not_initialized());
    }
    std::int64_t id = 0;
    std::future<Reply> future;
    {
        std::lock_guard lock(pending_mutex_);
        if (closed_) return ready(ResponseError::internal_error("Connection closed"));
        id = next_id_++;
        auto [it, inserted] = pending_.emplace(json(id).dump(), std::promise<Reply>());
        future = it->second.get_future();
    }
    if (!send(make_request(json(id), method, params))) {
        complete(json(id), ResponseError::internal_error("Connection closed"));
    }
    return future;
}

bool Connection::complete(const RequestId& id, Reply reply) {
    std::promise<Reply> promise;
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(id.dump());
        if (it == pending_.end()) return false;
        promise = std::move(it->second);
        pending_.erase(it);
    }
    promise.set_value(std::move(reply));
    return true;
}

void Connection::close_requests() {
    std::map<std::string, std::promise<Reply>> pending;
    {
        std::lock_guard lock(pending_mutex_);
        closed_ = true;
        pending.swap(pending_);
    }
    for (auto& [id, promise] : pending) promise.set_value(ResponseError::internal_error("Connection closed"));
}

void Connection::detach() {
    close_requests();
    std::lock_guard lock(write_mutex_);
    transport_ = nullptr;
}

}  // namespace detail

void Client::send_notification(const std::string& method, std::optional<json> params) {
    connection_->send(make_notification(method, params));
}

void Client::send_notification(const std::string& method, const RawJson& params) {
    // The members in the order the tree writer gives them.
    std::string head = "{\"jsonrpc\":\"2.0\",\"method\":";
    append_json_string(head, method);
    head += ",\"params\":";
    connection_->send_parts({head, params.text, "}"});
}

std::future<Reply> Client::send_request(const std::string& method, std::optional<json> params) {
    return connection_->request(method, params);
}

void Client::log_message(int type, const std::string& message) {
    send_notification("window/logMessage", json{{"type", type}, {"message", message}});
}

}  // namespace tolm_server::jsonrpc
