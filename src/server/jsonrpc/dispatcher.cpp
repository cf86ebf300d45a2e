#include "server/jsonrpc/dispatcher.hpp"

#include <exception>
#include <mutex>

#include "server/concurrency/fair_rw_lock.hpp"
#include "server/logging.hpp"

namespace tolm_server::jsonrpc {

namespace {

constexpr std::string_view kTarget = "tolm_server::jsonrpc";

bool valid_id(const json& id) { return id.is_number_integer() || id.is_string(); }

}  // namespace

Dispatcher::Dispatcher(Transport& transport, Options options)
    : transport_(transport),
      options_(std::move(options)),
      connection_(std::make_shared<detail::Connection>(transport)),
      tasks_([this](const std::string& what) { report_failure("Background task failed: " + what); }),
      pool_(options_.worker_threads, [this](const std::string& what) { report_failure("Worker job failed: " + what); }),
      queue_([this](const std::string& what) { report_failure("Queued job failed: " + what); }) {}

Dispatcher::~Dispatcher() {
    finish();
    connection_->detach();
}

void Dispatcher::on_request(const std::string& method, RequestHandler handler) {
    if (!requests_.count(method)) request_order_.push_back(method);
    requests_[method] = std::move(handler);
}

void Dispatcher::on_notification(const std::string& method, NotificationHandler handler, NotificationMerge merge) {
    notifications_[method] = std::move(handler);
    if (merge) {
        merges_[method] = std::move(merge);
    } else {
        merges_.erase(method);
    }
}

std::vector<std::string> Dispatcher::request_methods() const { return request_order_; }

void Dispatcher::report_failure(const std::string& description) {
    log::error(kTarget, "{}", description);
    if (options_.on_failure) {
        try {
            options_.on_failure(description);
        } catch (...) {
        }
    }
}

ServeEnd Dispatcher::serve() {
    ServeEnd end = ServeEnd::EndOfInput;
    for (;;) {
        ReadResult next = transport_.read_message();
        if (next.kind == ReadResult::Kind::EndOfInput) break;
        if (next.kind == ReadResult::Kind::FramingError) {
            log::warn(kTarget, "Skipping badly framed input: {}", next.text);
            continue;
        }
        try {
            if (handle_message(next.text)) {
                end = shutdown_requested_.load() ? ServeEnd::Exit : ServeEnd::ExitWithoutShutdown;
                break;
            }
        } catch (const std::exception& e) {
            report_failure(std::string("Failed to handle an incoming message: ") + e.what());
        }
    }
    // Every request read before "exit" or the end of input is still
    // answered: a client that writes its requests, "shutdown" and "exit" at
    // once expects the replies it asked for.
    drain();
    finish();
    return end;
}

void Dispatcher::drain() {
    // Nobody can answer our own requests any more; a handler waiting for one
    // gets its failure instead of hanging.
    connection_->close_requests();
    queue_.shutdown();  // runs every queued notification and hands requests to the pool
    pool_.shutdown();   // runs every request, which writes its reply
}

bool Dispatcher::handle_message(const std::string& text) {
    ParsedMessage parsed = parse_message(text);
    json& m = parsed.value;
    if (m.is_discarded()) {
        respond(nullptr, ResponseError::parse_error());
        return false;
    }
    if (parsed.too_deep) {
        // Refused whole; a request still gets its answer so the client does
        // not wait for it.
        const std::string why = "Message nested deeper than " + std::to_string(kMaxNestingDepth) + " levels";
        log::warn(kTarget, "{}", why);
        json id = nullptr;
        bool is_notification = false;
        if (m.is_object()) {
            auto id_it = m.find("id");
            if (id_it != m.end() && valid_id(*id_it)) id = *id_it;
            is_notification = id_it == m.end() && m.contains("method");
        }
        if (!is_notification) respond(id, ResponseError::invalid_request(why));
        return false;
    }
    if (!m.is_object()) {  // batches included: the protocol does not use them
        respond(nullptr, ResponseError::invalid_request());
        return false;
    }
    auto id_it = m.find("id");
    auto method_it = m.find("method");
    const json id = (id_it != m.end() && valid_id(*id_it)) ? *id_it : json(nullptr);
    if (method_it == m.end()) {
        // A reply to one of our requests.
        auto result = m.find("result");
        auto error = m.find("error");
        if (id_it != m.end() && valid_id(*id_it) && (result != m.end() || error != m.end())) {
            Reply reply = error != m.end() ? Reply(ResponseError::from_json(*error)) : Reply(std::move(*result));
            if (!connection_->complete(*id_it, std::move(reply))) {
                log::warn(kTarget, "Reply to an unknown request id {}", id_it->dump());
            }
        } else {
            respond(id, ResponseError::invalid_request());
        }
        return false;
    }
    auto version = m.find("jsonrpc");
    const bool good_version = version != m.end() && version->is_string() && *version == "2.0";
    if (!method_it->is_string() || !good_version || (id_it != m.end() && !valid_id(*id_it))) {
        respond(id, ResponseError::invalid_request());
        return false;
    }
    std::optional<json> params;
    if (auto p = m.find("params"); p != m.end()) params = std::move(*p);
    const std::string method = method_it->get<std::string>();
    if (id_it != m.end()) {
        handle_request(*id_it, method, std::move(params));
        return false;
    }
    if (method == "exit") return true;
    handle_notification(method, std::move(params));
    return false;
}

void Dispatcher::handle_request(const RequestId& id, const std::string& method, std::optional<json> params) {
    {
        // Refused once the first request of this id has its answer, so that
        // the client sees that answer first.
        std::lock_guard lock(inflight_mutex_);
        if (auto it = inflight_.find(id.dump()); it != inflight_.end()) {
            ++it->second.duplicates;
            return;
        }
    }
    if (method == "initialize") {
        // A new session begins once the requests of the last one are answered.
        wait_until_answered();
    }
    const LifecycleState state = connection_->state.load();
    if (method == "initialize") {
        if (state != LifecycleState::Uninitialized && state != LifecycleState::ShutDown) {
            respond(id, ResponseError::invalid_request("Server is already initialized"));
            return;
        }
        connection_->state.store(LifecycleState::Initializing);
        shutdown_requested_.store(false);
    } else if (state == LifecycleState::Uninitialized || state == LifecycleState::Initializing) {
        respond(id, ResponseError::server_not_initialized());
        return;
    } else if (state == LifecycleState::ShutDown || shutdown_requested_.load()) {
        // After "shutdown" only "exit" (or a new "initialize") is expected.
        respond(id, ResponseError::invalid_request());
        return;
    }

    const RequestHandler* handler = nullptr;
    if (auto it = requests_.find(method); it != requests_.end()) handler = &it->second;
    if (!handler && method != "shutdown") {
        if (method == "initialize") connection_->state.store(state);
        respond(id, ResponseError::method_not_found());
        return;
    }

    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(inflight_mutex_);
        // Only this thread adds entries: the id is still free.
        inflight_.emplace(id.dump(), InFlight{cancelled, 0});
        ++unanswered_;
    }
    if (method == "shutdown") shutdown_requested_.store(true);
    // Through the notification queue, so that every notification received
    // before this request has been handled when it starts.
    auto job = [this, id, method, params = std::move(params), handler, cancelled] {
        run_request(id, method, params, handler, cancelled);
    };
    {
        std::lock_guard lock(queued_mutex_);
        last_queued_.reset();  // later notifications must not join earlier ones
    }
    const bool posted = queue_.post([this, job = std::move(job)]() mutable {
        // The request is answered on the state as the notifications before
        // it left it: the ones after it wait until it has taken the state's
        // lock (or ended without). Requests still run side by side.
        auto started = std::make_shared<concurrency::FirstLockSignal>();
        auto run = [job = std::move(job), started]() mutable {
            concurrency::fire_on_first_lock(started.get());
            struct Ended {
                const std::shared_ptr<concurrency::FirstLockSignal>& signal;
                ~Ended() {
                    concurrency::fire_on_first_lock(nullptr);
                    signal->fire();
                }
            } ended{started};
            job();
        };
        if (!pool_.submit(std::move(run))) {
            std::lock_guard lock(inflight_mutex_);
            inflight_.clear();
            note_answered();
            return;
        }
        started->wait();
    });
    if (!posted) {
        std::lock_guard lock(inflight_mutex_);
        inflight_.erase(id.dump());
        note_answered();
        return;
    }
    // Nothing written after "initialize" is handled before its answer: the
    // state it sets up is what those messages are read against.
    if (method == "initialize") wait_until_answered();
}

