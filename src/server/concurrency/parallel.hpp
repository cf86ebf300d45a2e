#pragma once
// A fixed set of threads for computing parts of one piece of work at once.
// `run(count, job)` calls job(i) for every i below `count`, on these threads
// and the calling one, and returns when all have run; a job that throws ends
// the run with that exception once the others have stopped. The same threads
// serve every run, so the memory they use is reused from run to run. A run
// can also be started and waited for later (see `start`).
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolm_server::concurrency {

class ParallelRunner {
public:
    // `threads` counts the calling thread too.
    explicit ParallelRunner(std::size_t threads);
    ~ParallelRunner();
    ParallelRunner(const ParallelRunner&) = delete;
    ParallelRunner& operator=(const ParallelRunner&) = delete;

    void run(std::size_t count, const std::function<void(std::size_t)>& job);

    // `run` in two halves: `start` hands the jobs to the other threads and
    // returns at once, so that the calling thread does something else
    // meanwhile; `wait` joins in with the jobs not yet taken and returns (or
    // throws) as `run` does. `job` must live until `wait` returns; one
    // started run at a time.
    void start(std::size_t count, const std::function<void(std::size_t)>& job);
    void wait();

private:
    void work();
    void help();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t busy_ = 0;
    std::size_t round_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace tolm_server::concurrency
