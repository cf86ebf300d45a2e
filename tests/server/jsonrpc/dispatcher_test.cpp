/*
 * Drives a Dispatcher through an in-memory FakeTransport: the test thread pushes messages as a
 * client would, a second thread serves them, and the test waits for what the dispatcher writes
 * back. The fixture fixes the order of calls: start() builds the dispatcher, handlers are
 * registered, the first call() begins serving, and TearDown ends it. Several tests hold a handler
 * on a promise to pin down what is running and what is still queued. Covered are the session
 * states, ordering, cancellation, malformed input, and requests going from server to client.
 */
#include "server/jsonrpc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/concurrency/fair_rw_lock.hpp"
#include "server/jsonrpc/fake_transport.hpp"

using namespace tolm_server::jsonrpc;
using namespace std::chrono_literals;

namespace {

// Without params the member is left out altogether, while json(nullptr) writes it as null; a
// handler can tell the two apart.
json req(const json& id, const std::string& method, std::optional<json> params = std::nullopt) {
    json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (params) m["params"] = *params;
    return m;
}

// No id, which is what makes the message a notification and leaves it without an answer.
json note(const std::string& method, std::optional<json> params = std::nullopt) {
    json m = {{"jsonrpc", "2.0"}, {"method", method}};
    if (params) m["params"] = *params;
    return m;
}

// Gives 0 both for a missing answer and for a success, so comparing it with a real error code also
// fails when no answer came in time.
int error_code_of(const std::optional<json>& response) {
    if (!response || !response->contains("error")) return 0;
    return (*response)["error"]["code"].get<int>();
}

// Owns the transport, the dispatcher and the serving thread's future. Handlers and the failure
// callback run on other threads, so what a test shares with them is atomic or guarded by a mutex.
class DispatcherTest : public ::testing::Test {
protected:
    // Builds the dispatcher and gives it a plain "initialize" handler, which a test may replace by
    // registering its own. Nothing is read from the transport yet.
    void start(std::size_t workers = 4) {
        Dispatcher::Options options;
        options.worker_threads = workers;
        // Collects what the dispatcher reports about failing handlers. The lock is needed because
        // the report can come while the test thread reads the list.
        options.on_failure = [this](const std::string& what) {
            std::lock_guard g(failures_mutex);
            failures.push_back(what);
        };
        dispatcher = std::make_unique<Dispatcher>(transport, options);
        dispatcher->on_request("initialize", [](const RequestContext&, const std::optional<json>&) {
            return Reply(json{{"capabilities", json::object()}});
        });
    }
    // Handlers are registered between start() and the first message; serving
    // begins with the first call.
    void go() {
        // A valid future means that serving has begun, so repeated calls start it once.
        // std::launch::async gives serve() its own thread; a deferred call would not run until
        // someone waited for it.
        if (!served.valid()) served = std::async(std::launch::async, [this] { return dispatcher->serve(); });
    }

    // Sends one request and blocks until the answer with that id arrives or the wait runs out.
    // Tests that need several requests under way at once push them directly instead.
    std::optional<json> call(const json& id, const std::string& method, std::optional<json> params = std::nullopt) {
        go();
        transport.push(req(id, method, std::move(params)));
        return transport.wait_for_response(id);
    }
    // Needed before most requests, since the dispatcher refuses them until "initialize" has been
    // answered. It uses id 0, which is why the tests count their own ids from 1.
    void initialize() {
        auto r = call(0, "initialize", json::object());
        ASSERT_TRUE(r && r->contains("result"));
    }

    void TearDown() override {
        if (dispatcher) {
            // Closing the input makes serve() return, and waiting for it ensures that no thread is
            // still inside the dispatcher when it is destroyed. The future is no longer valid if
            // the test has already taken its value.
            transport.close_input();
            if (served.valid()) served.wait();
            // Destroyed here and not left to the members' own order: failures and failures_mutex
            // are declared later and would go first, while the failure callback still refers to
            // them.
            dispatcher.reset();
        }
    }

    FakeTransport transport;
    std::unique_ptr<Dispatcher> dispatcher;
    std::future<ServeEnd> served;
    std::mutex failures_mutex;
    std::vector<std::string> failures;
};

}  // namespace

