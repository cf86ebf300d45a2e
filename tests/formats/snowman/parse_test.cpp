// SnowmanPlugin::parse_mut over whole files and parse_passage_mut.
#include <gtest/gtest.h>

#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {
namespace {

using plugin::FormatDiagnostic;
using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using T = plugin::SemanticTokenType;
using tolm_core::ByteRange;
using tolm_core::passage::Block;
using tolm_core::passage::ErrorBlock;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::Link;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;
using tolm_core::passage::VarOp;

const std::string kStory =
    ":: Start\n"
    "<% s.gold = 5 %>Hi <%= s.gold %> [[Go->Shop]]\n"
    "<%- window.story.state.name %>\n"
    ":: Shop [header]\n"
    "s.missing and [[Start]] <% if (s.ok) { %>\n"
    ":: Broken\r\n"
    "a <% b [[c\r\n"
    ":: Code [script]\n"
    "<% [[x\n";

std::string undefined(const std::string& name) {
    return "Variable `s." + name + "` is read but never written to in any passage";
}

TEST(SnowmanParse, Story) {
    SnowmanPlugin plugin;
    const plugin::ParseResult r = plugin.parse_mut("file:///story.tw", kStory);
    ASSERT_EQ(r.passages.size(), 4u);
    ASSERT_EQ(r.token_groups.size(), 4u);
    ASSERT_EQ(r.diagnostic_groups.size(), 4u);
    EXPECT_TRUE(r.success);
    const std::optional<SemanticTokenModifier> none;

    const auto& start = r.passages[0];
    EXPECT_EQ(start.span, (ByteRange{0, 86}));
    EXPECT_EQ(start.links, (std::vector<Link>{{"Shop", "Go", {42, 54}, std::nullopt, tolm_core::ByteRange{48, 52}}}));
    EXPECT_EQ(start.var_ops, (std::vector<VarOp>{{"gold", {12, 18}, true, false},
                                                 {"gold", {32, 38}, false, false},
                                                 {"name", {59, 82}, false, false}}));
    EXPECT_EQ(start.blocks, (std::vector<Block>{MacroBlock{"script", " s.gold = 5 ", {9, 25}},
                                                TextBlock{"Hi ", {25, 28}},
                                                InsertBlock{" s.gold ", {28, 41}},
                                                TextBlock{" ", {41, 42}},
                                                TextBlock{"[[Go->Shop]]", {42, 54}},
                                                TextBlock{"\n", {54, 55}},
                                                InsertBlock{"- window.story.state.name ", {55, 85}},
                                                TextBlock{"\n", {85, 86}}}));
    EXPECT_EQ(r.token_groups[0].tokens,
              (std::vector<FormatToken>{{0, 2, T::PassageHeader, none},
                                        {3, 5, T::PassageName, none},
                                        {12, 6, T::Variable, SemanticTokenModifier::Definition},
                                        {32, 6, T::Variable, none},
                                        {59, 23, T::Variable, none},
                                        {9, 16, T::Macro, none},
                                        {28, 13, T::Macro, none},
                                        {55, 30, T::Macro, none},
                                        {42, 12, T::Link, none}}));
    // "name" is only read: a hint that shows the "s." form.
    EXPECT_EQ(r.diagnostic_groups[0].diagnostics,
              (std::vector<FormatDiagnostic>{{undefined("name"), "sm-undefined-var", 59, 82, 3}}));

    // A tagged passage: the Snowman definition, plain header tokens.
    const auto& shop = r.passages[1];
    EXPECT_TRUE(shop.is_special);
    EXPECT_EQ(r.token_groups[1].base_offset, 86u);
    EXPECT_EQ(r.token_groups[1].tokens,
              (std::vector<FormatToken>{{0, 2, T::PassageHeader, none},
                                        {3, 4, T::PassageName, none},
                                        {9, 6, T::Tag, SemanticTokenModifier::Async},
                                        {48, 4, T::Variable, none},
                                        {41, 17, T::Macro, none},
                                        {31, 9, T::Link, none}}));
    EXPECT_EQ(r.diagnostic_groups[1].base_offset, 86u);
    // "s.missing" stands in the prose: no variable.
    EXPECT_EQ(r.diagnostic_groups[1].diagnostics,
              (std::vector<FormatDiagnostic>{{undefined("ok"), "sm-undefined-var", 48, 52, 3}}));

    // CRLF lines; an unclosed tag swallows an unclosed link; one warning each.
    const auto& broken = r.passages[2];
    EXPECT_EQ(broken.blocks, (std::vector<Block>{TextBlock{"a ", {156, 158}}, ErrorBlock{"<% b [[c\r\n", {158, 168}}}));
    EXPECT_EQ(r.token_groups[2].tokens, (std::vector<FormatToken>{{0, 2, T::PassageHeader, none},
                                                                  {3, 6, T::PassageName, none},
                                                                  {13, 10, T::Keyword, none}}));
    EXPECT_EQ(r.diagnostic_groups[2].diagnostics,
              (std::vector<FormatDiagnostic>{
                  {"Unclosed template block `<%` — missing `%>`", "sm-unclosed-template", 13, 15, 1},
                  {"Unclosed link `[[` — missing `]]`", "sm-unclosed-link", 18, 20, 1}}));

    // A script passage stays raw.
    EXPECT_EQ(r.passages[3].blocks, (std::vector<Block>{TextBlock{"<% [[x\n", {17, 24}}}));
    EXPECT_EQ(r.token_groups[3].tokens,
              (std::vector<FormatToken>{{0, 2, T::SpecialPassageHeader, SemanticTokenModifier::Static},
                                        {3, 4, T::SpecialPassage, SemanticTokenModifier::Static},
                                        {9, 6, T::Tag, SemanticTokenModifier::Static}}));
    EXPECT_TRUE(r.diagnostic_groups[3].diagnostics.empty());
}

TEST(SnowmanParse, SyntaxScans) {
    struct Case {
        std::string body;
        std::vector<std::pair<std::string, std::size_t>> expected;  // code and start after "::A\n"
    };
    const std::vector<Case> cases = {
        {"a <% b", {{"sm-unclosed-template", 6}}},
        {"<% x <% y", {{"sm-unclosed-template", 4}}},  // one warning, at the first
        {"x <%", {{"sm-unclosed-template", 6}}},
        {"x <%=", {{"sm-unclosed-template", 6}}},
        {"<%> no close", {{"sm-unclosed-template", 4}}},
        {"[[a <%= b %>", {{"sm-unclosed-link", 4}}},
        // The link scan ignores template tags.
        {"<%= '[[' %>", {{"sm-unclosed-link", 9}}},
        {"<%= '%>' [[ok]]", {}},
        // A "[[" that opens no link is unclosed when the next "[[" comes
        // before any "]]"; one whose markup is only no link is not.
        {"[[You too.->First\n[[Fine->Second]]", {{"sm-unclosed-link", 4}}},
        {"[[Chapter-One]] [[x", {{"sm-unclosed-link", 20}}},
        {"<!-- [[x --> [[y]]", {}},
        {"", {}},
    };
    SnowmanPlugin plugin;
    for (const Case& c : cases) {
        const auto r = plugin.parse_mut("", "::A\n" + c.body);
        ASSERT_EQ(r.diagnostic_groups.size(), 1u);
        std::vector<std::pair<std::string, std::size_t>> got;
        for (const auto& d : r.diagnostic_groups[0].diagnostics) {
            EXPECT_EQ(d.end, d.start + 2);
            got.emplace_back(d.code, d.start);
        }
        EXPECT_EQ(got, c.expected) << c.body;
    }
}

// Link tokens mark what Snowman reads as links, and the passage's links are
// the same.
TEST(SnowmanParse, LinkTokensFollowTheLinks) {
    SnowmanPlugin plugin;
    const auto r = plugin.parse_mut("", "::A\n<!-- [[A]] --> [[B]] [[C-D]] [[Go-><%= s.x %>]]\n");
    ASSERT_EQ(r.passages.size(), 1u);
    std::vector<std::pair<std::size_t, std::size_t>> links;
    for (const auto& t : r.token_groups[0].tokens) {
        if (t.token_type == T::Link) links.emplace_back(t.start, t.length);
    }
    EXPECT_EQ(links, (std::vector<std::pair<std::size_t, std::size_t>>{{19, 5}, {33, 18}}));
    ASSERT_EQ(r.passages[0].links.size(), 2u);
    EXPECT_EQ(r.passages[0].links[0].target, "<%= s.x %>");
    EXPECT_EQ(r.passages[0].links[1].target, "B");
}

// Snowman's link pattern takes "::" in a name.
TEST(SnowmanParse, NamesHoldingDoubleColonsAreLinks) {
    EXPECT_EQ(SnowmanPlugin::extract_links("[[a::b]] [[Go->c::d]]", 0),
              (std::vector<Link>{{"c::d", "Go", {9, 21}, std::nullopt, ByteRange{15, 19}},
                                 {"a::b", std::nullopt, {0, 8}, std::nullopt, ByteRange{2, 6}}}));
}

// Snowman writes a target into the double-quoted data-passage attribute of
// the link as it stands and unescapes what the browser reads back: a double
// quote ends the target, a character reference is the character it names.
TEST(SnowmanParse, LinksGoWhereTheirAttributeReadsBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"[[Fish &amp; Chips]]", "Fish & Chips"},
        {"[[Go->Fish &amp;amp; Chips]]", "Fish & Chips"},
        {"[[Caf&eacute;]]", "Caf\u00e9"},
        {"[[Say \"hi\"]]", "Say "},
        {"[[Bob's & Co]]", "Bob's & Co"},
        {"[[R&D]]", "R&D"},
        {"[[ Harbour ]]", " Harbour "},
    };
    for (const auto& [markup, target] : cases) {
        const auto links = SnowmanPlugin::extract_links(markup, 0);
        ASSERT_EQ(links.size(), 1u) << markup;
        EXPECT_EQ(std::string(links[0].target.view()), target) << markup;
    }
}

