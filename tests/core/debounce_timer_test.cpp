/*
 * Checks when a debounce timer asks for a flush: the pending flag must be set, and then either no
 * edit is recorded or the last one is at least the delay old. The first test passes its own time
 * points, so scheduling can't disturb it; the second polls the real clock.
 */
#include "core/editing/debounce_timer.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tolm_core::editing::DebounceTimer;

TEST(DebounceTimer, NeedsFlushRules) {
    DebounceTimer timer(50ms);
    EXPECT_FALSE(timer.pending);
    EXPECT_FALSE(timer.last_edit.has_value());
    EXPECT_FALSE(timer.needs_flush());  // not pending

    timer.pending = true;
    EXPECT_TRUE(timer.needs_flush());  // pending, no edit recorded

    timer.record_edit();
    ASSERT_TRUE(timer.last_edit.has_value());
    const auto at = *timer.last_edit;
    EXPECT_FALSE(timer.needs_flush_at(at + 49ms));
    EXPECT_TRUE(timer.needs_flush_at(at + 50ms));  // equal counts as elapsed
    EXPECT_TRUE(timer.needs_flush_at(at + 1s));

    timer.pending = false;
    EXPECT_FALSE(timer.needs_flush_at(at + 1s));
    timer.record_edit();
    EXPECT_FALSE(timer.pending);  // recording leaves the flag alone
}

TEST(DebounceTimer, TurnsTrueOnTheRealClock) {
    DebounceTimer timer(5ms, true);
    timer.record_edit();
    // The two-second cap turns a timer that never fires into a failed expectation instead of an
    // endless loop.
    const auto deadline = DebounceTimer::Clock::now() + 2s;
    while (!timer.needs_flush() && DebounceTimer::Clock::now() < deadline) {
    }
    EXPECT_TRUE(timer.needs_flush());
    EXPECT_GE(DebounceTimer::Clock::now() - *timer.last_edit, 5ms);
}

}  // namespace