// Before "initialize" a request is refused with its own error and a notification is dropped
// without a word. Two notes are sent and one is counted, the one sent after initialising.
TEST_F(DispatcherTest, GateBeforeInitialize) {
    std::atomic<int> notes{0};
    start();
    dispatcher->on_notification("x/note", [&](const std::optional<json>&) { ++notes; });
    EXPECT_EQ(error_code_of(call(1, "textDocument/hover", json::object())), error_code::server_not_initialized);
    transport.push(note("x/note"));  // dropped before initialize
    initialize();
    // A second "initialize" within a running session is refused.
    EXPECT_EQ(call(2, "initialize", json::object())->at("error")["code"], error_code::invalid_request);
    transport.push(note("x/note"));
    auto r = call(3, "unknown/method");
    EXPECT_EQ(error_code_of(r), error_code::method_not_found);
    EXPECT_EQ((*r)["error"]["message"], "Method not found");
    EXPECT_TRUE(call(4, "shutdown")->contains("result"));  // runs after the notification
    EXPECT_EQ(notes.load(), 1);
}

// The answer to "initialize" is the first message written, so it is compared as text; this fixes
// the key order and the absence of spaces. A string id comes back as a string.
TEST_F(DispatcherTest, ResponsesCarryResultsWithSortedKeysAndTheSameId) {
    start();
    initialize();
    auto r = transport.written();
    ASSERT_FALSE(r.empty());
    // Written compactly with sorted keys.
    EXPECT_EQ(dump_message(r.front()), R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{}}})");
    EXPECT_EQ(call("abc", "shutdown")->at("id"), "abc");
}

// Each bad message gets exactly one error and the next is still served. The id is returned where
// it can be read and has a valid type, as with 5 to 8. Text that does not parse is answered with
// null, even where an id stood in it, and so is the fractional id 1.5.
TEST_F(DispatcherTest, BadMessagesAreAnsweredAndServingGoesOn) {
    start();
    initialize();
    struct Case {
        const char* name;
        std::string text;
        int code;
        json id;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"jsonrpc\":", error_code::parse_error, nullptr},
        {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"a\xff\"}", error_code::parse_error, nullptr},
        {"array (batch)", "[1,2]", error_code::invalid_request, nullptr},
        {"number", "42", error_code::invalid_request, nullptr},
        {"no jsonrpc member", R"({"id":5,"method":"shutdown"})", error_code::invalid_request, 5},
        {"wrong version", R"({"jsonrpc":"1.0","id":6,"method":"shutdown"})", error_code::invalid_request, 6},
        {"method not a string", R"({"jsonrpc":"2.0","id":7,"method":3})", error_code::invalid_request, 7},
        {"id of a wrong type", R"({"jsonrpc":"2.0","id":1.5,"method":"shutdown"})", error_code::invalid_request,
         nullptr},
        {"id null", R"({"jsonrpc":"2.0","id":null,"method":"shutdown"})", error_code::invalid_request, nullptr},
        {"neither request nor reply", R"({"jsonrpc":"2.0","id":8})", error_code::invalid_request, 8},
    };
    for (const auto& c : cases) {
        transport.push_text(c.text);
        // Waits for an error of whatever id, so that a wrong id shows up in the comparison below
        // and not as a timeout.
        auto r = transport.wait_for([](const json& m) { return m.contains("error"); });
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ((*r)["error"]["code"], c.code) << c.name;
        EXPECT_EQ((*r)["id"], c.id) << c.name;
    }
    // None of these three is answered: a framing error, a notification without a handler, and a
    // reply to a request that was never sent.
    transport.push_framing_error("bad header");
    transport.push(note("no/suchNotification"));
    transport.push_text(R"({"jsonrpc":"2.0","id":999,"result":1})");  // reply to nothing we sent
    EXPECT_TRUE(call(9, "shutdown")->contains("result"));
    // Ten cases, the answer to "initialize" and the one to "shutdown" make twelve messages. One
    // more would mean that something ignored was answered after all.
    EXPECT_EQ(transport.written().size(), cases.size() + 2);  // nothing for the ignored ones
}

TEST_F(DispatcherTest, AThrowingHandlerBecomesAnInternalError) {
    start();
    // The return type is spelled out because a body that does nothing but throw would be deduced
    // as returning void.
    dispatcher->on_request("x/throw", [](const RequestContext&, const std::optional<json>&) -> Reply {
        throw std::runtime_error("kaputt");
    });
    dispatcher->on_notification("x/throw", [](const std::optional<json>&) { throw std::runtime_error("note"); });
    initialize();
    transport.push(note("x/throw"));
    // The client sees an internal error for the request. The notification has no answer to carry
    // one, so its exception shows in the failure callback alone.
    EXPECT_EQ(error_code_of(call(1, "x/throw")), error_code::internal_error);
    EXPECT_TRUE(call(2, "shutdown")->contains("result"));
    std::lock_guard g(failures_mutex);
    ASSERT_EQ(failures.size(), 2u);
    // The notification was sent first and runs before the later request, hence its place in the
    // list.
    EXPECT_NE(failures[0].find("note"), std::string::npos);
    EXPECT_NE(failures[1].find("kaputt"), std::string::npos);
}

