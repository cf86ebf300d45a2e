/*
 * Covers three ways of running work off the calling thread: a queue that runs jobs in order, a
 * pool that runs them side by side, and a group of stoppable tasks. Each test ends with a shutdown
 * or a stop that waits for the work, and only then reads the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "server/concurrency/ordered_queue.hpp"
#include "server/concurrency/task_group.hpp"
#include "server/concurrency/worker_pool.hpp"

using namespace tolm_server::concurrency;
using namespace std::chrono_literals;

TEST(OrderedQueue, RunsJobsOneAfterAnotherInPostingOrder) {
    std::vector<int> seen;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        OrderedQueue queue;
        for (int i = 0; i < 500; ++i) {
            // The index is captured by value, since the loop has usually moved on when the job
            // runs.
            queue.post([&, i] {
                if (++running > 1) overlapped = true;
                // The vector has no lock of its own and relies on the queue never running two jobs
                // at once.
                seen.push_back(i);
                --running;
            });
        }
        queue.shutdown();  // drains
    }
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(OrderedQueue, AFailingJobIsReportedAndTheNextOneStillRuns) {
    std::vector<std::string> failures;
    bool later_ran = false;
    {
        // The handler receives the exception's text, here "boom". The list it fills is declared
        // outside the block and so outlives the queue.
        OrderedQueue queue([&](const std::string& what) { failures.push_back(what); });
        queue.post([] { throw std::runtime_error("boom"); });
        queue.post([&] { later_ran = true; });
        queue.shutdown();
    }
    EXPECT_EQ(failures, std::vector<std::string>{"boom"});
    EXPECT_TRUE(later_ran);
}

TEST(WorkerPool, RunsJobsInParallelAndRefusesJobsAfterShutdown) {
    WorkerPool pool(4);
    std::latch all_started(4);
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) {
        pool.submit([&] {
            // Each job waits until all four have arrived, which needs four threads at work at the
            // same time.
            all_started.count_down();
            all_started.wait();  // would deadlock if the jobs ran one by one
            ++done;
        });
    }
    pool.shutdown();
    EXPECT_EQ(done.load(), 4);
    // Refusal is reported by the return value, not by an exception.
    EXPECT_FALSE(pool.submit([] {}));
}

TEST(TaskGroup, StopAndJoinStopsWaitingTasksAndRefusesNewOnes) {
    TaskGroup group;
    std::atomic<bool> saw_stop{false};
    ASSERT_TRUE(group.spawn([&](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        saw_stop = true;
    }));
    // Requests the stop, which ends the task's loop, and returns after the task has finished, so
    // the flag is already set.
    group.stop_and_join();
    EXPECT_TRUE(saw_stop);
    EXPECT_FALSE(group.spawn([](std::stop_token) {}));
}

TEST(TaskGroup, AnEscapingExceptionGoesToTheFailureHandler) {
    std::mutex m;
    std::vector<std::string> failures;
    TaskGroup group([&](const std::string& what) {
        // The handler may run on a task's thread, hence the mutex around the list.
        std::lock_guard g(m);
        failures.push_back(what);
    });
    group.spawn([](std::stop_token) { throw std::logic_error("broken"); });
    group.stop_and_join();
    EXPECT_EQ(failures, std::vector<std::string>{"broken"});
}
