/*
 * Draws fifty identifiers and checks their length, hyphens, version and variant digits, and that
 * none repeats.
 */
#include "core/workspace/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

TEST(Uuid, Version4HyphenatedForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = tolm_core::workspace::uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t pos = 0; pos < id.size(); ++pos) {
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
                EXPECT_EQ(id[pos], '-') << id;
            } else {
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[pos]))) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        // The variant takes the top two bits of this digit, binary 10, which leaves 8, 9, a or b,
        // here in lower case.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}
