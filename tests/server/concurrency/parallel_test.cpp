#include "server/concurrency/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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
