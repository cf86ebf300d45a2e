// Twine link extraction and link tokens shared by the pattern plugins.
#include <gtest/gtest.h>

#include "formats/pattern/links.hpp"

namespace tolm_formats::pattern {
namespace {

using tolm_core::ByteRange;
using tolm_core::passage::Link;

struct LinkCase {
    const char* body;
    std::vector<Link> links;
};

// Twine's link markup as Chapbook reads it.
TEST(PatternLinks, ExtractsTheThreeForms) {
    const std::vector<LinkCase> cases = {
        {"[[Go->Next]]", {{"Next", "Go", {0, 12}, std::nullopt, ByteRange{6, 10}}}},
        {"[[Go|Next]]", {{"Next", "Go", {0, 11}, std::nullopt, ByteRange{5, 9}}}},
        // A target keeps its white space, its span leaves it out.
        {"[[ Next ]]", {{" Next ", std::nullopt, {0, 10}, std::nullopt, ByteRange{3, 7}}}},
        // Hyphens and angle brackets alone belong to the name; only "->" and
        // "<-" are arrows.
        {"[[Chapter-One]]", {{"Chapter-One", std::nullopt, {0, 15}, std::nullopt, ByteRange{2, 13}}}},
        {"[[x > y]]", {{"x > y", std::nullopt, {0, 9}, std::nullopt, ByteRange{2, 7}}}},
        {"[[Next<-Go]]", {{"Next", "Go", {0, 12}, std::nullopt, ByteRange{2, 6}}}},
        // The first "|" parts text and target, whatever else the link holds;
        // without one, the first "->".
        {"[[a<-b|c]]", {{"c", "a<-b", {0, 10}, std::nullopt, ByteRange{7, 8}}}},
        {"[[a|b->c]]", {{"b->c", "a", {0, 10}, std::nullopt, ByteRange{4, 8}}}},
        {"[[a->b|c]]", {{"c", "a->b", {0, 10}, std::nullopt, ByteRange{7, 8}}}},
        {"[[a->b->c]]", {{"b->c", "a", {0, 11}, std::nullopt, ByteRange{5, 9}}}},
        // An empty side shows the markup as text.
        {"[[Go->]]", {}},
        {"[[|Go]]", {}},
        {"[[]]", {}},
        // A name may hold "::".
        {"[[A->B::C]]", {{"B::C", "A", {0, 11}, std::nullopt, ByteRange{5, 9}}}},
        {"[[a::b]]", {{"a::b", std::nullopt, {0, 8}, std::nullopt, ByteRange{2, 6}}}},
        // The shortest text up to "]]": a lone "]" and "[[" belong to it.
        {"[[a|[[b]]", {{"[[b", "a", {0, 9}, std::nullopt, ByteRange{4, 7}}}},
        {"[[a]b]]", {{"a]b", std::nullopt, {0, 7}, std::nullopt, ByteRange{2, 5}}}},
        // A line break ends link markup: the first line is text.
        {"[[Go on|First\n[[Fine->Second]]", {{"Second", "Fine", {14, 30}, std::nullopt, ByteRange{22, 28}}}},
        {"[[Go\r\non]] [[A]]", {{"A", std::nullopt, {11, 16}, std::nullopt, ByteRange{13, 14}}}},
        {"[[a\xE2\x80\xA8" "b]]", {}},
        // Listed by form, not by position.
        {"[[S]] [[x->A]]", {{"A", "x", {6, 14}, std::nullopt, ByteRange{11, 12}}, {"S", std::nullopt, {0, 5}, std::nullopt, ByteRange{2, 3}}}},
        // Display text trims Unicode white space, even to nothing.
        {"[[\xC2\xA0->\xC2\xA0T\xC2\xA0]]", {{"\xC2\xA0T\xC2\xA0", "", {0, 13}, std::nullopt, ByteRange{8, 9}}}},
        {"[[caf\xC3\xA9]]", {{"caf\xC3\xA9", std::nullopt, {0, 9}, std::nullopt, ByteRange{2, 7}}}},
        // A link inside an HTML comment is none; a comment that nothing
        // closes hides nothing.
        {"<!-- [[Old->Gone]] --> [[New]]", {{"New", std::nullopt, {23, 30}, std::nullopt, ByteRange{25, 28}}}},
        {"<!-- [[A]]", {{"A", std::nullopt, {5, 10}, std::nullopt, ByteRange{7, 8}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_twine_links(c.body, 0), c.links) << c.body;
    }
}

TEST(PatternLinks, BaseShiftsSpansAndCommentsHideLinks) {
    const auto links = extract_twine_links("ab[[X]]", 100);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].span, (ByteRange{102, 107}));
    EXPECT_EQ(links[0].target_span, (ByteRange{104, 105}));
    EXPECT_TRUE(extract_twine_links("<!--[[X]]-->", 100).empty());
}

TEST(PatternLinks, HtmlComments) {
    const std::vector<std::pair<std::string, std::vector<ByteRange>>> cases = {
        {"a<!-- b -->c", {{1, 11}}},
        {"<!--a--><!--b-->", {{0, 8}, {8, 16}}},
        {"<!-->x-->", {{0, 5}}},
        {"<!--->x-->", {{0, 6}}},
        {"<!-- a -- b -->", {{0, 15}}},
        {"<!-- open", {}},
        {"<!-", {}},
    };
    for (const auto& [text, comments] : cases) EXPECT_EQ(html_comments(text), comments) << text;
}

TEST(PatternLinks, TokensCoverEveryLink) {
    const auto tokens = link_tokens("[[A->B::C]] [[a|[[b]]", 10);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].start, 10u);
    EXPECT_EQ(tokens[0].length, 11u);
    EXPECT_EQ(tokens[1].start, 22u);  // the pipe link, "[[b" its target
    EXPECT_EQ(tokens[1].length, 9u);
    for (const auto& t : tokens) EXPECT_EQ(t.token_type, plugin::SemanticTokenType::Link);
    EXPECT_EQ(link_tokens("[[Chapter-One]]", 0).size(), 1u);
    EXPECT_EQ(link_tokens("[[Go->Next]] [[Next<-Go]]", 0).size(), 2u);
    // Markup shown as text, and links in comments, get none.
    EXPECT_TRUE(link_tokens("[[Go->]] <!-- [[A]] --> [[B\nC]]", 0).empty());
}

TEST(PatternLinks, HeaderLines) {
    EXPECT_TRUE(is_header_line("::A"));
    EXPECT_TRUE(is_header_line(":: \xC3\xA9"));
    EXPECT_FALSE(is_header_line("::"));
    EXPECT_FALSE(is_header_line("::  \xC2\xA0"));
    EXPECT_FALSE(is_header_line(" ::A"));
}

}  // namespace
}  // namespace tolm_formats::pattern