TEST_F(DispatcherTest, InvalidUtf8InAResultIsReplacedNotThrown) {
    start();
    dispatcher->on_request("x/bytes", [](const RequestContext&, const std::optional<json>&) {
        // The literal is split because "b" is a hex digit and would be taken into the escape. The
        // byte FF is never valid in UTF-8, and the JSON library by default throws when asked to
        // write it.
        return Reply(json(std::string("a\xff" "b")));
    });
    initialize();
    auto r = call(1, "x/bytes");
    ASSERT_TRUE(r);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character; the letters around it are
    // kept.
    EXPECT_EQ((*r)["result"], "a\xEF\xBF\xBD" "b");
}

TEST_F(DispatcherTest, ParamsAbsentNullAndPresentAreTellable) {
    start();
    dispatcher->on_request("x/params", [](const RequestContext&, const std::optional<json>& p) {
        // The optional is tested first: absent params have no value to ask for null. A string is
        // dumped with its quotes, which shows that params need not be an object or a list.
        return Reply(json(!p ? "absent" : p->is_null() ? "null" : p->dump()));
    });
    initialize();
    EXPECT_EQ(call(1, "x/params")->at("result"), "absent");
    EXPECT_EQ(call(2, "x/params", json(nullptr))->at("result"), "null");
    EXPECT_EQ(call(3, "x/params", json("text"))->at("result"), "\"text\"");
}

// With a single worker held by the first request, the second is certain to be still queued when
// its cancellation is read.
TEST_F(DispatcherTest, CancelledRequestThatHasNotRunGetsTheCancellationError) {
    std::promise<void> release;
    // A shared future can be waited on by handlers without being used up, and one set_value() lets
    // them all go on.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> second_ran{false};
    start(/*workers=*/1);
    dispatcher->on_request("x/block", [&](const RequestContext&, const std::optional<json>&) {
        released.wait();
        return Reply(json(1));
    });
    dispatcher->on_request("x/second", [&](const RequestContext&, const std::optional<json>&) {
        second_ran = true;
        return Reply(json(2));
    });
    initialize();
    transport.push(req(1, "x/block"));
    transport.push(req(2, "x/second"));
    transport.push(note("$/cancelRequest", json{{"id", 2}}));
    transport.push(note("$/cancelRequest", json{{"id", 77}}));  // unknown id: ignored
    // The cancellation is read on the reading thread; make sure it has been.
    EXPECT_EQ(error_code_of(call(3, "x/unknown")), error_code::method_not_found);
    release.set_value();
    EXPECT_EQ(transport.wait_for_response(1)->at("result"), 1);
    auto second = transport.wait_for_response(2);
    // The cancelled request is still answered, with an error, so the client is not left waiting
    // for its id.
    EXPECT_EQ(error_code_of(second), error_code::request_cancelled);
    EXPECT_FALSE(second_ran.load());
}

TEST_F(DispatcherTest, RunningRequestSeesItsCancellation) {
    std::atomic<bool> started{false};
    start();
    // The handler polls its context and returns a normal result once it sees the cancellation. The
    // client must get the cancellation error all the same.
    dispatcher->on_request("x/long", [&](const RequestContext& ctx, const std::optional<json>&) {
        started = true;
        while (!ctx.is_cancelled()) std::this_thread::sleep_for(1ms);
        return Reply(json("finished anyway"));
    });
    initialize();
    transport.push(req("L", "x/long"));
    while (!started) std::this_thread::sleep_for(1ms);
    // Sent after the handler has reported its start, so this reaches a running request and not a
    // queued one.
    transport.push(note("$/cancelRequest", json{{"id", "L"}}));
    EXPECT_EQ(error_code_of(transport.wait_for_response("L")), error_code::request_cancelled);
}

TEST_F(DispatcherTest, NotificationsRunInOrderAndRequestsWaitForEarlierOnes) {
    std::mutex m;
    std::vector<int> applied;
    start();
    dispatcher->on_notification("x/edit", [&](const std::optional<json>& p) {
        // The pause makes twenty notifications take at least 40 ms, so a request that did not wait
        // for them would count fewer.
        std::this_thread::sleep_for(2ms);
        std::lock_guard g(m);
        applied.push_back(p->get<int>());
    });
    dispatcher->on_request("x/count", [&](const RequestContext&, const std::optional<json>&) {
        std::lock_guard g(m);
        return Reply(json(applied.size()));
    });
    initialize();
    for (int i = 0; i < 20; ++i) transport.push(note("x/edit", json(i)));
    // A count of 20 shows that the request ran after all the notifications sent before it, and the
    // loop below that they ran one after the other in the order sent.
    EXPECT_EQ(call(1, "x/count")->at("result"), 20);
    std::lock_guard g(m);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(applied[i], i);
}

