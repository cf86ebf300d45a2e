/*
 * Checks that SmallString gives back the exact text whichever way it was stored, copied, moved or
 * assigned, and that PackedRange converts to and from ByteRange. The sample lengths lie around the
 * in-place limit, and the nested loop assigns each sample over each other one, so a target changes
 * between short and long storage in both directions.
 */
#include "core/small_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/span.hpp"

namespace {

using tolm_core::ByteRange;
using tolm_core::PackedRange;
using tolm_core::SmallString;

// Lengths on both sides of the in-place limit, and texts with zero bytes.
std::vector<std::string> sample_texts() {
    // The texts with zero bytes need an explicit length: built from a plain literal, "nul\0inside"
    // would end after three characters instead of ten.
    return {"",
            "a",
            std::string(14, 'x'),
            std::string(15, 'y'),
            std::string(16, 'z'),
            std::string("nul\0inside", 10),
            std::string(20, '\0'),
            std::string(100000, 'q') + "end"};
}

TEST(SmallString, HoldsEveryTextExactlyThroughCopiesMovesAndAssignments) {
    for (const std::string& text : sample_texts()) {
        SCOPED_TRACE(text.size());
        SmallString s(text);
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.size(), text.size());
        EXPECT_EQ(s.empty(), text.empty());
        EXPECT_TRUE(s == text);
        EXPECT_EQ(s.str(), text);

        SmallString copy(s);
        EXPECT_EQ(copy, s);
        SmallString moved(std::move(copy));
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from string is empty

        for (const std::string& other : sample_texts()) {
            SmallString target(other);
            target = s;
            EXPECT_EQ(target.view(), text);
            SmallString source(other);
            // The target holds the outer text here and must take over the other one whole,
            // whatever the two lengths are.
            target = std::move(source);
            EXPECT_EQ(target.view(), other);
            target = std::string_view(text);
            EXPECT_EQ(target.view(), text);
        }
        SmallString& self = s;
        s = self;
        EXPECT_EQ(s.view(), text);
        // Moving a string onto itself must keep its text, although a move into another string
        // leaves the source empty.
        s = std::move(self);
        EXPECT_EQ(s.view(), text);
    }
}

TEST(SmallString, ComparesWithEveryStringKind) {
    const SmallString name("include");
    EXPECT_TRUE(name == "include");
    EXPECT_TRUE(name == std::string("include"));
    EXPECT_TRUE(name == std::string_view("include"));
    EXPECT_FALSE(name == "includes");
    EXPECT_TRUE(SmallString("a") < SmallString("b"));
    // Twenty characters exceed the in-place limit, so this compares texts in the long form.
    EXPECT_TRUE(SmallString(std::string(20, 'a')) < SmallString(std::string(20, 'b')));
}

TEST(PackedRange, KeepsOffsetsAndSaturatesPast32Bits) {
    const PackedRange r(ByteRange{3, 9});
    EXPECT_EQ(ByteRange(r), (ByteRange{3, 9}));
    EXPECT_TRUE(r == (ByteRange{3, 9}));
    // The end is exclusive: 3 to 9 covers six offsets, with 8 the last.
    EXPECT_EQ(r.length(), 6u);
    EXPECT_TRUE(r.contains(8));
    EXPECT_FALSE(r.contains(9));
    // Both ends exceed 32 bits and stop at the same largest value, so the range becomes empty
    // instead of wrapping round to a small, wrong offset.
    const PackedRange far(std::size_t{1} << 40, (std::size_t{1} << 40) + 5);
    EXPECT_EQ(far.start, 0xFFFFFFFFu);
    EXPECT_EQ(far.end, 0xFFFFFFFFu);
}

}  // namespace
