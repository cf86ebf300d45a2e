/*
 * Checks the byte offsets at which HTML start and end tags are found in text where quoted values,
 * SugarCube markup and multi-byte characters can stand inside a tag. Start tags are read both by
 * functions that look at one offset and by a reader kept over the whole text, and the two must
 * agree. End tags are looked up by a single search and through an index built once per text.
 * Expected offsets count bytes from the start of the text.
 */
#include "formats/sugarcube/parser/html_tag.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/sugarcube/scrambled_texts.hpp"

namespace {

namespace html_tag = tolm_formats::sugarcube::parser::html_tag;

TEST(HtmlStartTag, WhereTheTagEnds) {
    struct Case {
        std::string text;
        // One past the closing '>', or empty where no start tag can be read. In "<b>x" the '>' is
        // byte 2, so the end is 3.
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
    // The end is an offset into the whole text, not a length from the given position. A position
    // past the end of the text gives no tag.
    EXPECT_EQ(html_tag::start_tag_end("ab<i>", 2), 5u);
    EXPECT_EQ(html_tag::start_tag_end("ab", 5), std::nullopt);
}

// One reader over a whole text reads each '<' as a fresh reading does,
// the places a reading found no end kept from one '<' to the next.
TEST(HtmlStartTag, OneReaderOverATextAgreesWithEachTagAlone) {
    std::vector<std::string> texts = {
        "<a b <a b <a b",
        "<a b <a b <a b>",
        "<a b='<a b='<a b>",
        "<a b=\"x <i c> <a d='y' e>",
        "<a b <c d=\"<e f>",
    };
    for (std::string& text : tolm_test::scrambled_texts("<ab =\"'>/\n", 300, 40, 11)) texts.push_back(std::move(text));
    for (const std::string& text : texts) {
        html_tag::StartTagReader reader(text);
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto shared = reader.read(at);
            const auto alone = html_tag::read_start_tag(text, at);
            // This has to be an assert: the lines below dereference both results, and on a
            // mismatch one of them would be empty.
            ASSERT_EQ(shared.has_value(), alone.has_value()) << text << " at " << at;
            if (!shared) continue;
            EXPECT_EQ(shared->end, alone->end) << text << " at " << at;
            EXPECT_EQ(shared->attributes.size(), alone->attributes.size()) << text << " at " << at;
        }
    }
    // Every "<a b" of a text that closes none reads no tag; closed at the
    // end, each reads one up to that '>'.
    std::string open;
    // Each repeat is 5 bytes long, so the tags start at multiples of 5 and the loops below step by
    // 5. With the final '>' the text has 1001 bytes, and the tag read from each of the 200 places
    // ends there, the later "<a" and "b" being taken in as attributes.
    for (int i = 0; i < 200; ++i) open += "<a b ";
    html_tag::StartTagReader unended(open);
    for (std::size_t at = 0; at < open.size(); at += 5) EXPECT_FALSE(unended.read(at)) << at;
    const std::string closed = open + ">";
    html_tag::StartTagReader ended(closed);
    for (std::size_t at = 0; at < open.size(); at += 5) EXPECT_EQ(ended.read(at)->end, closed.size()) << at;
}

TEST(HtmlEndTag, WhereTheEndTagStarts) {
    struct Case {
        std::string text;
        std::string name;
        // An end tag whose '<' stands before this offset is not found: from 5, the "</b>" starting
        // at 4 is missed.
        std::size_t from;
        // Exclusive bound for the closing '>', which may lie beyond the text. In "<b>x</b>" the
        // '>' is byte 7, so limit 7 finds nothing and limit 8 gives 4.
        std::size_t limit;
        std::optional<std::size_t> at;
    };
    const std::vector<Case> cases = {
        {"<b>x</b>", "b", 3, 100, 4},
        {"<b>x</B >y</b>", "b", 3, 100, 4},
        {"<b>x</b \n >", "b", 3, 100, 4},
        {"<b>x</bx></b>", "b", 3, 100, 9},
        {"<b>x</b</b>", "b", 3, 100, 7},
        {"<b>x</b y></b>", "b", 3, 100, 10},
        {"<b>x</b>", "b", 5, 100, std::nullopt},
        // Its '>' must stand before the limit.
        {"<b>x</b>", "b", 3, 7, std::nullopt},
        {"<b>x</b>", "b", 3, 8, 4},
        {"<b>x</b", "b", 3, 100, std::nullopt},
        {"<b>x</i></p></b>", "b", 3, 100, 12},
        {"<my-el>x</MY-EL>", "my-el", 7, 100, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html_tag::find_end_tag(c.text, c.name, c.from, c.limit), c.at) << c.text;
    }
    // One index answers every question about its text.
    const std::string text = "<i><b>x</b> <b>y</B> <i>z</i></i>";
    html_tag::EndTags ends(text);
    EXPECT_EQ(ends.find("b", 6, text.size()), 7u);
    EXPECT_EQ(ends.find("b", 8, text.size()), 16u);
    // Case is ignored in the name asked for as well as in the text. Nesting is not followed: the
    // search from 0 gives the first "</i>", at 25, although that one closes the inner element.
    EXPECT_EQ(ends.find("I", 0, text.size()), 25u);
    EXPECT_EQ(ends.find("i", 26, text.size()), 29u);
    EXPECT_EQ(ends.find("p", 0, text.size()), std::nullopt);
}

}  // namespace