// Written at once, without waiting for answers: what follows "initialize"
// is handled once it has its answer, and a new "initialize" once the
// "shutdown" before it has run.
TEST_F(DispatcherTest, MessagesWrittenAtOnceMeetTheStateTheEarlierOnesLeft) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> notes{0};
    start();
    // Takes the place of the fixture's handler. It and "shutdown" wait for the same release, so
    // the messages pushed below can pile up behind them.
    dispatcher->on_request("initialize", [&](const RequestContext&, const std::optional<json>&) {
        released.wait();
        return Reply(json{{"capabilities", json::object()}});
    });
    dispatcher->on_request("shutdown", [&](const RequestContext&, const std::optional<json>&) {
        released.wait();
        return Reply(json(nullptr));
    });
    dispatcher->on_notification("x/note", [&](const std::optional<json>&) { ++notes; });
    dispatcher->on_request("x/notes", [&](const RequestContext&, const std::optional<json>&) {
        return Reply(json(notes.load()));
    });
    go();
    // Request 2 must count the note sent before it. Requests 4 and 5 follow the shutdown and are
    // refused. Request 6 opens a new session, and request 7 still counts one note, as no other was
    // sent.
    transport.push(req(1, "initialize", json::object()));
    transport.push(note("x/note"));
    transport.push(req(2, "x/notes"));
    transport.push(req(3, "shutdown"));
    transport.push(req(4, "x/notes"));
    transport.push(req(5, "shutdown"));
    transport.push(req(6, "initialize", json::object()));
    transport.push(req(7, "x/notes"));
    // No answer within 50 ms: request 2 is held back, where an early look at the state would have
    // refused it as not initialised.
    EXPECT_FALSE(transport.wait_for_response(2, 50ms));  // initialize still runs
    release.set_value();
    for (int id : {1, 3, 6}) EXPECT_TRUE(transport.wait_for_response(id)->contains("result")) << id;
    EXPECT_EQ(transport.wait_for_response(2)->at("result"), 1);
    EXPECT_EQ(error_code_of(transport.wait_for_response(4)), error_code::invalid_request);
    EXPECT_EQ(error_code_of(transport.wait_for_response(5)), error_code::invalid_request);
    EXPECT_EQ(transport.wait_for_response(7)->at("result"), 1);
}

// A finished session differs from one not yet begun: requests are refused as invalid, but
// notifications still reach their handlers.
TEST_F(DispatcherTest, RequestsAfterShutdownAreRefusedButNotificationsStillRun) {
    std::atomic<int> notes{0};
    start();
    dispatcher->on_notification("textDocument/didClose", [&](const std::optional<json>&) { ++notes; });
    initialize();
    EXPECT_TRUE(call(1, "shutdown")->contains("result"));
    // Read right after the answer to "shutdown" arrived, so the state must have changed by the
    // time that answer is written.
    EXPECT_EQ(dispatcher->state(), LifecycleState::ShutDown);
    EXPECT_EQ(error_code_of(call(2, "textDocument/hover")), error_code::invalid_request);
    transport.push(note("textDocument/didClose"));
    // initialize is accepted again after shutdown (and runs after the notification).
    EXPECT_TRUE(call(3, "initialize", json::object())->contains("result"));
    EXPECT_EQ(notes.load(), 1);
}

TEST_F(DispatcherTest, ExitEndsServing) {
    start();
    initialize();
    EXPECT_TRUE(call(1, "shutdown")->contains("result"));
    transport.push(note("exit"));
    // Taking the value also waits for serve() to return. It leaves the future invalid, and with
    // the dispatcher reset below TearDown has nothing left to do.
    EXPECT_EQ(served.get(), ServeEnd::Exit);
    dispatcher.reset();
}

TEST_F(DispatcherTest, ExitWithoutAShutdownSinceTheLastInitializeIsTold) {
    start();
    initialize();
    EXPECT_TRUE(call(1, "shutdown")->contains("result"));
    // A new session clears the earlier shutdown.
    EXPECT_TRUE(call(2, "initialize", json::object())->contains("result"));
    transport.push(note("exit"));
    EXPECT_EQ(served.get(), ServeEnd::ExitWithoutShutdown);
    dispatcher.reset();
}

