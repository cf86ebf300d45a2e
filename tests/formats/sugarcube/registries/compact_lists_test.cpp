#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "formats/sugarcube/registries/node_set.hpp"
#include "formats/sugarcube/registries/span_list.hpp"

using tolm_core::ByteRange;
using tolm_formats::sugarcube::registries::variable_tree::NodeSet;
using tolm_formats::sugarcube::registries::variable_tree::SpanList;

// Short lists are held in place, long ones and offsets beyond 32 bits on the
// heap; every form reads back what was given, after copies and moves too.
TEST(SpanList, ReadsBackWhatWasGivenInEveryForm) {
    const std::uint64_t big = (std::uint64_t{1} << 32) + 7;
    const std::vector<std::vector<ByteRange>> cases = {
        {},
        {{0, 4}},
        {{1, 2}, {3, 9}, {10, 12}},
        {{1, 2}, {3, 9}, {10, 12}, {13, 20}},
        {{0, 1}, {2, big}},
        {{0xFFFFFFFFu, 0xFFFFFFFFu}},
    };
    for (const auto& spans : cases) {
        SpanList list(spans);
        EXPECT_EQ(list.to_vector(), spans);
        EXPECT_EQ(list.size(), spans.size());
        SpanList copy(list);
        EXPECT_EQ(copy, spans);
        SpanList moved(std::move(list));
        EXPECT_EQ(moved, spans);
        EXPECT_TRUE(list.empty());
        SpanList assigned(std::vector<ByteRange>{{5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}});
        assigned = copy;
        EXPECT_EQ(assigned, spans);
        assigned = SpanList(std::vector<ByteRange>{{1, 1}});
        EXPECT_EQ(assigned, (std::vector<ByteRange>{{1, 1}}));
        EXPECT_EQ(copy, spans);  // the copy owns its own spans
        if (!spans.empty()) {
            EXPECT_EQ(copy.front(), spans.front());
            EXPECT_EQ(copy.back(), spans.back());
        }
    }
}

// Whatever the order and repeats of insertion, the set reads back each
// handle once, in ascending order.
TEST(NodeSet, ReadsEachHandleOnceInOrder) {
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        NodeSet set;
        std::set<std::uint32_t> expected;
        const int count = static_cast<int>(random() % 500);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t h = random() % 40;
            set.insert(h);
            set.insert(h);
            expected.insert(h);
        }
        EXPECT_EQ(set.sorted(), std::vector<std::uint32_t>(expected.begin(), expected.end()));
        set.clear();
        EXPECT_TRUE(set.sorted().empty());
        set.insert(9);
        EXPECT_EQ(set.sorted(), std::vector<std::uint32_t>{9});
    }
}
