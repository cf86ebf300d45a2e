// Matches that must begin at a word start, the look-behind "\b" of patterns
// that start with a word character.
#include <gtest/gtest.h>

#include "formats/pattern/regex.hpp"

namespace tolm_formats::pattern {
namespace {

std::vector<std::size_t> starts(const std::vector<Match>& matches) {
    std::vector<std::size_t> out;
    for (const Match& m : matches) out.push_back(m.start());
    return out;
}

TEST(PatternWordStart, WordCharacterBefore) {
    EXPECT_FALSE(word_char_before("abc", 0));
    EXPECT_TRUE(word_char_before("abc", 1));
    EXPECT_TRUE(word_char_before("_x", 1));
    EXPECT_FALSE(word_char_before(".x", 1));
    EXPECT_TRUE(word_char_before("\xC3\xA9x", 2));    // é
    EXPECT_FALSE(word_char_before("\xC2\xA0x", 2));   // no-break space
    EXPECT_FALSE(word_char_before("\xFFx", 1));       // invalid byte
    EXPECT_FALSE(word_char_before("\xC3\xA9x", 1));   // not on a character boundary
    EXPECT_FALSE(word_char_before("ab", 5));
}

TEST(PatternWordStart, RefusedStartsResumeOneCharacterOn) {
    const RE2& re = compile_pattern("RE_TEST_WORD_START", R"(s\.([a-z]+))");
    // "s.s.b": the match at 0 holds "s.s"; in "xs.s.b" it is refused at 1
    // and the search finds the "s." at 3.
    EXPECT_EQ(starts(find_all_at_word_start(re, "s.a s.b")), (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(starts(find_all_at_word_start(re, "xs.s.b")), (std::vector<std::size_t>{3}));
    EXPECT_EQ(starts(find_all_at_word_start(re, "\xC3\xA9s.a \xC2\xA0s.b")), (std::vector<std::size_t>{8}));
    EXPECT_TRUE(find_all_at_word_start(re, "").empty());
}

}  // namespace
}  // namespace tolm_formats::pattern