// Two answers with the same id could not be told apart, so the refusal of a repeated id is held
// back until the first request has its answer. The third message names a method without a handler
// and still gets the error for the repeated id, so the id is judged first.
TEST_F(DispatcherTest, ADuplicateIdIsRefusedAfterTheFirstRequestIsAnswered) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    start();
    dispatcher->on_request("x/block", [&](const RequestContext&, const std::optional<json>&) {
        released.wait();
        return Reply(json("first"));
    });
    initialize();
    transport.push(req(1, "x/block"));
    transport.push(req(1, "x/block"));
    transport.push(req(1, "x/other"));
    // Nothing for id 1 while the first request runs.
    EXPECT_EQ(error_code_of(call(2, "x/unknown")), error_code::method_not_found);
    EXPECT_FALSE(transport.wait_for_response(1, 50ms));
    release.set_value();
    auto first = transport.wait_for_response(1);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["result"], "first");
    // Each wait takes one answer out, so the two refusals are collected one after the other.
    for (int i = 0; i < 2; ++i) {
        auto refused = transport.wait_for_response(1);
        EXPECT_EQ(error_code_of(refused), error_code::invalid_request) << i;
    }
    // The id is free again once answered.
    EXPECT_EQ(error_code_of(call(1, "x/unknown")), error_code::method_not_found);
}

// Serving ends with the input even when no "initialize" ever came, and this is told apart from an
// "exit".
TEST_F(DispatcherTest, EndOfInputEndsServing) {
    start();
    go();
    transport.close_input();
    EXPECT_EQ(served.get(), ServeEnd::EndOfInput);
    dispatcher.reset();
}

// The input closes while most of the work is still queued: five requests of 20 ms on two workers,
// behind a notification of 20 ms. serve() must finish them before it returns.
TEST_F(DispatcherTest, EveryRequestReadBeforeTheEndOfInputIsAnswered) {
    start(2);
    std::atomic<int> notified{0};
    dispatcher->on_notification("note", [&](const std::optional<json>&) {
        std::this_thread::sleep_for(20ms);
        ++notified;
    });
    dispatcher->on_request("slow", [&](const RequestContext&, const std::optional<json>&) {
        std::this_thread::sleep_for(20ms);
        return Reply(json(notified.load()));
    });
    initialize();
    transport.push(note("note"));
    for (int i = 1; i <= 5; ++i) transport.push(req(i, "slow"));
    transport.close_input();
    EXPECT_EQ(served.get(), ServeEnd::EndOfInput);
    for (int i = 1; i <= 5; ++i) {
        // No waiting time is given, as the answers must already be written when serve() has
        // returned. Each result is 1 because the requests ran after the notification.
        auto r = transport.wait_for_response(i, 0ms);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ((*r)["result"], 1);
    }
}

// Depth is counted over the whole message. One beyond the limit is refused without reaching a
// handler, and yet a request is answered under its own id.
TEST_F(DispatcherTest, NestingBeyondTheLimitIsRefusedWithoutRecursion) {
    start();
    std::atomic<int> handled{0};
    dispatcher->on_request("echo", [&](const RequestContext&, const std::optional<json>& params) {
        ++handled;
        return Reply(params ? *params : json(nullptr));
    });
    initialize();
    // Builds nested empty lists; a depth of 2 gives "[[]]".
    const auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // At the limit a message is served as usual.
    const std::size_t fits = static_cast<std::size_t>(kMaxNestingDepth) - 1;  // below the message object
    transport.push_text(R"({"jsonrpc":"2.0","id":1,"method":"echo","params":)" + arrays(fits) + "}");
    auto ok = transport.wait_for_response(1);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->contains("result"));
    // The first depth is one past the limit and checks the boundary. The second, a million levels,
    // would exhaust the stack of a reader that called itself once per level.
    for (std::size_t depth : {fits + 1, std::size_t{1'000'000}}) {
        transport.push_text(R"({"jsonrpc":"2.0","id":2,"method":"echo","params":)" + arrays(depth) + "}");
        auto refused = transport.wait_for_response(2);
        ASSERT_TRUE(refused) << depth;
        EXPECT_EQ(error_code_of(refused), error_code::invalid_request);
    }
    // A notification is dropped; a bare deep value has no id to answer.
    transport.push_text(R"({"jsonrpc":"2.0","method":"note","params":)" + arrays(1'000'000) + "}");
    transport.push_text(arrays(1'000'000));
    auto bare = transport.wait_for_response(nullptr);
    ASSERT_TRUE(bare);
    EXPECT_EQ(error_code_of(bare), error_code::invalid_request);
    // Just the message at the limit reached the handler.
    EXPECT_EQ(handled.load(), 1);
}