TEST(SnowmanParse, UndefinedVariablesPerFile) {
    SnowmanPlugin plugin;
    // Written in one passage with the long form, read in another with "s.".
    auto r = plugin.parse_mut("", "::A\n<% window.story.state.x = 1 %>\n::B\n<%= s.x %>\n");
    for (const auto& g : r.diagnostic_groups) EXPECT_TRUE(g.diagnostics.empty());
    // The same read in a file that does not write it.
    r = plugin.parse_mut("", "::B\n<%= s.x %>\n");
    ASSERT_EQ(r.diagnostic_groups[0].diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostic_groups[0].diagnostics[0].start, 8u);
    // Two passages of one name keep their hints apart, each against its own header.
    r = plugin.parse_mut("", "::D\n<%s.a;s.a%>\n::D\n  <%s.b%>\n");
    ASSERT_EQ(r.diagnostic_groups.size(), 2u);
    EXPECT_EQ(r.diagnostic_groups[0].diagnostics,
              (std::vector<FormatDiagnostic>{{undefined("a"), "sm-undefined-var", 6, 9, 3},
                                             {undefined("a"), "sm-undefined-var", 10, 13, 3}}));
    EXPECT_EQ(r.diagnostic_groups[1].base_offset, 16u);
    EXPECT_EQ(r.diagnostic_groups[1].diagnostics,
              (std::vector<FormatDiagnostic>{{undefined("b"), "sm-undefined-var", 8, 11, 3}}));
    // A passage named Script is a story passage; one tagged script is raw.
    r = plugin.parse_mut("", "::Script\n<% s.q = 1 %> [[Go]]\n::Lib [script]\ns.r\n");
    EXPECT_TRUE(r.passages[0].is_special);
    EXPECT_EQ(r.passages[0].links.size(), 1u);
    EXPECT_EQ(r.passages[0].var_ops.size(), 1u);
    EXPECT_TRUE(r.passages[1].var_ops.empty());
    EXPECT_TRUE(r.diagnostic_groups[1].diagnostics.empty());
    // The story JavaScript sets the starting state, through an alias too;
    // its comments and strings set nothing, nor does the prose of a story
    // passage.
    r = plugin.parse_mut("", "::UserScript [script]\nvar s = window.story.state;\ns.chest = ['a shield'];\n"
                             "window.story.state.gold = 5; // s.hp = 10\nalert('s.hp = 10');\n"
                             "::Start\n<%= s.chest.join(' and ') %> <%= s.gold %> <%= s.hp %>\n"
                             "::Other\ns.hp = 10\n");
    ASSERT_EQ(r.diagnostic_groups.size(), 3u);
    EXPECT_EQ(r.diagnostic_groups[1].diagnostics,
              (std::vector<FormatDiagnostic>{{undefined("hp"), "sm-undefined-var", 55, 59, 3}}));
}