void Dispatcher::note_answered() {
    if (unanswered_ > 0) --unanswered_;
    answered_.notify_all();
}

void Dispatcher::wait_until_answered() {
    std::unique_lock lock(inflight_mutex_);
    answered_.wait(lock, [this] { return unanswered_ == 0; });
}

void Dispatcher::run_request(const RequestId& id, const std::string& method, const std::optional<json>& params,
                             const RequestHandler* handler, const std::shared_ptr<std::atomic<bool>>& cancelled) {
    if (stopping_.load()) {
        std::lock_guard lock(inflight_mutex_);
        inflight_.erase(id.dump());
        note_answered();
        return;
    }
    Reply reply;
    if (cancelled->load()) {
        reply = ResponseError::request_cancelled();
    } else if (handler) {
        try {
            reply = (*handler)(RequestContext(id, method, cancelled), params);
        } catch (const std::exception& e) {
            report_failure("Request handler for " + method + " failed: " + e.what());
            reply = ResponseError::internal_error();
        } catch (...) {
            report_failure("Request handler for " + method + " failed with an unknown exception");
            reply = ResponseError::internal_error();
        }
        if (cancelled->load()) reply = ResponseError::request_cancelled();
    } else {
        reply = Reply(json(nullptr));  // "shutdown" without a handler of its own
    }
    if (method == "initialize") {
        connection_->state.store(reply.ok() ? LifecycleState::Initialized : LifecycleState::Uninitialized);
    } else if (method == "shutdown" && reply.ok()) {
        connection_->state.store(LifecycleState::ShutDown);
    }
    int duplicates = 0;
    {
        std::lock_guard lock(inflight_mutex_);
        if (auto it = inflight_.find(id.dump()); it != inflight_.end()) {
            duplicates = it->second.duplicates;
            inflight_.erase(it);
        }
    }
    respond(id, reply);
    {
        std::lock_guard lock(inflight_mutex_);
        note_answered();
    }
    for (int i = 0; i < duplicates; ++i) respond(id, ResponseError::invalid_request("Duplicate request id"));
}

