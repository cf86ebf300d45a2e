/*
 * Worker threads share one locked queue: submit appends a job and wakes one worker, and run takes
 * jobs from the front and calls them with the mutex released. An exception goes to the failure
 * handler, if one is set, and the worker carries on.
 */
#include "server/concurrency/worker_pool.hpp"

#include <exception>

namespace tolm_server::concurrency {

WorkerPool::WorkerPool(std::size_t threads, FailureHandler on_failure) : on_failure_(std::move(on_failure)) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
}

void WorkerPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
        // A job may call shutdown; its own thread is skipped, since a thread cannot join itself.
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    }
}

void WorkerPool::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // The queue can be empty here only when stopping, so queued jobs still run before the
            // workers exit.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            if (on_failure_) on_failure_(e.what());
        } catch (...) {
            if (on_failure_) on_failure_("unknown exception");
        }
    }
}

}  // namespace tolm_server::concurrency
