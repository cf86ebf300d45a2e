#pragma once
// An in-memory transport for tests: the test pushes incoming messages (or
// framing errors, or the end of input) and reads what the server wrote.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/jsonrpc/message.hpp"
#include "server/jsonrpc/transport.hpp"

namespace tolm_server::jsonrpc {

class FakeTransport : public Transport {
public:
    // Incoming side.
    void push_text(std::string body);
    void push(const json& message) { push_text(message.dump()); }
    void push_framing_error(std::string why);
    void close_input();
    // Incoming messages not read yet.
    std::size_t unread() const;

    // Outgoing side: every message the server wrote, parsed.
    std::vector<json> written() const;
    // Waits until a written message satisfies `match`; returns it, or nothing
    // after `timeout`. Each message is returned at most once.
    std::optional<json> wait_for(const std::function<bool(const json&)>& match,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for the response to the request with this id.
    std::optional<json> wait_for_response(const json& id,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Makes write_message fail from now on, as a closed output would.
    void close_output();

    ReadResult read_message() override;
    bool write_message(std::string_view body) override;

private:
    mutable std::mutex mutex_;
    std::condition_variable in_cv_;
    std::condition_variable out_cv_;
    std::deque<ReadResult> incoming_;
    bool input_closed_ = false;
    bool output_closed_ = false;
    std::vector<json> written_;
    std::vector<bool> taken_;
};

}  // namespace tolm_server::jsonrpc