TEST(SnowmanParse, InvalidUtf8) {
    SnowmanPlugin plugin;
    const std::string text = "::A\n\xff<%\xc3 s.\xe9 = 1 %>[[\xfe]]\xe2\x82\n::B\xff\n<%";
    const auto r = plugin.parse_mut("", text);
    ASSERT_EQ(r.passages.size(), 2u);
    for (std::size_t i = 0; i < r.passages.size(); ++i) {
        for (const auto& t : r.token_groups[i].tokens) EXPECT_LE(r.passages[i].span.start + t.start + t.length, text.size());
    }
    EXPECT_EQ(r.diagnostic_groups[1].diagnostics.size(), 1u);
}

TEST(SnowmanParsePassage, OffsetsFromTheBody) {
    SnowmanPlugin plugin;
    const auto p = plugin.parse_passage_mut("P", {}, "<%= s.x %> [[Q]]", "").value();
    EXPECT_EQ(p.span, (ByteRange{0, 16}));
    EXPECT_EQ(p.var_ops, (std::vector<VarOp>{{"x", {4, 7}, false, false}}));
    EXPECT_EQ(p.links, (std::vector<Link>{{"Q", std::nullopt, {11, 16}, std::nullopt, tolm_core::ByteRange{13, 14}}}));
    EXPECT_EQ(p.blocks.size(), 3u);
    const auto raw = plugin.parse_passage_mut("P", {"style"}, "<%= s.x %>", "").value();
    EXPECT_EQ(raw.blocks, (std::vector<Block>{TextBlock{"<%= s.x %>", {0, 10}}}));
    EXPECT_TRUE(raw.var_ops.empty());
}

}  // namespace
}  // namespace tolm_formats::snowman
