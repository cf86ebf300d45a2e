/*
 * Runs each task on its own thread and keeps an entry with a done flag for it. Finished entries
 * are joined and erased by the next spawn, the rest by stop_and_join, which the destructor also
 * calls; one stop source serves all tasks.
 */
#include "server/concurrency/task_group.hpp"

#include <atomic>
#include <exception>

namespace tolm_server::concurrency {

TaskGroup::TaskGroup(FailureHandler on_failure) : on_failure_(std::move(on_failure)) {}

TaskGroup::~TaskGroup() { stop_and_join(); }

void TaskGroup::reap_locked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // A set flag means the task call has ended, so the join does not wait for it. A task that
        // calls spawn skips its own entry, whose flag is still false.
        if (it->done->load()) {
            it->thread.join();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

bool TaskGroup::spawn(Task task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    reap_locked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::stop_token token = stop_.get_token();
    entries_.push_back(Entry{std::jthread([task = std::move(task), token, done, this] {
                                 try {
                                     task(token);
                                 } catch (const std::exception& e) {
                                     if (on_failure_) on_failure_(e.what());
                                 } catch (...) {
                                     if (on_failure_) on_failure_("unknown exception");
                                 }
                                 done->store(true);
                             }),
                             done});
    return true;
}

void TaskGroup::stop_and_join() {
    std::list<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stop_.request_stop();
        // Moved out so that the joins run without the mutex: a task still finishing may call
        // spawn, which returns false, or running.
        entries.swap(entries_);
    }
    for (auto& e : entries) {
        if (e.thread.joinable()) e.thread.join();
    }
}

std::size_t TaskGroup::running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_) n += e.done->load() ? 0 : 1;
    return n;
}

}  // namespace tolm_server::concurrency
