/*
 * Checks delayed runs that live in a task group, first single ones and then a timer that merges
 * repeated requests. Actions run on other threads, so results are atomics that the tests poll.
 */
#include "server/concurrency/timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/concurrency/wait_until.hpp"

using namespace tolm_server::concurrency;
using namespace std::chrono_literals;
using tolm_test::wait_until;

TEST(RunAfter, RunsOnceAfterTheDelay) {
    TaskGroup group;
    std::atomic<int> runs{0};
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::chrono::steady_clock::duration> elapsed{};
    run_after(group, 50ms, [&] {
        // Stored before the counter goes up, so whoever sees one run also sees its elapsed time.
        elapsed = std::chrono::steady_clock::now() - start;
        ++runs;
    });
    ASSERT_TRUE(wait_until([&] { return runs.load() == 1; }));
    EXPECT_GE(elapsed.load(), 50ms);
}

TEST(RunAfter, StoppingTheGroupCancelsAPendingRun) {
    std::atomic<int> runs{0};
    {
        TaskGroup group;
        run_after(group, 10s, [&] { ++runs; });
        // The delay is far longer than the test, so the run is still pending when the group stops.
        group.stop_and_join();
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(CoalescingTimer, SchedulesWithinTheDelayGiveOneRun) {
    TaskGroup group;
    std::atomic<int> runs{0};
    CoalescingTimer timer(group, 100ms, [&] { ++runs; });
    // True means that this call started a new delay; the nine that follow fall into it and return
    // false.
    EXPECT_TRUE(timer.schedule());
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(timer.schedule());
    EXPECT_TRUE(timer.pending()->load());
    ASSERT_TRUE(wait_until([&] { return runs.load() == 1; }));
    EXPECT_FALSE(timer.pending()->load());
    // Longer than the 100 ms delay, so a second run left over from the merged calls would show up.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(runs.load(), 1);
}

TEST(CoalescingTimer, AScheduleWhileTheActionRunsGivesAnotherRun) {
    TaskGroup group;
    std::atomic<int> runs{0};
    std::atomic<bool> in_action{false};
    std::atomic<bool> release{false};
    // The action blocks until released, which holds the first run open while the test schedules
    // again.
    CoalescingTimer timer(group, 10ms, [&] {
        in_action = true;
        while (!release) std::this_thread::sleep_for(1ms);
        ++runs;
    });
    timer.schedule();
    ASSERT_TRUE(wait_until([&] { return in_action.load(); }));
    // The flag is already clear while the action is under way.
    EXPECT_TRUE(timer.schedule());
    release = true;
    ASSERT_TRUE(wait_until([&] { return runs.load() == 2; }));
}
