/*
 * Spreads the indices of one round over helper threads and the caller. start publishes the job,
 * the count and a new round number under the mutex; woken helpers and the caller of wait then
 * claim indices in work until none is left. wait blocks until busy_ drops to zero.
 */
#include "server/concurrency/parallel.hpp"

namespace tolm_server::concurrency {

ParallelRunner::ParallelRunner(std::size_t threads) {
    // Starts at 1 because the caller is one of the threads: 4 gives 3 helpers, 0 or 1 gives none.
    for (std::size_t t = 1; t < threads; ++t) threads_.emplace_back([this] { help(); });
}

ParallelRunner::~ParallelRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void ParallelRunner::work() {
    std::unique_lock lock(mutex_);
    while (next_ < count_) {
        const std::size_t i = next_++;
        const auto* job = job_;
        lock.unlock();
        try {
            (*job)(i);
        } catch (...) {
            lock.lock();
            if (!failure_) failure_ = std::current_exception();
            // Marks the unclaimed indices as taken, so that every claiming loop ends.
            next_ = count_;
            continue;
        }
        lock.lock();
    }
}

void ParallelRunner::help() {
    std::size_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) return;
        seen = round_;
        ++busy_;
        lock.unlock();
        work();
        lock.lock();
        if (--busy_ == 0) done_.notify_all();
    }
}

void ParallelRunner::run(std::size_t count, const std::function<void(std::size_t)>& job) {
    start(count, job);
    wait();
}

void ParallelRunner::start(std::size_t count, const std::function<void(std::size_t)>& job) {
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        failure_ = nullptr;
        ++round_;
    }
    wake_.notify_all();
}

void ParallelRunner::wait() {
    work();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
    // A helper that wakes only now finds nothing to claim and never touches the caller's job.
    count_ = 0;
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace tolm_server::concurrency
