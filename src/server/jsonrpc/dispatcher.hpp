#pragma once
// Routes incoming JSON-RPC messages to registered handlers and writes their
// answers; lets the server talk to the client through a Client handle.
//
// Threads: serve() reads on the calling thread and never runs a handler.
// Notifications run one after another, in arrival order, on one thread;
// requests run on a small worker pool, each only after every notification
// received before it has been handled and before any received after it
// starts, until the request first takes a fair lock (so a request sees the
// edits sent before it and none sent after it). Long waits belong on
// tasks(), never on the pool.
//
// Messages are handled in the order they were written. Nothing written
// after "initialize" is read before it has been answered (it waits for the
// requests before it, too), so a client may write "initialize",
// "initialized" and its first requests at once.
//
// Protocol rules kept here: the not-initialised gate (-32002 for requests
// before "initialize"; notifications other than "exit" dropped), requests
// read after "shutdown" refused with -32600, a second "shutdown" too (a new
// "initialize" is allowed), "Method not found" (-32601) for unknown requests
// while unknown notifications are ignored, -32700 for text that is not JSON,
// -32600 for messages that are not valid requests or that nest deeper than
// kMaxNestingDepth (a deep notification is dropped), "$/cancelRequest"
// (-32800 for a cancelled request), a request whose id is still in flight
// refused with -32600 after the first request of that id has been answered,
// and "exit" or the end of input end serve(), once every request read
// before them has been answered. A handler that throws is answered with
// -32603 (requests) or logged (notifications).
//
// A notification registered with a merge function is folded into the one
// queued just before it when that one has the same method, has not started
// yet and nothing was queued between them, and the merge function accepts:
// a burst of edits of one document is handled once, with all of them.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/concurrency/ordered_queue.hpp"
#include "server/concurrency/task_group.hpp"
#include "server/concurrency/worker_pool.hpp"
#include "server/jsonrpc/client.hpp"
#include "server/jsonrpc/message.hpp"
#include "server/jsonrpc/transport.hpp"

namespace tolm_server::jsonrpc {

class RequestContext {
public:
    RequestContext(RequestId id, std::string method, std::shared_ptr<std::atomic<bool>> cancelled)
        : id_(std::move(id)), method_(std::move(method)), cancelled_(std::move(cancelled)) {}

    const RequestId& id() const { return id_; }
    const std::string& method() const { return method_; }
    // True once the client has cancelled this request; a long handler may
    // stop early (its answer is replaced by the cancellation error anyway).
    bool is_cancelled() const { return cancelled_->load(); }

private:
    RequestId id_;
    std::string method_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// `params` is empty when the message has no "params" member.
using RequestHandler = std::function<Reply(const RequestContext&, const std::optional<json>& params)>;
using NotificationHandler = std::function<void(const std::optional<json>& params)>;
// Folds the params of a newer notification into those of the queued one;
// false when they cannot be folded (both stay).
using NotificationMerge = std::function<bool(json& queued, const json& newer)>;

enum class ServeEnd {
    Exit,                  // "exit" after "shutdown"
    ExitWithoutShutdown,   // "exit" before any "shutdown" (the process ends with code 1)
    EndOfInput,
};

class Dispatcher {
public:
    struct Options {
        std::size_t worker_threads = 4;
        // Called with a one-line description whenever a handler or task
        // throws (after it has been logged).
        std::function<void(const std::string&)> on_failure;
    };

    explicit Dispatcher(Transport& transport) : Dispatcher(transport, Options{}) {}
    Dispatcher(Transport& transport, Options options);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Registration happens before serve(). A second registration of a method
    // replaces the handler and keeps its first position.
    void on_request(const std::string& method, RequestHandler handler);
    void on_notification(const std::string& method, NotificationHandler handler, NotificationMerge merge = {});
    // Request methods in registration order.
    std::vector<std::string> request_methods() const;

    Client client() const { return Client(connection_); }
    concurrency::TaskGroup& tasks() { return tasks_; }
    LifecycleState state() const { return connection_->state.load(); }

    // Reads and dispatches until "exit" or the end of input, then finishes
    // the handlers already running, stops the background tasks and returns.
    ServeEnd serve();

private:
    // Returns true for "exit".
    bool handle_message(const std::string& text);
    void handle_request(const RequestId& id, const std::string& method, std::optional<json> params);
    void handle_notification(const std::string& method, std::optional<json> params);
    void handle_cancel(const std::optional<json>& params);
    void run_request(const RequestId& id, const std::string& method, const std::optional<json>& params,
                     const RequestHandler* handler, const std::shared_ptr<std::atomic<bool>>& cancelled);
    void respond(const RequestId& id, const Reply& reply);
    // Under `inflight_mutex_`: one request fewer awaits its answer.
    void note_answered();
    // Blocks the reading thread until every request read so far is answered.
    void wait_until_answered();
    void report_failure(const std::string& description);
    void finish();
    void drain();

    Transport& transport_;
    Options options_;
    std::shared_ptr<detail::Connection> connection_;

    std::vector<std::string> request_order_;
    std::map<std::string, RequestHandler> requests_;
    std::map<std::string, NotificationHandler> notifications_;
    std::map<std::string, NotificationMerge> merges_;

    // The last job queued, while it is a notification that has not started.
    struct QueuedNotification {
        std::string method;
        std::optional<json> params;
        bool started = false;
    };
    std::mutex queued_mutex_;
    std::shared_ptr<QueuedNotification> last_queued_;

    // A request read and not yet answered, and how many later requests
    // reused its id (each is refused once the first has its answer).
    struct InFlight {
        std::shared_ptr<std::atomic<bool>> cancelled;
        int duplicates = 0;
    };
    std::mutex inflight_mutex_;
    std::map<std::string, InFlight> inflight_;  // key: id.dump()
    // Requests handed to a handler whose answer has not been written yet.
    std::size_t unanswered_ = 0;
    std::condition_variable answered_;
    std::atomic<bool> stopping_{false};
    // "shutdown" has been read since the last "initialize".
    std::atomic<bool> shutdown_requested_{false};
    bool finished_ = false;

    concurrency::TaskGroup tasks_;
    concurrency::WorkerPool pool_;
    concurrency::OrderedQueue queue_;
};

}  // namespace tolm_server::jsonrpc
