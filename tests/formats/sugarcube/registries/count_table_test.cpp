#include "formats/sugarcube/registries/count_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

using tolm_formats::sugarcube::registries::variable_tree::CountTable;

namespace {

struct Key {
    std::uint64_t value = 0;
    bool operator==(const Key&) const = default;
};
// Few distinct hashes: long runs of colliding keys that wrap around the end
// of the array, where removing a key must move the later ones back.
struct CrowdedHash {
    std::size_t operator()(const Key& k) const { return k.value % 3; }
};
struct SpreadHash {
    std::size_t operator()(const Key& k) const { return k.value; }
};

template <typename Hash>
void compare_with_a_map(std::uint32_t seed) {
    std::mt19937 rng(seed);
    CountTable<Key, Hash> table;
    std::map<std::uint64_t, int> model;
    for (int step = 0; step < 20000; ++step) {
        const std::uint64_t k = rng() % 64;
        if (rng() % 3 != 0) {
            table.increment(Key{k});
            ++model[k];
        } else {
            table.decrement(Key{k});
            if (auto it = model.find(k); it != model.end() && --it->second == 0) model.erase(it);
        }
        if (step % 97 == 0) {
            for (std::uint64_t probe = 0; probe < 64; ++probe) {
                ASSERT_EQ(table.contains(Key{probe}), model.count(probe) != 0) << seed << " " << step << " " << probe;
            }
            ASSERT_EQ(table.size(), model.size());
        }
        if (step == 10000) {
            table.clear();
            model.clear();
        }
    }
}

}  // namespace

// Counts rise and fall as in a map of counts, whatever the hash spread, through
// growth, removal within long probe runs and clearing.
TEST(CountTable, AgreesWithAMapOfCounts) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        compare_with_a_map<CrowdedHash>(seed);
        compare_with_a_map<SpreadHash>(seed);
    }
    CountTable<Key, SpreadHash> empty;
    EXPECT_FALSE(empty.contains(Key{5}));
    empty.decrement(Key{5});
    EXPECT_EQ(empty.size(), 0u);
}
