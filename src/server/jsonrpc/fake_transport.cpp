/*
 * Stands in for a real connection with two queues guarded by one mutex. The push functions append
 * to the incoming queue and wake the reader blocked in read_message, while write_message stores
 * each parsed answer and wakes callers of wait_for. Incoming and outgoing sides have separate
 * condition variables, so a push does not disturb a thread waiting for output.
 */
#include "server/jsonrpc/fake_transport.hpp"

namespace tolm_server::jsonrpc {

void FakeTransport::push_text(std::string body) {
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(ReadResult::message(std::move(body)));
    }
    in_cv_.notify_all();
}

void FakeTransport::push_framing_error(std::string why) {
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(ReadResult::framing_error(std::move(why)));
    }
    in_cv_.notify_all();
}

void FakeTransport::close_input() {
    {
        std::lock_guard lock(mutex_);
        input_closed_ = true;
    }
    in_cv_.notify_all();
}

void FakeTransport::close_output() {
    std::lock_guard lock(mutex_);
    output_closed_ = true;
}

std::size_t FakeTransport::unread() const {
    std::lock_guard lock(mutex_);
    return incoming_.size();
}

ReadResult FakeTransport::read_message() {
    std::unique_lock lock(mutex_);
    // Closing the input does not discard what is queued: remaining messages are handed out first,
    // and the end is reported only once the queue is empty.
    in_cv_.wait(lock, [&] { return !incoming_.empty() || input_closed_; });
    if (incoming_.empty()) return ReadResult::end_of_input();
    ReadResult next = std::move(incoming_.front());
    incoming_.pop_front();
    return next;
}

bool FakeTransport::write_message(std::string_view body) {
    {
        std::lock_guard lock(mutex_);
        if (output_closed_) return false;
        // With exceptions turned off, a body that is not JSON is stored as a discarded value
        // instead of throwing into the writer.
        written_.push_back(json::parse(body, nullptr, false));
        // Keeps taken_ the same length as written_, since wait_for indexes both with one position.
        taken_.push_back(false);
    }
    out_cv_.notify_all();
    return true;
}

std::vector<json> FakeTransport::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::optional<json> FakeTransport::wait_for(const std::function<bool(const json&)>& match,
                                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<json> found;
    // The predicate runs with mutex_ held, first on messages already written and again after each
    // wake-up, so `match` must not call back into this transport.
    out_cv_.wait_for(lock, timeout, [&] {
        for (std::size_t i = 0; i < written_.size(); ++i) {
            if (!taken_[i] && match(written_[i])) {
                taken_[i] = true;
                found = written_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<json> FakeTransport::wait_for_response(const json& id, std::chrono::milliseconds timeout) {
    return wait_for(
        [&](const json& m) {
            // A request sent by the server may carry the same id as a client request; having no
            // "method" is what marks a response.
            return m.is_object() && !m.contains("method") && m.contains("id") && m["id"] == id;
        },
        timeout);
}

}  // namespace tolm_server::jsonrpc
