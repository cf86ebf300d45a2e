/*
 * Checks a signal that remembers one notification and reports why a wait ended: notified, timed
 * out or stopped.
 */
#include "server/concurrency/wake_signal.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace tolm_server::concurrency;
using namespace std::chrono_literals;

TEST(WakeSignal, NotifyBeforeWaitIsNotLost) {
    WakeSignal signal;
    signal.notify();
    EXPECT_EQ(signal.wait_for(0ms), WaitOutcome::Notified);
    // The wait has used up the permit that the earlier notification left.
    EXPECT_FALSE(signal.has_permit());
}

TEST(WakeSignal, KeepsAtMostOnePermit) {
    WakeSignal signal;
    signal.notify();
    signal.notify();
    EXPECT_EQ(signal.wait_for(0ms), WaitOutcome::Notified);
    // Two notifications merged into one permit, which the first wait took.
    EXPECT_EQ(signal.wait_for(20ms), WaitOutcome::TimedOut);
}

TEST(WakeSignal, WakesAWaitingThread) {
    WakeSignal signal;
    // Starts with a different outcome than the expected one, so the wait itself must have set it.
    WaitOutcome outcome = WaitOutcome::TimedOut;
    std::thread waiter([&] { outcome = signal.wait_for(10s); });
    std::this_thread::sleep_for(20ms);
    signal.notify();
    waiter.join();
    EXPECT_EQ(outcome, WaitOutcome::Notified);
}

TEST(WakeSignal, StopRequestEndsTheWait) {
    WakeSignal signal;
    std::stop_source stop;
    WaitOutcome outcome = WaitOutcome::Notified;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] { outcome = signal.wait_for(10s, stop.get_token()); });
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
    waiter.join();
    EXPECT_EQ(outcome, WaitOutcome::Stopped);
    // Well below the 10 s limit, which shows that the stop request ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
