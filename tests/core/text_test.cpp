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

// Invalid UTF-8 reads as a browser's or an editor's decoder reads it: the
// longest start of a well-formed sequence is one U+FFFD, any other invalid
// byte one of its own.
TEST(Text, SanitizedTextsReplaceWhatIsNotUtf8AsEditorsDo) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string input;
        std::string expected;
        std::size_t first_invalid;
    } cases[] = {
        {"caf\xE9 bar", "caf" + r + " bar", 3},                    // a Windows-1252 letter
        {"\xE9", r, 0},                                           // a lead at the end
        {"a\xE2\x82" "b", "a" + r + "b", 1},                       // a cut three-byte sequence
        {"\xF0\x9F\x98", r, 0},                                   // a cut four-byte sequence
        {"\xC0\xAF", r + r, 0},                                   // an overlong lead and a continuation
        {"\xE0\x80\x80", r + r + r, 0},                          // overlong: E0 takes A0..BF
        {"\xED\xA0\x80", r + r + r, 0},                          // a surrogate: ED takes 80..9F
        {"\xF4\x90\x80\x80", r + r + r + r, 0},                 // past U+10FFFF
        {"\x80\xBF", r + r, 0},                                   // lone continuations
        {"\xF5\xFF", r + r, 0},                                   // bytes that never start a sequence
        {"\xC3\xA9\xC3", "\xC3\xA9" + r, 2},                       // valid text before a cut one
        {"\xE2\x82\xAC\xE2\x82\xE2\x82\xAC", "\xE2\x82\xAC" + r + "\xE2\x82\xAC", 3},
        {"ok \xF0\x9F\x98\x80", "ok \xF0\x9F\x98\x80", std::string::npos},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_utf8(c.input), c.expected) << c.input;
        EXPECT_EQ(first_invalid_utf8(c.input), c.first_invalid) << c.input;
        EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.input))) << c.input;
    }
}

TEST(Text, Utf16Length) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("a\xC3\xA9"), 2u);           // é is one unit
    EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);    // an emoji is a surrogate pair
    EXPECT_EQ(utf16_length("a\xFF" "b"), 3u);           // an invalid byte counts as one
}
