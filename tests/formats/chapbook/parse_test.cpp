// ChapbookPlugin::parse_mut over whole files and parse_passage_mut.
#include <gtest/gtest.h>

#include "formats/chapbook/chapbook_plugin.hpp"

namespace tolm_formats::chapbook {
namespace {

using plugin::FormatDiagnostic;
using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;
using T = plugin::SemanticTokenType;
using tolm_core::ByteRange;
using tolm_core::passage::Block;
using tolm_core::passage::ErrorBlock;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::Link;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;
using tolm_core::passage::VarOp;

// Every offset in the Story test is a byte position in this text, so changing one character moves
// all that follow. The passages start at 0, 135, 167 and 216; a carriage return counts as one
// byte.
const std::string kStory =
    ":: Start\n"
    "[modify]\ngold: 5\n[/modify]\nYou have {{ state.gold }} coins. [[Shop->Market]]\n"
    "[javascript]state.seen = state.seen[/javascript]\n"
    ":: Market [header]\n"
    "]] [[Start]]\n"
    ":: Broken\r\n"
    "[javascript]\r\nlet a = [[1]];\r\n[[open\r\n"
    ":: Code [script]\n"
    "{{ [[x\n";

TEST(ChapbookParse, Story) {
    ChapbookPlugin plugin;
    const plugin::ParseResult r = plugin.parse_mut("file:///story.tw", kStory);
    ASSERT_EQ(r.passages.size(), 4u);
    ASSERT_EQ(r.token_groups.size(), 4u);
    ASSERT_EQ(r.diagnostic_groups.size(), 4u);  // every passage has a group
    // Success stays true although two of the passages have diagnostics: broken markup is reported,
    // but it does not make the parse fail.
    EXPECT_TRUE(r.success);
    const std::optional<SemanticTokenModifier> none;
    const auto def = SemanticTokenModifier::Definition;

    // A story passage with every kind of segment.
    const auto& start = r.passages[0];
    EXPECT_EQ(start.name, "Start");
    EXPECT_EQ(start.span, (ByteRange{0, 135}));
    // The Twine start passage, with the plain header tokens of a story passage.
    EXPECT_TRUE(start.is_special);
    // The first range is the whole markup and the last one the target alone: the link starts at
    // 69, "[[Shop->" takes 8 bytes, so "Market" is 77 to 83.
    EXPECT_EQ(start.links, (std::vector<Link>{{"Market", "Shop", {69, 85}, std::nullopt, ByteRange{77, 83}}}));
    // The first flag marks a write. In "state.seen = state.seen" the left name at 98 is written
    // and the right one at 111 is read. A key of a modify block is a write as well; its name gets
    // the prefix "modify.", but its range covers just "gold", 18 to 22.
    EXPECT_EQ(start.var_ops, (std::vector<VarOp>{{"modify.gold", {18, 22}, true, false},
                                                 {"state.gold", {48, 58}, false, false},
                                                 {"state.seen", {98, 108}, true, false},
                                                 {"state.seen", {111, 121}, false, false}}));
    // Link markup stays inside the text block. The line break at 134, behind the closing
    // javascript tag, makes no block because it is only white space.
    EXPECT_EQ(start.blocks, (std::vector<Block>{MacroBlock{"modify", "\ngold: 5\n", {9, 35}},
                                                TextBlock{"\nYou have ", {35, 45}},
                                                InsertBlock{" state.gold ", {45, 61}},
                                                TextBlock{" coins. [[Shop->Market]]\n", {61, 86}},
                                                MacroBlock{"javascript", "state.seen = state.seen", {86, 134}}}));
    EXPECT_EQ(r.token_groups[0].base_offset, 0u);
    // Tokens are not sorted by position: the header comes first, then the link, then the body's
    // segments, and in the javascript block the variables precede the keyword. A keyword token
    // covers the opening tag alone, as 9 with length 8 for "[modify]". The write of state.seen
    // carries the Definition modifier, the read none.
    EXPECT_EQ(r.token_groups[0].tokens, (std::vector<FormatToken>{{0, 2, T::PassageHeader, none},
                                                                  {3, 5, T::PassageName, none},
                                                                  {69, 16, T::Link, none},
                                                                  {9, 8, T::Keyword, none},
                                                                  {45, 16, T::Variable, none},
                                                                  {98, 10, T::Variable, def},
                                                                  {111, 10, T::Variable, none},
                                                                  {86, 12, T::Keyword, none}}));
    EXPECT_TRUE(r.diagnostic_groups[0].diagnostics.empty());

    // A passage tagged header: the Chapbook definition, plain header tokens,
    // an async tag token; a stray "]]" is reported.
    const auto& market = r.passages[1];
    EXPECT_TRUE(market.is_special);
    ASSERT_TRUE(market.special_def.has_value());
    // The definition takes the passage's own name, not that of the tag which matched.
    EXPECT_EQ(market.special_def->name, "Market");
    EXPECT_EQ(market.links, (std::vector<Link>{{"Start", std::nullopt, {157, 166}, std::nullopt, ByteRange{159, 164}}}));
    // Tokens and diagnostics count from the passage start, while links, variables and blocks of a
    // story passage count from the file start. The link at 157 is therefore the token at 157 - 135
    // = 22.
    EXPECT_EQ(r.token_groups[1].base_offset, 135u);
    EXPECT_EQ(r.token_groups[1].tokens,
              (std::vector<FormatToken>{{0, 2, T::PassageHeader, none},
                                        {3, 6, T::PassageName, none},
                                        {11, 6, T::Tag, SemanticTokenModifier::Async},
                                        {22, 9, T::Link, none}}));
    EXPECT_EQ(r.diagnostic_groups[1].base_offset, 135u);
    EXPECT_EQ(r.diagnostic_groups[1].diagnostics,
              (std::vector<FormatDiagnostic>{
                  {"Unexpected link closing `]]` without matching `[[`", "cb-broken-link", 19, 21, 1}}));

    // CRLF lines, an unclosed block and an unclosed link.
    const auto& broken = r.passages[2];
    EXPECT_EQ(broken.span, (ByteRange{167, 216}));
    // An unclosed block takes everything up to the end of its own passage, line breaks included,
    // and stops before the next header at 216.
    EXPECT_EQ(broken.blocks,
              (std::vector<Block>{ErrorBlock{"[javascript]\r\nlet a = [[1]];\r\n[[open\r\n", {178, 216}}}));
    EXPECT_TRUE(broken.var_ops.empty());
    // Link markup is read inside the unclosed block too, so the array "[[1]]" comes out as a link
    // to "1".
    EXPECT_EQ(broken.links, (std::vector<Link>{{"1", std::nullopt, {200, 205}, std::nullopt, ByteRange{202, 203}}}));
    // The ranges cover the opener alone, not the text it swallowed: "[javascript]" is at 178 in
    // the file, so 178 - 167 = 11, and 12 bytes later is 23.
    EXPECT_EQ(r.diagnostic_groups[2].diagnostics,
              (std::vector<FormatDiagnostic>{
                  {"Unclosed [javascript] block — missing [/javascript]", "cb-unclosed-javascript", 11, 23, 1},
                  {"Unclosed link `[[` — missing `]]`", "cb-broken-link", 41, 43, 1}}));

    // A script passage stays raw: one text block relative to its header line.
    const auto& code = r.passages[3];
    // In the file the body is at 233 to 240. The header line takes 17 bytes, which gives 17 to 24
    // here, unlike the file offsets in the other passages' blocks.
    EXPECT_EQ(code.blocks, (std::vector<Block>{TextBlock{"{{ [[x\n", {17, 24}}}));
    EXPECT_TRUE(code.links.empty());
    // A script passage gets the special token types, all with the Static modifier, whereas a
    // passage tagged header keeps the plain ones.
    EXPECT_EQ(r.token_groups[3].tokens,
              (std::vector<FormatToken>{{0, 2, T::SpecialPassageHeader, SemanticTokenModifier::Static},
                                        {3, 4, T::SpecialPassage, SemanticTokenModifier::Static},
                                        {9, 6, T::Tag, SemanticTokenModifier::Static}}));
    EXPECT_TRUE(r.diagnostic_groups[3].diagnostics.empty());
}

TEST(ChapbookParse, LinkBracketBalance) {
    struct Case {
        std::string body;
        std::vector<FormatDiagnostic> expected;  // ranges relative to the "::A\n" header
    };
    const std::string unexpected = "Unexpected link closing `]]` without matching `[[`";
    const std::string unclosed = "Unclosed link `[[` — missing `]]`";
    // The header takes 4 bytes, so a body offset of 0 is reported as 4. A closer pairs with the
    // nearest open "[[" before it: in "[[[[a]]" the inner one is used up and the one at 4 stays
    // open. Diagnostics of unclosed blocks and inserts come first, then unexpected closers, then
    // unclosed links. That is why the closer at 22 is listed before the opener at 4 in the case
    // with "Go on".
    const std::vector<Case> cases = {
        {"]] [[", {{unexpected, "cb-broken-link", 4, 6, 1}, {unclosed, "cb-broken-link", 7, 9, 1}}},
        {"[[[[a]]", {{unclosed, "cb-broken-link", 4, 6, 1}}},
        {"[[a]]]]", {{unexpected, "cb-broken-link", 9, 11, 1}}},
        // Brackets inside a javascript block count too.
        {"[javascript]x = [[1, 2]][/javascript]", {}},
        {"[javascript]x = [[1][/javascript]", {{unclosed, "cb-broken-link", 20, 22, 1}}},
        {"{{ x", {{"Unclosed {{ insert — missing }}", "cb-unclosed-insert", 4, 6, 1}}},
        {"a [modify]\n[[b", {{"Unclosed [modify] block — missing [/modify]", "cb-unclosed-modify", 6, 14, 1},
                            {unclosed, "cb-broken-link", 15, 17, 1}}},
        // A line break ends link markup, except in a javascript block; HTML
        // comments are not read.
        {"[[Go on|First\nmore]] [[x]]",
         {{unexpected, "cb-broken-link", 22, 24, 1}, {unclosed, "cb-broken-link", 4, 6, 1}}},
        {"[[Go on|First\r\n[[Fine->Second]]", {{unclosed, "cb-broken-link", 4, 6, 1}}},
        {"[javascript]\nx = [[1,\n2]];\n[/javascript]", {}},
        {"<!-- [[old ]] -->\n[[A]]", {}},
        {"", {}},
    };
    ChapbookPlugin plugin;
    for (const Case& c : cases) {
        // One plugin serves all cases in turn, so nothing from an earlier parse may leak into the
        // next.
        const auto r = plugin.parse_mut("", "::A\n" + c.body);
        ASSERT_EQ(r.diagnostic_groups.size(), 1u) << c.body;
        EXPECT_EQ(r.diagnostic_groups[0].diagnostics, c.expected) << c.body;
    }
}

TEST(ChapbookParse, SpecialNamesAndEmptyBodies) {
    ChapbookPlugin plugin;
    // The first header line takes 16 bytes, so the insert is at 16 to 21; the line break at 21
    // makes no block, and the next header starts at 22.
    const auto r = plugin.parse_mut("", "::PassageHeader\n{{x}}\n::Empty");
    ASSERT_EQ(r.passages.size(), 2u);
    // A Chapbook special passage is parsed as a story passage with plain tokens.
    EXPECT_TRUE(r.passages[0].is_special);
    EXPECT_EQ(r.token_groups[0].tokens[0].token_type, T::PassageHeader);
    EXPECT_EQ(r.passages[0].blocks, (std::vector<Block>{InsertBlock{"x", {16, 21}}}));
    // A last header without a line break: an empty passage to the text end.
    EXPECT_EQ(r.passages[1].span, (ByteRange{22, 29}));
    EXPECT_TRUE(r.passages[1].blocks.empty());
    // The two tokens are the "::" mark and the name; there are no tags and there is no body to add
    // more.
    EXPECT_EQ(r.token_groups[1].tokens.size(), 2u);
    EXPECT_TRUE(r.diagnostic_groups[1].diagnostics.empty());
}

TEST(ChapbookParse, InvalidUtf8AndStrayOpeners) {
    ChapbookPlugin plugin;
    // The stray bytes are placed where a scanner might split or step over them: at the start of
    // the body, right behind "{{", within a variable name and as a link target.
    const std::string text = "::A\n\xff\xfe{{\xc3[javascript]state.\xe9x = 1 [[\xff]]\n::B\n[[";
    const auto r = plugin.parse_mut("", text);
    ASSERT_EQ(r.passages.size(), 2u);
    for (const auto& p : r.passages) {
        // Which blocks such text gives is left open; the check is that no span reaches beyond the
        // text.
        for (const auto& b : p.blocks) EXPECT_LE(tolm_core::passage::block_span(b).end, text.size());
    }
    // The open link in the second passage is still reported, so the bad bytes before it do not
    // upset the parsing that follows.
    EXPECT_EQ(r.diagnostic_groups[1].diagnostics.size(), 1u);
}

TEST(ChapbookParsePassage, OffsetsFromTheBody) {
    ChapbookPlugin plugin;
    // Only the body is passed in, without a header line, so offsets start at 0 with its first
    // byte: the insert opens at 8 and the variable name stands at 11.
    const auto p = plugin.parse_passage_mut("Shop", {"footer"}, "[[Buy]] {{ state.cash }}", "").value();
    EXPECT_EQ(p.span, (ByteRange{0, 24}));
    EXPECT_TRUE(p.is_special);
    EXPECT_EQ(p.links, (std::vector<Link>{{"Buy", std::nullopt, {0, 7}, std::nullopt, ByteRange{2, 5}}}));
    EXPECT_EQ(p.var_ops, (std::vector<VarOp>{{"state.cash", {11, 21}, false, false}}));
    // The link text and the insert; the lone space between them belongs to the text block, so it
    // adds none.
    EXPECT_EQ(p.blocks.size(), 2u);

    const auto script = plugin.parse_passage_mut("S", {"stylesheet"}, "{{ [[a]]", "").value();
    // With no header line the raw block starts at 0, not at the length of a header as it does when
    // a whole file is parsed.
    EXPECT_EQ(script.blocks, (std::vector<Block>{TextBlock{"{{ [[a]]", {0, 8}}}));
    EXPECT_TRUE(script.links.empty());
}

}  // namespace
}  // namespace tolm_formats::chapbook