void Dispatcher::handle_notification(const std::string& method, std::optional<json> params) {
    if (method == "$/cancelRequest") {
        handle_cancel(params);
        return;
    }
    const LifecycleState state = connection_->state.load();
    if (state == LifecycleState::Uninitialized || state == LifecycleState::Initializing) return;
    auto it = notifications_.find(method);
    if (it == notifications_.end()) return;
    const NotificationHandler* handler = &it->second;
    std::shared_ptr<QueuedNotification> queued;
    {
        std::lock_guard lock(queued_mutex_);
        if (auto merge = merges_.find(method); merge != merges_.end() && last_queued_ && !last_queued_->started &&
                                               last_queued_->method == method && last_queued_->params && params) {
            if (merge->second(*last_queued_->params, *params)) return;
        }
        queued = std::make_shared<QueuedNotification>(QueuedNotification{method, std::move(params), false});
        last_queued_ = queued;
    }
    queue_.post([this, handler, method, queued] {
        if (stopping_.load()) return;
        std::optional<json> params;
        {
            std::lock_guard lock(queued_mutex_);
            queued->started = true;
            params = std::move(queued->params);
        }
        try {
            (*handler)(params);
        } catch (const std::exception& e) {
            report_failure("Notification handler for " + method + " failed: " + e.what());
        } catch (...) {
            report_failure("Notification handler for " + method + " failed with an unknown exception");
        }
    });
}

void Dispatcher::handle_cancel(const std::optional<json>& params) {
    if (!params || !params->is_object()) return;
    auto id = params->find("id");
    if (id == params->end() || !valid_id(*id)) return;
    std::lock_guard lock(inflight_mutex_);
    if (auto it = inflight_.find(id->dump()); it != inflight_.end()) it->second.cancelled->store(true);
}

void Dispatcher::respond(const RequestId& id, const Reply& reply) {
    bool sent = false;
    if (reply.is_raw()) {
        // A pre-written result goes out without being copied into the frame.
        const std::string head = "{\"id\":" + dump_message(id) + ",\"jsonrpc\":\"2.0\",\"result\":";
        sent = connection_->send_parts({head, reply.raw(), "}"});
    } else {
        sent = connection_->send_text(response_text(id, reply));
    }
    if (!sent) {
        log::debug(kTarget, "Could not write the response to {}", id.dump());
    }
}

void Dispatcher::finish() {
    if (finished_) return;
    finished_ = true;
    stopping_.store(true);
    connection_->close_requests();  // nobody will answer requests now
    queue_.shutdown();
    pool_.shutdown();
    tasks_.stop_and_join();
}

}  // namespace tolm_server::jsonrpc
