/*
 * Hands out a read-write lock in arrival order. acquire takes a free lock at once or queues a
 * Waiter from its own stack and sleeps; each unlock calls grant_waiters, which admits from the
 * front. mutex_ guards the queue and holder counts, not the caller's whole critical section.
 */
#include "server/concurrency/fair_rw_lock.hpp"

#include <utility>

namespace tolm_server::concurrency {

namespace {

thread_local FirstLockSignal* first_lock_signal = nullptr;

void signal_first_lock() {
    if (FirstLockSignal* signal = std::exchange(first_lock_signal, nullptr)) signal->fire();
}

}  // namespace

void FirstLockSignal::fire() {
    {
        std::lock_guard lock(mutex_);
        fired_ = true;
    }
    cv_.notify_all();
}

void FirstLockSignal::wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return fired_; });
}

void fire_on_first_lock(FirstLockSignal* signal) { first_lock_signal = signal; }

bool FairRwLock::can_grant(const Waiter& w) const {
    return w.writer ? (!writer_ && readers_ == 0) : !writer_;
}

// Grants the front of the queue as far as it is compatible with the current
// holders: one writer, or a run of consecutive readers.
void FairRwLock::grant_waiters() {
    bool woke = false;
    while (!queue_.empty() && can_grant(*queue_.front())) {
        Waiter* w = queue_.front();
        queue_.pop_front();
        // The lock is claimed for the waiter before it wakes, so no newcomer can slip in between.
        w->granted = true;
        woke = true;
        if (w->writer) {
            writer_ = true;
            break;
        }
        ++readers_;
    }
    if (woke) cv_.notify_all();
}

void FairRwLock::acquire(bool writer) {
    {
        std::unique_lock lock(mutex_);
        Waiter self{writer, false};
        // A reader arriving behind a queued writer must queue too, even while other readers hold
        // the lock.
        if (queue_.empty() && can_grant(self)) {
            if (writer) {
                writer_ = true;
            } else {
                ++readers_;
            }
        } else {
            queue_.push_back(&self);
            cv_.wait(lock, [&] { return self.granted; });
        }
    }
    // Runs only once the lock is held; the pointer is cleared first, so later acquisitions do not
    // fire it again.
    signal_first_lock();
}

std::size_t FairRwLock::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void FairRwLock::lock_shared() { acquire(false); }
void FairRwLock::lock() { acquire(true); }

void FairRwLock::unlock_shared() {
    std::lock_guard lock(mutex_);
    --readers_;
    grant_waiters();
}

void FairRwLock::unlock() {
    std::lock_guard lock(mutex_);
    writer_ = false;
    grant_waiters();
}

}  // namespace tolm_server::concurrency
