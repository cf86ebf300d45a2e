/*
 * Checks that the cache builds a value once per type and generation, also when several threads ask
 * at once.
 */
#include "server/concurrency/derived_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using tolm_server::concurrency::DerivedCache;

TEST(DerivedCache, BuildsOncePerGenerationAndSlotsAreSeparateByType) {
    DerivedCache cache;
    int builds = 0;
    // Returns a new number on each build, so getting 10 twice shows that the second call did not
    // build.
    auto number = [&] {
        ++builds;
        return builds * 10;
    };
    EXPECT_EQ(*cache.get<int>(1, number), 10);
    EXPECT_EQ(*cache.get<int>(1, number), 10);
    EXPECT_EQ(*cache.get<std::string>(1, [] { return std::string("text"); }), "text");
    EXPECT_EQ(*cache.get<int>(2, number), 20);
    // Only the int builds are counted; the string has a builder of its own.
    EXPECT_EQ(builds, 2);
    cache.clear();
    // The generation is still 2, so only the clearing can have caused this build.
    EXPECT_EQ(*cache.get<int>(2, number), 30);
}

TEST(DerivedCache, ConcurrentReadersShareOneBuild) {
    DerivedCache cache;
    std::atomic<int> builds{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            auto value = cache.get<std::vector<int>>(7, [&] {
                ++builds;
                return std::vector<int>(1000, 1);
            });
            EXPECT_EQ(value->size(), 1000u);
        });
    }
    for (auto& t : readers) t.join();
    // The eight threads may arrive in any order, yet only one of them may run its builder.
    EXPECT_EQ(builds.load(), 1);
}
