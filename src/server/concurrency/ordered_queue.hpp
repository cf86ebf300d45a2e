#pragma once
// Runs jobs one after another, in the order they were posted, on one thread
// of its own: a job never starts before the job posted before it has ended.
#include "server/concurrency/worker_pool.hpp"

namespace tolm_server::concurrency {

class OrderedQueue {
public:
    explicit OrderedQueue(WorkerPool::FailureHandler on_failure = {}) : worker_(1, std::move(on_failure)) {}

    // Returns false once the queue is shutting down.
    bool post(WorkerPool::Job job) { return worker_.submit(std::move(job)); }
    // Runs every job already posted, then stops the thread.
    void shutdown() { worker_.shutdown(); }

private:
    WorkerPool worker_;  // one thread and a FIFO queue give the ordering
};

}  // namespace tolm_server::concurrency
