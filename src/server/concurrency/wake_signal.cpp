/*
 * Keeps one boolean permit under a mutex; notify sets it and a wait that succeeds clears it, so
 * two notifies before a wait let one wait through.
 */
#include "server/concurrency/wake_signal.hpp"

namespace tolm_server::concurrency {

void WakeSignal::notify() {
    {
        std::lock_guard lock(mutex_);
        permit_ = true;
    }
    cv_.notify_one();
}

void WakeSignal::wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return permit_; });
    permit_ = false;
}

WaitOutcome WakeSignal::wait_for(std::chrono::milliseconds timeout, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const bool got = cv_.wait_for(lock, stop, timeout, [&] { return permit_; });
    // A permit that is present wins even if a stop was requested too.
    if (got) {
        permit_ = false;
        return WaitOutcome::Notified;
    }
    return stop.stop_requested() ? WaitOutcome::Stopped : WaitOutcome::TimedOut;
}

bool WakeSignal::has_permit() const {
    std::lock_guard lock(mutex_);
    return permit_;
}

}  // namespace tolm_server::concurrency
