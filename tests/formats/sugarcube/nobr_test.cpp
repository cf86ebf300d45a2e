// SugarCube's `nobr` reading: line breaks joined in place, which passages
// are joined, and the bodies of <<nobr>> macros.
#include "formats/sugarcube/parser/nobr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/sugarcube/parser/body_parse.hpp"

namespace {

using tolm_formats::sugarcube::ast::AstNode;
using tolm_formats::sugarcube::ast::PassageBodyKind;
using tolm_formats::sugarcube::parser::read_passage_body;
namespace nobr = tolm_formats::sugarcube::parser::nobr;

TEST(Nobr, JoinsRunsBetweenTextInPlace) {
    struct Case {
        std::string text;
        std::string joined;
    };
    const std::vector<Case> cases = {
        {"a\nb", "a b"},
        // A run's every byte becomes a space: offsets stay.
        {"a\n\n\nb", "a   b"},
        // A carriage return of a run reads as nothing in a name.
        {"a\r\nb\r\n\r\nc", "a\f b\f \f c"},
        // The runs at the ends read as dropped: they stay.
        {"\n\na\nb\n\n", "\n\na b\n\n"},
        {"\n\n", "\n\n"},
        {"", ""},
        // A lone carriage return is no line feed.
        {"a\rb", "a\rb"},
        {"a \n b", "a   b"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(nobr::join_lines(text, 0, text.size()), c.text != c.joined) << c.text;
        EXPECT_EQ(text, c.joined) << c.text;
    }
    // Only the range is joined, and its ends are the range's.
    std::string text = "x\ny<\nz\nw>\nv";
    nobr::join_lines(text, 4, 10);
    EXPECT_EQ(text, "x\ny<\nz w>\nv");
}

TEST(Nobr, WhichPassagesAreJoined) {
    using Tags = std::vector<std::string>;
    struct Case {
        std::string name;
        Tags tags;
        PassageBodyKind kind;
        bool story_nobr;
        bool joined;
    };
    const std::vector<Case> cases = {
        {"Room", {"nobr"}, PassageBodyKind::Story, false, true},
        {"Room", {}, PassageBodyKind::Story, false, false},
        {"Room", {}, PassageBodyKind::Story, true, true},
        {"Room", {"NOBR"}, PassageBodyKind::Story, false, false},  // tags compare exactly
        {"Widgets", {"widget", "nobr"}, PassageBodyKind::Widget, false, true},
        {"PassageHeader", {}, PassageBodyKind::Story, true, true},
        // Run or read as written.
        {"StoryInit", {"nobr"}, PassageBodyKind::Story, true, false},
        {"PassageReady", {}, PassageBodyKind::Story, true, false},
        {"PassageDone", {"nobr"}, PassageBodyKind::Story, false, false},
        {"Setup", {"init", "nobr"}, PassageBodyKind::Story, true, false},
        {"Code", {"script", "nobr"}, PassageBodyKind::Script, true, false},
        {"StoryInterface", {"nobr"}, PassageBodyKind::Interface, true, false},
        {"Style", {"stylesheet", "nobr"}, PassageBodyKind::Stylesheet, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nobr::joins_passage(c.name, c.tags, c.kind, c.story_nobr), c.joined) << c.name;
    }
}

TEST(Nobr, ReadBodyJoinsNobrMacroBodiesAndKeepsOffsets) {
    // Inside <<nobr>> the string runs over the line; outside it does not.
    // The inner macro's last break is inside the outer one's body.
    const std::string body =
        "!Title\n<<nobr>>\n<<set $a to \"x\ny\">>\n<<nobr>>!Not a heading\n<</nobr>>\n<</nobr>>\n<<set $b to \"p\nq\">>";
    const auto read = read_passage_body(body, PassageBodyKind::Story, false);
    ASSERT_EQ(read.text.size(), body.size());
    EXPECT_EQ(read.text,
              "!Title\n<<nobr>>\n<<set $a to \"x y\">> <<nobr>>!Not a heading <</nobr>>\n<</nobr>>\n<<set $b to \"p\nq\">>");
    // The heading before the macro stays one.
    ASSERT_FALSE(read.tree.nodes.empty());
    EXPECT_TRUE(read.tree.nodes.front().is<AstNode::Heading>());

    // The whole body joined: line-start markup after the first line is text.
    const auto joined = read_passage_body("\n!A\n!B\n", PassageBodyKind::Story, true);
    EXPECT_EQ(joined.text, "\n!A !B\n");
    std::size_t headings = 0;
    for (const auto& node : joined.tree.nodes) headings += node.is<AstNode::Heading>() ? 1 : 0;
    EXPECT_EQ(headings, 1u);
}

}  // namespace
