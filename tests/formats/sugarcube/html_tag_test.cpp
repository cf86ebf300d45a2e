#include "formats/sugarcube/parser/html_tag.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace html_tag = tolm_formats::sugarcube::parser::html_tag;

TEST(HtmlStartTag, WhereTheTagEnds) {
    struct Case {
        std::string text;
        std::optional<std::size_t> end;
    };
    const std::vector<Case> cases = {
        {"<b>x", 3},
        {"<br/>", 5},
        {"<input accept=\"image/*\">rest", 24},
        {"<a title='>> [[x]] <<y>>'>", 26},
        {"<img src=a/*b>", 14},
        {"<div\n  class=\"c\"\n  hidden>", 26},
        {"<my-el data-x = \"1\">", 20},
        {"<p class=\"\xC3\xA9\">", 14},
        {"<span @click=\"f()\">", 19},
        {"<x-\xC3\xA9>", 6},
        // Not a tag.
        {"<", std::nullopt},
        {"< b>", std::nullopt},
        {"<1>", std::nullopt},
        {"</b>", std::nullopt},
        {"<<b>>", std::nullopt},
        {"<a.b>", std::nullopt},
        {"<b", std::nullopt},
        {"<a href=\"x>", std::nullopt},
        {"<a href=>", std::nullopt},
        {"<a title=\"x\"class=\"y\">", std::nullopt},
        {"<a / >", std::nullopt},
        {"<a b=c=d>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(html_tag::start_tag_end(c.text, 0), c.end) << c.text;
    EXPECT_EQ(html_tag::start_tag_end("ab<i>", 2), 5u);
    EXPECT_EQ(html_tag::start_tag_end("ab", 5), std::nullopt);
}

}  // namespace
