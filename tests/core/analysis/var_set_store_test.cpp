// Shared sets of variable ids: every operation agrees with a plain set, at
// every depth of the trie, and sets that differ a little share their storage.
#include "core/analysis/var_set_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

using tolm_core::analysis::VarSetStore;

namespace {

std::vector<std::uint32_t> members(const VarSetStore& store, VarSetStore::Set set) {
    std::vector<std::uint32_t> out;
    store.for_each(set, [&](std::uint32_t id) {
        out.push_back(id);
        return true;
    });
    return out;
}

}  // namespace

// Random sets built by adding and intersecting, compared with std::set, for
// universes that take one, two and three levels (and the last id of each).
TEST(VarSetStore, AgreesWithAPlainSet) {
    for (const std::uint32_t universe : {1u, 100u, 1024u, 1025u, 5000u, 16385u, 40000u}) {
        std::mt19937 random(universe);
        VarSetStore store(universe);
        std::vector<std::pair<VarSetStore::Set, std::set<std::uint32_t>>> made{{nullptr, {}}};
        for (int round = 0; round < 300; ++round) {
            const auto& [set, plain] = made[random() % made.size()];
            if (random() % 3 == 0) {
                const auto& [other, other_plain] = made[random() % made.size()];
                std::set<std::uint32_t> both;
                std::set_intersection(plain.begin(), plain.end(), other_plain.begin(), other_plain.end(),
                                      std::inserter(both, both.end()));
                made.emplace_back(store.intersect(set, other), both);
            } else {
                std::set<std::uint32_t> added;
                const std::size_t count = random() % 40;
                for (std::size_t i = 0; i < count; ++i) added.insert(random() % universe);
                added.insert(universe - 1);
                const std::vector<std::uint32_t> ids(added.begin(), added.end());
                added.insert(plain.begin(), plain.end());
                made.emplace_back(store.with(set, ids), added);
            }
            const auto& [result, expected] = made.back();
            ASSERT_EQ(members(store, result), std::vector<std::uint32_t>(expected.begin(), expected.end()))
                << "universe " << universe << ", round " << round;
            ASSERT_EQ(VarSetStore::size(result), expected.size());
            const std::uint32_t probe = random() % universe;
            ASSERT_EQ(store.contains(result, probe), expected.contains(probe));
        }
        // Equal sets are one set, however they were made.
        for (const auto& [a, plain_a] : made) {
            for (const auto& [b, plain_b] : made) ASSERT_EQ(a == b, plain_a == plain_b);
        }
    }
}

TEST(VarSetStore, EmptyAndStoppedWalks) {
    VarSetStore store(3000);
    EXPECT_EQ(store.with(nullptr, {}), nullptr);
    const std::vector<std::uint32_t> ids{2, 700, 2999};
    const auto set = store.with(nullptr, ids);
    const std::vector<std::uint32_t> none{5};
    EXPECT_EQ(store.intersect(set, store.with(nullptr, none)), nullptr);
    EXPECT_EQ(store.intersect(set, nullptr), nullptr);
    EXPECT_EQ(store.with(set, ids), set);  // nothing new: the same set
    std::vector<std::uint32_t> first_two;
    store.for_each(set, [&](std::uint32_t id) {
        first_two.push_back(id);
        return first_two.size() < 2;
    });
    EXPECT_EQ(first_two, (std::vector<std::uint32_t>{2, 700}));
}

// A chain of sets, each one more member than the last, over a large shared
// part: storage grows with the chain, not with the chain times the sets' size.
TEST(VarSetStore, SetsThatDifferALittleShareTheirStorage) {
    constexpr std::uint32_t kShared = 1000;
    constexpr std::uint32_t kChain = 5000;
    VarSetStore store(kShared + kChain);
    std::vector<std::uint32_t> base(kShared);
    for (std::uint32_t i = 0; i < kShared; ++i) base[i] = i;
    auto set = store.with(nullptr, base);
    const std::size_t before = store.node_count();
    for (std::uint32_t i = 0; i < kChain; ++i) {
        const std::vector<std::uint32_t> one{kShared + i};
        set = store.with(set, one);
    }
    EXPECT_EQ(VarSetStore::size(set), kShared + kChain);
    // One new node a level per set (the trie has two levels here).
    EXPECT_LE(store.node_count() - before, 2u * kChain);
}
