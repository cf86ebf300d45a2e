// The shared regular-expression layer: Unicode white space and word classes,
// whole-text iteration and the look-ahead group.
#include <gtest/gtest.h>

#include <stdexcept>

#include "formats/pattern/regex.hpp"

namespace tolm_formats::pattern {
namespace {

TEST(PatternRegex, WhiteSpaceEscapesAreUnicode) {
    const RE2& re = compile_pattern("RE_TEST_WS", R"(a\s+b)");
    EXPECT_TRUE(RE2::FullMatch("a\xC2\xA0" "b", re));          // no-break space
    EXPECT_TRUE(RE2::FullMatch("a\xE3\x80\x80\t b", re));      // ideographic space
    EXPECT_FALSE(RE2::FullMatch("a\xC3\xA9" "b", re));         // é is not white space
    const RE2& not_ws = compile_pattern("RE_TEST_NWS", R"(^::\s*\S)");
    EXPECT_TRUE(RE2::PartialMatch("::\xC2\xA0\xC3\xA9", not_ws));
    EXPECT_FALSE(RE2::PartialMatch("::\xC2\xA0 \t", not_ws));
}

TEST(PatternRegex, WordEscapesAreUnicode) {
    const RE2& re = compile_pattern("RE_TEST_W", R"(^\w+$)");
    EXPECT_TRUE(RE2::FullMatch("caf\xC3\xA9", re));
    EXPECT_FALSE(RE2::FullMatch("a\xC2\xA0" "b", re));
}

TEST(PatternRegex, RefusesAsciiBoundariesAndReportsBadPatterns) {
    try {
        compile_pattern("RE_TEST_BAD", R"(to\b)");
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("invalid regex for RE_TEST_BAD", 0), 0u);
    }
    EXPECT_THROW(compile_pattern("RE_TEST_BROKEN", "(a"), std::logic_error);
    // Escapes inside a bracket class stay where they are.
    EXPECT_EQ(expand_pattern(R"([^\]|>-])"), R"([^\]|>-])");
}

TEST(PatternRegex, FindAllSearchesTheWholeTextFromEachEnd) {
    const RE2& re = compile_pattern("RE_TEST_LINE", R"(^x)");
    // "^" keeps its meaning: only the start of the whole text.
    EXPECT_EQ(find_all(re, "xx\nx").size(), 1u);
    const auto ms = find_all(compile_pattern("RE_TEST_NUM", R"(\$([a-z]+))"), "$ab + $c");
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[1].start(), 6u);
    EXPECT_EQ(ms[1].end(), 8u);
    EXPECT_EQ(ms[1].group(1), "c");
    EXPECT_EQ(ms[1].group_start(1), 7u);
}

TEST(PatternRegex, LookaheadGroupEndsTheMatchAndResumesThere) {
    const RE2& re = compile_pattern("RE_TEST_LOOK", R"(\(to([^\w]|$))");
    const auto ms = find_all(re, "(to(to(to\xC3\xA9", 1);
    ASSERT_EQ(ms.size(), 2u);  // the third is followed by a letter
    EXPECT_EQ(ms[0].span(), (tolm_core::ByteRange{0, 3}));
    EXPECT_EQ(ms[1].span(), (tolm_core::ByteRange{3, 6}));
}

TEST(PatternRegex, InvalidUtf8NeverStopsTheSearch) {
    const RE2& re = compile_pattern("RE_TEST_DOLLAR", R"(\$([A-Za-z_]+))");
    const auto ms = find_all(re, std::string_view("\xFF$a\xC3$b\xE2\x82", 9));
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[1].group(1), "b");
}

}  // namespace
}  // namespace tolm_formats::pattern
