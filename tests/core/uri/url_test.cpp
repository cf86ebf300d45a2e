/*
 * Checks the text a parsed URL is written back as, the inputs the parser refuses, and the
 * conversion between file URLs and paths in both directions.
 */
#include "core/uri/url.hpp"

#include <gtest/gtest.h>

using tolm_core::uri::Url;

TEST(Url, ParsesAndSerialises) {
    struct Case {
        const char* input;
        const char* serialised;
    };
    // Scheme and host become lower case, dot segments are resolved even when written as "%2e%2e",
    // and spaces and non-ASCII bytes are escaped. An existing "%20" is not escaped again, and the
    // part after "untitled:" keeps its capitals.
    const Case cases[] = {
        {"file:///", "file:///"},
        {"file:///home/a/story.tw", "file:///home/a/story.tw"},
        {"FILE:///a/./b/../c.tw", "file:///a/c.tw"},
        {"file:///a/%2e%2e/b", "file:///b"},
        {"file://localhost/a%20b.tw", "file://localhost/a%20b.tw"},
        {"file:///a b/\xC3\xA9.tw", "file:///a%20b/%C3%A9.tw"},
        {"file:///a/..", "file:///"},
        {"file:///a/b/.", "file:///a/b/"},
        {"untitled:Untitled-1", "untitled:Untitled-1"},
        {"data:,", "data:,"},
        {"HTTP://Example.COM/x?q=1#f", "http://example.com/x?q=1#f"},
    };
    for (const auto& c : cases) {
        auto u = Url::parse(c.input);
        ASSERT_TRUE(u.ok()) << c.input << ": " << u.error();
        EXPECT_EQ(u->as_str(), c.serialised) << c.input;
    }
    for (const char* bad : {"", "/abs/path", "relative", "1abc:x", "http://"}) {
        EXPECT_FALSE(Url::parse(bad).ok()) << bad;
    }
}

TEST(Url, FilePathConversion) {
    auto u = Url::parse("file:///home/a%20b/%C3%A9.tw");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u->to_file_path(), "/home/a b/\xC3\xA9.tw");
    // "localhost" counts as this machine; another host or another scheme yields no path.
    EXPECT_EQ(Url::parse("file://localhost/x")->to_file_path(), "/x");
    EXPECT_EQ(Url::parse("file://server/x")->to_file_path(), std::nullopt);
    EXPECT_EQ(Url::parse("untitled:x")->to_file_path(), std::nullopt);

    auto back = Url::from_file_path("/home/a b/100%/\xC3\xA9.tw");
    ASSERT_TRUE(back.has_value());
    // The percent sign itself becomes "%25", or the path would not come back unchanged.
    EXPECT_EQ(back->as_str(), "file:///home/a%20b/100%25/%C3%A9.tw");
    EXPECT_EQ(back->to_file_path(), "/home/a b/100%/\xC3\xA9.tw");
    EXPECT_FALSE(Url::from_file_path("relative/x").has_value());
    EXPECT_EQ(Url::from_file_path("/")->as_str(), "file:///");
}
