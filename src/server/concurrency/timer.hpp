#pragma once
// One-shot timer tasks on a TaskGroup, and the coalescing scheduler built on
// them: any number of schedule() calls while a run is pending give one run.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "server/concurrency/task_group.hpp"

namespace tolm_server::concurrency {

// Runs `action` once after `delay` on its own thread of `tasks`, unless the
// group is stopped first. Returns false when the group no longer takes tasks.
bool run_after(TaskGroup& tasks, std::chrono::milliseconds delay, std::function<void()> action);

class CoalescingTimer {
public:
    // `pending` is true from the moment a run is scheduled until just before
    // its action starts; pass a shared flag to observe it from elsewhere.
    CoalescingTimer(TaskGroup& tasks, std::chrono::milliseconds delay, std::function<void()> action,
                    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>>(false));

    // Schedules one run unless one is already pending. Returns whether this
    // call started a new run. Never blocks.
    bool schedule();
    const std::shared_ptr<std::atomic<bool>>& pending() const { return pending_; }

private:
    TaskGroup& tasks_;
    std::chrono::milliseconds delay_;
    std::shared_ptr<std::function<void()>> action_;
    std::shared_ptr<std::atomic<bool>> pending_;
};

}  // namespace tolm_server::concurrency
