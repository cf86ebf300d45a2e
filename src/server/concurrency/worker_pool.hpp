#pragma once
// A fixed set of threads taking jobs from one first-in-first-out queue. Jobs
// must not wait for long: long waits belong on a TaskGroup.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolm_server::concurrency {

class WorkerPool {
public:
    using Job = std::function<void()>;
    using FailureHandler = std::function<void(const std::string&)>;

    explicit WorkerPool(std::size_t threads, FailureHandler on_failure = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Returns false once the pool is shutting down.
    bool submit(Job job);
    // Runs every job already queued, then joins the threads.
    void shutdown();

private:
    void run();

    FailureHandler on_failure_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tolm_server::concurrency