// Follows requests the other way. The dispatcher chooses the id, the client's reply with that id
// fulfils the future, and a future is fulfilled with an error if the request cannot be sent or the
// connection ends first.
TEST_F(DispatcherTest, ServerToClientRequestsResolveWithTheClientsReply) {
    start();
    Client client = dispatcher->client();
    // Before initialisation a request fails at once.
    auto early = client.send_request("workspace/semanticTokens/refresh", json(nullptr));
    // A wait of zero checks that the failure is there on return, with no reply to hope for.
    ASSERT_EQ(early.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(early.get().error().code, error_code::server_not_initialized);

    initialize();
    // Needed for the two requests below: one whose capability the client has not announced would
    // be refused and never written.
    client.set_client_capabilities(json::parse(R"({"workspace":{"configuration":true,
        "didChangeWatchedFiles":{"dynamicRegistration":true}}})"));
    auto ok = client.send_request("workspace/configuration", json{{"items", json::array()}});
    // The default "" covers answers, which have no "method" member.
    auto sent = transport.wait_for([](const json& m) { return m.value("method", "") == "workspace/configuration"; });
    ASSERT_TRUE(sent);
    // The reply must repeat the id found in the message sent, since the test cannot know it
    // beforehand.
    transport.push(json{{"jsonrpc", "2.0"}, {"id", (*sent)["id"]}, {"result", json::array({1})}});
    ASSERT_EQ(ok.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(ok.get().result(), json::array({1}));

    auto rejected = client.send_request(
        "client/registerCapability",
        json::parse(R"({"registrations":[{"id":"w","method":"workspace/didChangeWatchedFiles"}]})"));
    sent = transport.wait_for([](const json& m) { return m.value("method", "") == "client/registerCapability"; });
    ASSERT_TRUE(sent);
    transport.push(json{{"jsonrpc", "2.0"}, {"id", (*sent)["id"]}, {"error", {{"code", -1}, {"message", "no"}}}});
    // Taken out once and kept, because a future gives its value a single time.
    const Reply r = rejected.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "no");

    // Requests still waiting when the connection ends fail instead of hanging.
    auto unanswered = client.send_request("window/showMessageRequest", json::object());
    transport.close_input();
    // Waits without taking the value; serving has ended when the future below is checked.
    served.wait();
    ASSERT_EQ(unanswered.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(unanswered.get().ok());
    dispatcher.reset();
    // The client object outlives the dispatcher it came from, and sending through it must then do
    // nothing.
    client.send_notification("window/logMessage", json::object());  // dropped, not a crash
}

// A request the client did not announce fails at once with the error for an unknown method, as if
// the client had refused it, and nothing is written. "window/showMessageRequest" needs no
// announcement, and "textDocument/didSave" is looked up under "synchronization".
TEST_F(DispatcherTest, RequestsTheClientDidNotAnnounceAreNeitherSentNorAwaited) {
    start();
    Client client = dispatcher->client();
    initialize();
    struct Case {
        const char* capabilities;
        const char* method;
        const char* params;
        bool announced;
    };
    const Case cases[] = {
        {"{}", "workspace/semanticTokens/refresh", "null", false},
        {R"({"workspace":{"semanticTokens":{"refreshSupport":true}}})", "workspace/semanticTokens/refresh", "null", true},
        {R"({"workspace":{"semanticTokens":{"refreshSupport":false}}})", "workspace/semanticTokens/refresh", "null",
         false},
        {R"({"workspace":{"configuration":true}})", "workspace/configuration", R"({"items":[]})", true},
        {R"({"workspace":{"applyEdit":true}})", "workspace/configuration", R"({"items":[]})", false},
        {R"({"workspace":{"applyEdit":true}})", "workspace/applyEdit", R"({"edit":{}})", true},
        {R"({"window":{"workDoneProgress":false}})", "window/workDoneProgress/create", R"({"token":1})", false},
        // Registration needs dynamic registration of every method it names.
        {R"({"workspace":{"didChangeConfiguration":{"dynamicRegistration":true}}})", "client/registerCapability",
         R"({"registrations":[{"id":"a","method":"workspace/didChangeConfiguration"}]})", true},
        {R"({"workspace":{"didChangeConfiguration":{"dynamicRegistration":true}}})", "client/registerCapability",
         R"({"registrations":[{"id":"a","method":"workspace/didChangeConfiguration"},
                              {"id":"b","method":"workspace/didChangeWatchedFiles"}]})",
         false},
        {R"({"workspace":{"didChangeWatchedFiles":{}}})", "client/registerCapability",
         R"({"registrations":[{"id":"b","method":"workspace/didChangeWatchedFiles"}]})", false},
        {R"({"textDocument":{"synchronization":{"dynamicRegistration":true}}})", "client/registerCapability",
         R"({"registrations":[{"id":"c","method":"textDocument/didSave"}]})", true},
        {"{}", "window/showMessageRequest", R"({"type":3,"message":"m"})", true},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.method) + " with " + c.capabilities;
        // Replaces what the previous case announced: after a row with "configuration", one with
        // just "applyEdit" must refuse a configuration request.
        client.set_client_capabilities(json::parse(c.capabilities));
        const json params = json::parse(c.params);
        EXPECT_EQ(client.announced(c.method, params), c.announced) << name;
        // A promise can be moved but not copied. The shared pointer lets the callback be copied
        // and keeps the promise alive until the reply comes.
        auto promise = std::make_shared<std::promise<Reply>>();
        auto got = promise->get_future();
        client.send_request(c.method, params, [promise](Reply reply) { promise->set_value(std::move(reply)); });
        // Waiting for something that should not come takes the full time, so those cases get 20 ms
        // and the others up to five seconds.
        auto sent = transport.wait_for([&](const json& m) { return m.value("method", "") == c.method; },
                                       c.announced ? 5000ms : 20ms);
        if (!c.announced) {
            // Refused on the spot, nothing written.
            EXPECT_FALSE(sent) << name;
            ASSERT_EQ(got.wait_for(0s), std::future_status::ready) << name;
            EXPECT_EQ(got.get().error().code, error_code::method_not_found) << name;
            continue;
        }
        ASSERT_TRUE(sent) << name;
        // Once sent, the request must stay open until the client replies; a result before that
        // would have been made up by the server.
        EXPECT_EQ(got.wait_for(0s), std::future_status::timeout) << name;
        transport.push(json{{"jsonrpc", "2.0"}, {"id", (*sent)["id"]}, {"result", "done"}});
        ASSERT_EQ(got.wait_for(5s), std::future_status::ready) << name;
        EXPECT_EQ(got.get().result(), "done") << name;
    }
}

