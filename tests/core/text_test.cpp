#include "core/text.hpp"

#include <gtest/gtest.h>

using namespace tolm_core::text;

TEST(Text, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim("\xC2\xA0 a b\xE3\x80\x80\t"), "a b");
    EXPECT_EQ(trim("\xC2\x85x\xC2\x85"), "x");
    EXPECT_EQ(trim(""), "");
    EXPECT_TRUE(is_blank(" \xE2\x80\x83\n"));
    auto parts = split_whitespace("a\xC2\xA0" "b  c\xE3\x80\x80");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2], "c");
}

TEST(Text, AsciiFoldingOnly) {
    EXPECT_TRUE(equals_ignore_ascii_case("Script", "sCRIPT"));
    EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x84", "\xC3\xA4"));
    EXPECT_EQ(ascii_lowercase("\xC3\x84Z"), "\xC3\x84z");
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_EQ(sanitize_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    const std::string s = "a\xF0\x9F\x98\x80" "b";
    EXPECT_EQ(floor_char_boundary(s, 3), 1u);
    EXPECT_EQ(ceil_char_boundary(s, 3), 5u);
    EXPECT_EQ(floor_char_boundary(s, 5), 5u);
}

TEST(Text, Utf16Length) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("a\xC3\xA9"), 2u);           // é is one unit
    EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);    // an emoji is a surrogate pair
    EXPECT_EQ(utf16_length("a\xFF" "b"), 3u);           // an invalid byte counts as one
}
