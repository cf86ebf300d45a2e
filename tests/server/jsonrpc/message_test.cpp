// Reading message bodies: escaped UTF-16 surrogates that are not half of a
// pair, as editors send them, read as U+FFFD; everything else reads as written.
#include "server/jsonrpc/message.hpp"

#include <gtest/gtest.h>

using namespace tolm_server::jsonrpc;

TEST(ParseMessage, LoneSurrogatesReadAsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string body;
        std::string text;  // the value of "t"
    };
    const Case cases[] = {
        {"a high surrogate alone", R"({"t":"a\ud83db"})", "a" + fffd + "b"},
        {"a low surrogate alone, upper case", R"({"t":"\uDE00"})", fffd},
        {"a high surrogate at the end", R"({"t":"ab\uD83D"})", "ab" + fffd},
        {"two high surrogates", R"({"t":"\ud83d\ud83d"})", fffd + fffd},
        {"a high surrogate before an escaped letter", R"({"t":"\ud83d\u0041"})", fffd + "A"},
        {"a pair stays a pair", R"({"t":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {"a pair after a lone low surrogate", R"({"t":"\ude00\ud83d\ude00"})", fffd + "\xF0\x9F\x98\x80"},
        {"an escaped backslash before \"ud83d\" is no escape", R"({"t":"\\ud83d"})", "\\ud83d"},
        {"a quote and a backslash escaped before it", R"({"t":"\"\\\ud83d"})", "\"\\" + fffd},
        {"a number after a key with a surrogate", R"({"k\ud83d":1,"t":"x"})", "x"},
    };
    for (const auto& c : cases) {
        const ParsedMessage parsed = parse_message(c.body);
        ASSERT_FALSE(parsed.value.is_discarded()) << c.name;
        EXPECT_EQ(parsed.value["t"], c.text) << c.name;
    }
    // Keys are strings: theirs is replaced too.
    EXPECT_TRUE(parse_message(R"({"k\ud83d":1})").value.contains("k" + fffd));
    // Text that is not JSON stays refused.
    EXPECT_TRUE(parse_message(R"({"t":"\ud83d)").value.is_discarded());
    EXPECT_TRUE(parse_message(R"({"t":"\uZZZZ"})").value.is_discarded());
}