// Snippets need a real true, so the string "yes" does not count. For Markdown the order of the
// client's list decides: after "plaintext" it is not preferred, while an unknown format such as
// "html" before it is passed over. A bare string in place of a list counts as nothing announced.
TEST_F(DispatcherTest, SnippetsAndMarkdownOnlyAsAnnounced) {
    start();
    Client client = dispatcher->client();
    using Site = DocumentationSite;
    struct Case {
        const char* capabilities;
        bool snippets;
        bool hover, completion, signature;  // Markdown preferred at each site
    };
    const Case cases[] = {
        {"{}", false, false, false, false},
        {R"({"textDocument":{"completion":{"completionItem":{"snippetSupport":true}}}})", true, false, false, false},
        {R"({"textDocument":{"completion":{"completionItem":{"snippetSupport":"yes"}}}})", false, false, false, false},
        {R"({"textDocument":{"hover":{"contentFormat":["plaintext"]}}})", false, false, false, false},
        {R"({"textDocument":{"hover":{"contentFormat":["plaintext","markdown"]}}})", false, false, false, false},
        {R"({"textDocument":{"hover":{"contentFormat":["markdown","plaintext"]}}})", false, true, false, false},
        {R"({"textDocument":{"hover":{"contentFormat":["html","markdown"]}}})", false, true, false, false},
        {R"({"textDocument":{"hover":{"contentFormat":"markdown"}}})", false, false, false, false},
        {R"({"textDocument":{"completion":{"completionItem":{"documentationFormat":["markdown"]}},
                             "signatureHelp":{"signatureInformation":{"documentationFormat":["markdown"]}}}})",
         false, false, true, true},
    };
    for (const auto& c : cases) {
        // Each row replaces the capabilities as a whole, so a site that a row does not mention
        // falls back to false.
        client.set_client_capabilities(json::parse(c.capabilities));
        EXPECT_EQ(client.announces_snippets(), c.snippets) << c.capabilities;
        EXPECT_EQ(client.prefers_markdown(Site::Hover), c.hover) << c.capabilities;
        EXPECT_EQ(client.prefers_markdown(Site::CompletionItem), c.completion) << c.capabilities;
        EXPECT_EQ(client.prefers_markdown(Site::SignatureInformation), c.signature) << c.capabilities;
    }
}

// Neither "initialize" nor serving has begun here, and still the three messages are written by the
// time the calls return. Notifications to the client are not held back as requests are.
TEST_F(DispatcherTest, NotificationsFromTheServerKeepParamsAsGiven) {
    start();
    Client client = dispatcher->client();
    client.send_notification("a", std::nullopt);
    client.send_notification("b", json(nullptr));
    client.log_message(3, "hello");
    auto w = transport.written();
    ASSERT_EQ(w.size(), 3u);
    // Absent params leave the member out, and a null is written as null.
    EXPECT_FALSE(w[0].contains("params"));
    EXPECT_TRUE(w[1]["params"].is_null());
    EXPECT_EQ(dump_message(w[2]), R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"hello","type":3}})");
}

