/*
 * Builds delayed actions from TaskGroup tasks that sleep and then act, unless a stop request cuts
 * the sleep short. CoalescingTimer adds a shared flag that turns further schedule calls away until
 * the sleep ends.
 */
#include "server/concurrency/timer.hpp"

#include <condition_variable>
#include <mutex>

namespace tolm_server::concurrency {

namespace {
// Sleeps for `delay`; returns false when a stop was requested first.
bool sleep_unless_stopped(std::chrono::milliseconds delay, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // Nobody notifies this local condition variable and the predicate stays false, so the wait
    // ends by timeout or stop; the token tells which.
    return !cv.wait_for(lock, stop, delay, [] { return false; }) && !stop.stop_requested();
}
}  // namespace

bool run_after(TaskGroup& tasks, std::chrono::milliseconds delay, std::function<void()> action) {
    return tasks.spawn([delay, action = std::move(action)](std::stop_token stop) {
        if (sleep_unless_stopped(delay, stop)) action();
    });
}

CoalescingTimer::CoalescingTimer(TaskGroup& tasks, std::chrono::milliseconds delay, std::function<void()> action,
                                 std::shared_ptr<std::atomic<bool>> pending)
    : tasks_(tasks),
      delay_(delay),
      action_(std::make_shared<std::function<void()>>(std::move(action))),
      pending_(std::move(pending)) {}

bool CoalescingTimer::schedule() {
    bool expected = false;
    if (!pending_->compare_exchange_strong(expected, true)) return false;
    // The task shares the flag and the action and does not refer to this timer, so it can outlive
    // it.
    auto pending = pending_;
    auto action = action_;
    const bool started = tasks_.spawn([delay = delay_, pending, action](std::stop_token stop) {
        const bool run = sleep_unless_stopped(delay, stop);
        // Cleared before the action, so a schedule call made while it runs starts a new run.
        pending->store(false);
        if (run) (*action)();
    });
    if (!started) pending_->store(false);
    return started;
}

}  // namespace tolm_server::concurrency
