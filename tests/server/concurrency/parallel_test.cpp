#include "server/concurrency/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using tolm_server::concurrency::ParallelRunner;

// Every index runs once per run, runs after runs on the same threads, and a
// failing job ends its run with its exception; the runner stays usable.
TEST(ParallelRunner, RunsEveryIndexOnceAndPassesFailuresOn) {
    ParallelRunner runner(4);
    for (std::size_t count : {0u, 1u, 3u, 1000u}) {
        std::vector<std::atomic<int>> hits(count);
        runner.run(count, [&](std::size_t i) { ++hits[i]; });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << count << " " << i;
    }
    EXPECT_THROW(runner.run(100, [](std::size_t i) {
                     if (i == 37) throw std::runtime_error("job 37");
                 }),
                 std::runtime_error);
    std::atomic<int> total{0};
    runner.run(50, [&](std::size_t) { ++total; });
    EXPECT_EQ(total.load(), 50);
    ParallelRunner alone(1);
    alone.run(5, [&](std::size_t) { ++total; });
    EXPECT_EQ(total.load(), 55);
}

// A started run goes on without the caller, which waits later (and then
// joins in: a runner without other threads runs everything in `wait`);
// failures come out of `wait`.
TEST(ParallelRunner, StartedRunsGoOnWithoutTheCaller) {
    ParallelRunner runner(3);
    std::atomic<int> ran{0};
    const std::function<void(std::size_t)> job = [&](std::size_t) { ++ran; };
    runner.start(2, job);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ran.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(ran.load(), 2);
    runner.wait();

    const std::function<void(std::size_t)> failing = [](std::size_t i) {
        if (i == 3) throw std::runtime_error("job 3");
    };
    runner.start(10, failing);
    EXPECT_THROW(runner.wait(), std::runtime_error);

    ParallelRunner alone(1);
    std::vector<std::atomic<int>> hits(20);
    const std::function<void(std::size_t)> count = [&](std::size_t i) { ++hits[i]; };
    alone.start(hits.size(), count);
    alone.wait();
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].load(), 1) << i;
}