// While a notification runs, later ones of a method with a merge function
// fold into the one queued before them, unless another message came between.
TEST_F(DispatcherTest, QueuedNotificationsFoldIntoTheOneBeforeThem) {
    std::mutex m;
    std::vector<json> seen;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Tells the test that the first handler is running. Pushing earlier would let the following
    // notes fold into "hold" while it was still queued.
    std::promise<void> holding;
    start();
    dispatcher->on_notification(
        "x/edit",
        [&](const std::optional<json>& p) {
            if (p->at(0) == "hold") {
                // Runs for "hold" alone, which is sent once; a promise cannot be set twice.
                holding.set_value();
                released.wait();
            }
            std::lock_guard g(m);
            seen.push_back(*p);
        },
        [](json& queued, const json& newer) {
            // Looks at the newer params only. "solo" is therefore not added to the list before it,
            // but "d" may still join "solo".
            if (newer.at(0) == "solo") return false;
            // Folding appends to the queued params in place, so "a", "b" and "c" arrive as one
            // list in a single handler call.
            for (const auto& item : newer) queued.push_back(item);
            return true;
        });
    dispatcher->on_notification("x/other", [&](const std::optional<json>&) {
        std::lock_guard g(m);
        seen.push_back("other");
    });
    dispatcher->on_request("x/count", [&](const RequestContext&, const std::optional<json>&) {
        std::lock_guard g(m);
        return Reply(json(seen.size()));
    });
    initialize();
    transport.push(note("x/edit", json::array({"hold"})));
    holding.get_future().wait();
    for (const char* item : {"a", "b", "c"}) transport.push(note("x/edit", json::array({item})));
    transport.push(note("x/edit", json::array({"solo"})));  // refused: queued on its own
    transport.push(note("x/edit", json::array({"d"})));
    transport.push(note("x/other"));
    transport.push(note("x/edit", json::array({"e"})));
    transport.push(req(7, "x/count"));
    transport.push(note("x/edit", json::array({"f"})));
    // Everything read (and queued) before the first one goes on.
    while (transport.unread() > 0) std::this_thread::sleep_for(1ms);
    // An empty transport means that the last message was taken, not that it has been queued yet;
    // the pause gives the reading thread time for that.
    std::this_thread::sleep_for(20ms);
    release.set_value();
    // Five entries are due before this request: "hold", the list of three, "solo" with "d",
    // "other" and "e". The call after it adds "f", which makes six.
    EXPECT_GE(transport.wait_for_response(7)->at("result"), 5);
    EXPECT_EQ(call(8, "x/count")->at("result"), 6);
    std::lock_guard g(m);
    // "e" stays apart because "other" came between, and "f" because a request did: folding it into
    // "e" would have shown that request an edit sent after it.
    const std::vector<json> expected{json::array({"hold"}), json::array({"a", "b", "c"}), json::array({"solo", "d"}),
                                     "other", json::array({"e"}), json::array({"f"})};
    EXPECT_EQ(seen, expected);
}

// A request reads the state that the notifications before it left, never
// what one sent after it writes, while requests still overlap each other.
TEST_F(DispatcherTest, ARequestSeesNothingOfTheNotificationsSentAfterIt) {
    // Handlers for requests may overlap, so the value sits behind a read and write lock. The lock
    // keeps single accesses whole; the order between messages has to come from the dispatcher.
    tolm_server::concurrency::RwLock<int> value(0);
    start();
    dispatcher->on_notification("x/set", [&](const std::optional<json>& p) { *value.write() = p->get<int>(); });
    dispatcher->on_request("x/get", [&](const RequestContext&, const std::optional<json>&) {
        return Reply(json(*value.read()));
    });
    initialize();
    constexpr int kRounds = 200;
    // Round 3 writes 6, asks, then writes 7, and the answer must be 6. A 7 would mean that the
    // later write overtook the request, a 5 that the earlier write had not been waited for.
    for (int i = 0; i < kRounds; ++i) {
        transport.push(note("x/set", json(2 * i)));
        transport.push(req(i + 1, "x/get"));
        transport.push(note("x/set", json(2 * i + 1)));
    }
    // Answers are collected after everything has been sent, so the rounds can queue up and a wrong
    // order has a chance to show.
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(transport.wait_for_response(i + 1)->at("result"), 2 * i) << i;
}
