#pragma once
// Long-lived background tasks (waits, timers, indexing), each on a thread of
// its own so that they never occupy the request workers. Every task receives a
// stop token; stop_and_join() asks all of them to stop and waits for them.
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tolm_server::concurrency {

class TaskGroup {
public:
    using Task = std::function<void(std::stop_token)>;
    using FailureHandler = std::function<void(const std::string&)>;

    explicit TaskGroup(FailureHandler on_failure = {});
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Starts `task` on a new thread. Returns false once the group is stopping.
    // An exception that escapes the task goes to the failure handler.
    bool spawn(Task task);
    void stop_and_join();
    std::size_t running() const;

private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_locked();

    FailureHandler on_failure_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    std::stop_source stop_;
    bool stopping_ = false;
};

}  // namespace tolm_server::concurrency
