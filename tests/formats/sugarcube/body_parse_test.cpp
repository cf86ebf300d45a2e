#include "formats/sugarcube/parser/body_parse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/sugarcube/markup_describe.hpp"

namespace {

using markup_test::describe;
using tolm_formats::sugarcube::ast::AstNode;
using tolm_formats::sugarcube::ast::ByteSpan;
using tolm_formats::sugarcube::ast::PassageBodyKind;
using tolm_formats::sugarcube::parser::parse_passage_body;

TEST(BodyParse, NonMarkupKindsGiveEmptyTrees) {
    const std::string body = "[[Home]] <<set $x to 1>> data-passage=\"A\"";
    for (auto kind : {PassageBodyKind::Script, PassageBodyKind::Stylesheet, PassageBodyKind::StoryData}) {
        const auto tree = parse_passage_body(body, kind);
        EXPECT_TRUE(tree.nodes.empty());
        EXPECT_TRUE(tree.links.empty());
        EXPECT_FALSE(tree.js_analysis);
        EXPECT_EQ(tree.body_kind, kind);
    }
}

TEST(BodyParse, StoryAndWidgetBodies) {
    const std::string body = "Hi $name. <<if $gold gt 5>>[[Shop]]<</if>><</for>>";
    for (auto kind : {PassageBodyKind::Story, PassageBodyKind::Widget}) {
        const auto tree = parse_passage_body(body, kind);
        EXPECT_EQ(tree.body_kind, kind);
        EXPECT_EQ(describe(tree.nodes), "'Hi $name. ' <if>{[Shop]}/ E:Unexpected close tag: <</for>>");
        ASSERT_EQ(tree.links.size(), 1u);
        EXPECT_EQ(tree.links[0].target, "Shop");
        EXPECT_EQ(tree.links[0].span, (ByteSpan{27, 35}));
        EXPECT_FALSE(tree.js_analysis);
    }
    const auto widget = parse_passage_body("<<widget \"hp\">>_args[0] <<set $hp to 1>><</widget>>",
                                           PassageBodyKind::Widget);
    EXPECT_EQ(describe(widget.nodes), "<widget>{'_args[0] ' <set>}/");
}

// SugarCube's horizontalRule parser matches /^----+$\n?|<[Hh][Rr]\s*\/?>\n?/
// before 2.37 and /^----+\s*$/ from 2.37 on: blanks after the dashes make
// the line text before 2.37 (its "--" em dashes). A story that names no
// version keeps the newest reading. Whether blanks follow is what makes the
// passage depend on the version, whichever version it is parsed under.
TEST(BodyParse, RuleOfDashesFollowedByBlanksReadsAsTheStorysVersion) {
    using tolm_core::workspace::FormatVersion;
    struct Case {
        std::string line;
        bool blanks;
    };
    const std::vector<Case> lines = {{"----", false}, {"---- ", true}, {"----\t", true}, {"-----  ", true}};
    const std::vector<std::optional<FormatVersion>> versions = {FormatVersion{2, 36, 1}, FormatVersion{2, 37, 3},
                                                                std::nullopt};
    for (const auto& version : versions) {
        const bool before_2_37 = version && *version < FormatVersion{2, 37, 0};
        for (const auto& c : lines) {
            const std::string label = markup_test::escaped(c.line) + " under " +
                                      (version ? std::to_string(version->minor) : std::string("no version"));
            const bool rule = !(c.blanks && before_2_37);
            // The rule's node covers its dashes; the blanks it takes are no
            // text of the passage.
            const std::string expected =
                rule ? "'a\\n' HR '\\nb'" : "'a\\n" + markup_test::escaped(c.line) + "\\nb'";
            const auto tree = parse_passage_body("a\n" + c.line + "\nb", PassageBodyKind::Story, version);
            EXPECT_EQ(describe(tree.nodes), expected) << label;
            EXPECT_EQ(tree.depends_on_version, c.blanks) << label;
            // The same inside a macro's body, a scan nested in the passage's.
            const auto nested =
                parse_passage_body("<<if true>>\n" + c.line + "\n<</if>>", PassageBodyKind::Story, version);
            EXPECT_EQ(describe(nested.nodes),
                      rule ? "<if>{'\\n' HR '\\n'}/" : "<if>{'\\n" + markup_test::escaped(c.line) + "\\n'}/")
                << label;
            EXPECT_EQ(nested.depends_on_version, c.blanks) << label;
        }
    }
}

TEST(BodyParse, InterfaceAddsDataPassageReferencesAfterMarkupLinks) {
    const std::string body = "<div data-passage=\"Menu\"></div>\n[[Home]]<!-- data-passage=\"Hidden\" -->";
    const auto tree = parse_passage_body(body, PassageBodyKind::Interface);
    EXPECT_EQ(tree.body_kind, PassageBodyKind::Interface);
    ASSERT_EQ(tree.links.size(), 2u);
    EXPECT_EQ(tree.links[0].target, "Home");
    EXPECT_EQ(tree.links[0].form, 0);
    EXPECT_EQ(tree.links[1].target, "Menu");
    EXPECT_EQ(tree.links[1].form, 7);
    EXPECT_EQ(tree.links[1].span, (ByteSpan{5, 24}));
    // In a story body an element's data-passage makes a link to its passage.
    const auto story = parse_passage_body("<div data-passage=\"Menu\"></div>[[Home]]", PassageBodyKind::Story);
    ASSERT_EQ(story.links.size(), 2u);
    EXPECT_EQ(story.links[1].target, "Menu");
    EXPECT_EQ(story.links[1].form, 9);
}

// The links of the strings that the print macros print. <<print>> and <<=>>
// wikify a string as it is: its macros run. <<->> escapes & < > " ' ` as
// character references first (SugarCube's encodeEntities; Util.escape
// before 2.37): its macro markup is text, and its link markup is a link
// whose target reads with the references ("Bob&#39;s"), written where the
// string writes the characters.
TEST(BodyParse, TheDashPrintEscapesWhatItPrintsBeforeItsLinksAreRead) {
    struct Case {
        std::string body;
        // Each link: its target, then where its target is written; "-"
        // before one that <<->> escapes.
        std::string links;
    };
    const std::vector<Case> cases = {
        {R"(<<- "<<goto 'Nowhere'>>">> <<- '<<include "Hall">>'>>)", ""},
        {R"(<<- "<<link 'Go' 'Hall'>><</link>> <a data-passage='Hall'>x</a>">>)", ""},
        {R"(<<= "<<goto 'Hall'>>">> <<print '<<include "Hall">>'>>)", "Hall@Hall Hall@Hall"},
        {R"(<<- "[[Go|Bob's Cellar]]">>)", "-Bob&#39;s Cellar@Bob's Cellar"},
        {R"(<<- '[[Bob\'s]]'>> <<- "[[Go|Tom & Jerry]]">>)", R"(-Bob&#39;s@Bob\'s -Tom &amp; Jerry@Tom & Jerry)"},
        // The arrows lose their '>' and '<': the whole text is the target.
        {R"(<<- "[[Go->Hall]] [[Hall<-Go]]">>)", "-Go-&gt;Hall@Go->Hall -Hall&lt;-Go@Hall<-Go"},
        {R"(<<- `[[Say "hi" to|Hall]]`>> <<- "[[Hall]]" + "[[`x`]]">>)", "-Hall@Hall -Hall@Hall -&#96;x&#96;@`x`"},
        {R"(<<print "[img[a.png][Hall]]">> <<- '[img[a.png][Bob\'s]]'>>)", "Hall@Hall -Bob&#39;s@Bob\\'s"},
        // A <<->> printed by a string that <<print>> prints.
        {R"(<<print "<<- '[[A\\\'s]]'>> <<= '[[B\\\'s]]'>>">>)", R"(-A&#39;s@A\\\'s B's@B\\\'s)"},
    };
    for (const auto& c : cases) {
        const auto tree = parse_passage_body(c.body, PassageBodyKind::Story);
        std::string links;
        for (const auto& link : tree.links) {
            ASSERT_TRUE(link.target_span) << c.body;
            ASSERT_LE(link.target_span->end, c.body.size()) << c.body;
            links += std::string(links.empty() ? "" : " ") + (link.escaped_markup ? "-" : "") + link.target + "@" +
                     c.body.substr(link.target_span->start, link.target_span->length());
        }
        EXPECT_EQ(links, c.links) << c.body;
    }
}

TEST(BodyParse, HostileInputParsesWithoutFailing) {
    std::vector<std::string> inputs;
    // Random bytes drawn mostly from the markup alphabet.
    std::mt19937 rng(12345);
    const std::string alphabet = "<>[]/|!#*-{}\"'_=~^@$%;:\n\r\t abc\xC3\xA9\xFF\x80";
    for (int i = 0; i < 300; ++i) {
        std::string s;
        const int len = static_cast<int>(rng() % 400);
        for (int j = 0; j < len; ++j) s += alphabet[rng() % alphabet.size()];
        inputs.push_back(std::move(s));
    }
    for (int i = 0; i < 50; ++i) {
        std::string s;
        for (int j = 0; j < 200; ++j) s += static_cast<char>(rng() & 0xFF);
        inputs.push_back(std::move(s));
    }
    // Deep and long constructs.
    std::string blocks;
    for (int i = 0; i < 20000; ++i) blocks += "<<<\n";
    inputs.push_back(blocks);
    std::string stars;
    for (int i = 0; i < 4000; ++i) stars += std::string(256, i % 2 ? '*' : '#');
    inputs.push_back(stars);
    std::string styles;
    for (int i = 0; i < 20000; ++i) styles += "@@a;@b;";
    inputs.push_back(styles);
    std::string macros;
    for (int i = 0; i < 20000; ++i) macros += "<<if 1>><<link \"x\">>[[a|";
    inputs.push_back(macros);
    inputs.push_back(std::string(1 << 20, 'a') + "''" + std::string(1 << 20, '\xE9'));
    for (const auto& in : inputs) {
        for (auto kind : {PassageBodyKind::Story, PassageBodyKind::Interface}) {
            const auto tree = parse_passage_body(in, kind);
            for (const auto& n : tree.nodes) EXPECT_LE(n.span().end, in.size());
        }
    }
}

}  // namespace
