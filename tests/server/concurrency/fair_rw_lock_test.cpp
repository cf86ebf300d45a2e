/*
 * Exercises the lock's admission order and the generation count of the value wrapper built around
 * it. The ordering tests hold a guard, let other threads queue up, and watch the waiting count
 * before releasing it. That makes the outcome depend on the queue and not on thread start-up
 * times.
 */
#include "server/concurrency/fair_rw_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/concurrency/wait_until.hpp"

using namespace tolm_server::concurrency;
using tolm_test::wait_until;

TEST(FairRwLock, ReadersShareTheLock) {
    FairRwLock lock;
    ReadLock a(lock);
    std::atomic<bool> second_in{false};
    std::thread t([&] {
        ReadLock b(lock);
        second_in = true;
    });
    // The outer read guard is still held here, so the join returns only if the second reader got
    // in beside it.
    t.join();
    EXPECT_TRUE(second_in);
}

TEST(FairRwLock, WriterQueuedBehindReadersIsServedBeforeLaterReaders) {
    FairRwLock lock;
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto record = [&](std::string who) {
        std::lock_guard g(order_mutex);
        order.push_back(std::move(who));
    };

    // Kept behind a pointer so that the guard can be released in mid-test.
    auto first_reader = std::make_unique<ReadLock>(lock);
    std::thread writer([&] {
        WriteLock w(lock);
        record("writer");
    });
    // The writer must be in the queue before the late reader starts, otherwise the expected order
    // would not be fixed.
    ASSERT_TRUE(wait_until([&] { return lock.waiting() == 1; }));
    // A reader arriving now must not slip past the waiting writer, although
    // only readers hold the lock.
    std::thread late_reader([&] {
        ReadLock r(lock);
        record("late reader");
    });
    ASSERT_TRUE(wait_until([&] { return lock.waiting() == 2; }));
    {
        std::lock_guard g(order_mutex);
        EXPECT_TRUE(order.empty());
    }
    first_reader.reset();
    writer.join();
    late_reader.join();
    // Each thread records its name while it holds the lock, so the list shows the order of
    // admission.
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
}

TEST(FairRwLock, ConsecutiveWaitingReadersAreAdmittedTogether) {
    FairRwLock lock;
    auto writer = std::make_unique<WriteLock>(lock);
    std::atomic<int> inside{0};
    std::atomic<int> max_inside{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            ReadLock r(lock);
            const int now = ++inside;
            int seen = max_inside.load();
            // Raises the maximum without losing a higher one: a failed exchange reloads the stored
            // value into seen, and the loop ends once that is not below now.
            while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {
            }
            while (!release) std::this_thread::yield();
            --inside;
        });
    }
    ASSERT_TRUE(wait_until([&] { return lock.waiting() == 3; }));
    writer.reset();
    // No reader leaves before release is set, so a maximum of 3 means that all three were inside
    // together.
    ASSERT_TRUE(wait_until([&] { return max_inside.load() == 3; }));
    release = true;
    for (auto& t : readers) t.join();
}

TEST(FairRwLock, WritersExcludeEachOtherUnderContention) {
    RwLock<long> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 3 == 0) {
                    auto r = counter.read();
                    EXPECT_GE(*r, 0);
                } else {
                    // Reading and storing are separate steps, so two overlapping writers would
                    // lose an increment and the final sum would fall short.
                    auto w = counter.write();
                    const long v = *w;
                    *w = v + 1;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    long expected = 0;
    // Repeats the threads' own choice between reading and writing: of 16000 rounds 5333 are reads,
    // which leaves 10667 increments.
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 2000; ++i) expected += ((i + t) % 3 == 0) ? 0 : 1;
    EXPECT_EQ(*counter.read(), expected);
}

TEST(RwLockGeneration, EveryWriteStartsANewGeneration) {
    RwLock<int> value(0);
    const auto first = value.read().generation();
    { auto w = value.write(); }
    // Taking and releasing a write guard is enough, even if the value stays the same; a read guard
    // leaves the count alone.
    EXPECT_EQ(value.read().generation(), first + 1);
    { auto r = value.read(); }
    EXPECT_EQ(value.read().generation(), first + 1);
}
