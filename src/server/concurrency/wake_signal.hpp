#pragma once
// A wake-up signal that keeps at most one pending permit: notify() wakes one
// waiting thread, or, when nobody waits, lets the next wait pass at once.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tolm_server::concurrency {

enum class WaitOutcome { Notified, TimedOut, Stopped };

class WakeSignal {
public:
    void notify();
    // Waits for a permit and consumes it.
    void wait();
    // Waits for a permit at most `timeout`; a stop request ends the wait early.
    WaitOutcome wait_for(std::chrono::milliseconds timeout, std::stop_token stop = {});
    bool has_permit() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    bool permit_ = false;
};

}  // namespace tolm_server::concurrency
