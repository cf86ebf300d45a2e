// HarlowePlugin::parse_mut over whole files: splitting, the per-passage
// pipeline, tokens and diagnostic groups.
#include <gtest/gtest.h>

#include <variant>

#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/lexer.hpp"

namespace tolm_formats::harlowe {
namespace {

using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;
using tolm_core::ByteRange;
using tolm_core::passage::Block;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;

// Keeps the order of the result, so one comparison checks the count, the order and the spelling of
// the passages.
std::vector<std::string> names(const plugin::ParseResult& r) {
    std::vector<std::string> out;
    for (const auto& p : r.passages) out.push_back(p.name);
    return out;
}

TEST(HarloweLexer, LinesAndHeaders) {
    const std::vector<LexedToken> expected = {
        {TweeToken::Header, 0, 4}, {TweeToken::Newline, 4, 5}, {TweeToken::Newline, 5, 6},
        {TweeToken::Text, 6, 10},  {TweeToken::Newline, 10, 11}, {TweeToken::Header, 11, 13},
    };
    // The "\r" at byte 3 belongs to the header token, which ends at 4, and only "\n" is a newline
    // token. One leading blank makes " ::B" text, while a bare "::" is still a header here;
    // dropping nameless ones is left to the parser.
    EXPECT_EQ(lex_twee("::A\r\n\n ::B\n::"), expected);
}

TEST(HarloweParse, SplitsAtEveryHeaderLine) {
    HarlowePlugin plugin;
    const std::string text = "intro\n::A\na\n::\nlost\n  ::B\n:: [t]\nlost too\n::C [x]\nc\n::Last";
    const auto r = plugin.parse_mut("file:///s.tw", text);
    // The bare "::" and ":: [t]" have no name: each ends the passage before it but starts none, so
    // the lines after them belong to no passage. The indented "::B" is no header and is lost with
    // them.
    EXPECT_EQ(names(r), (std::vector<std::string>{"A", "C", "Last"}));
    EXPECT_EQ(r.passages[0].span, (ByteRange{6, 12}));  // ends at the bare "::"
    EXPECT_EQ(r.passages[2].span, (ByteRange{text.size() - 6, text.size()}));
    EXPECT_TRUE(r.passages[2].blocks.empty());
    // Token and diagnostic groups run parallel to the passages, one for each even when it is
    // empty; the nameless headers add none.
    EXPECT_EQ(r.token_groups.size(), 3u);
    EXPECT_EQ(r.diagnostic_groups.size(), 3u);
    EXPECT_TRUE(r.success);

    const auto none = plugin.parse_mut("file:///n.tw", "no passages here\n");
    EXPECT_TRUE(none.passages.empty());
    EXPECT_TRUE(none.success);
}

TEST(HarloweParse, CrLfMatchesLf) {
    HarlowePlugin plugin;
    const auto lf = plugin.parse_mut("", "::A [t u]\n[[B]]\n::B\nx\n");
    const auto crlf = plugin.parse_mut("", "::A [t u]\r\n[[B]]\r\n::B\r\nx\r\n");
    ASSERT_EQ(names(lf), names(crlf));
    for (std::size_t i = 0; i < lf.passages.size(); ++i) {
        EXPECT_EQ(lf.passages[i].tags, crlf.passages[i].tags);
        const auto& a = lf.token_groups[i].tokens;
        const auto& b = crlf.token_groups[i].tokens;
        // The first passage has a marker, a name and two tags, so four header tokens; the second
        // has no tags, so two. Only these can be compared, because each "\r" moves the body tokens
        // one byte further from the header.
        const std::size_t header_count = i == 0 ? 4 : 2;
        ASSERT_GE(b.size(), header_count);
        EXPECT_EQ(std::vector<FormatToken>(a.begin(), a.begin() + header_count),
                  std::vector<FormatToken>(b.begin(), b.begin() + header_count));
    }
    // Positions are those of the real bytes.
    ASSERT_EQ(crlf.passages[0].links.size(), 1u);
    // The header line takes 9 bytes plus "\r\n", so the link starts at 11; with "\n" alone it
    // would start at 10.
    EXPECT_EQ(crlf.passages[0].links[0].span, (ByteRange{11, 16}));
}

TEST(HarloweParse, StoryPassageRecordsAndTokens) {
    HarlowePlugin plugin;
    const std::string text = ":: Hall [dark  cold]\n(set: $x to 1)[[Go->Next]] [h]<n|\n";
    const auto r = plugin.parse_mut("", text);
    ASSERT_EQ(r.passages.size(), 1u);
    const auto& p = r.passages[0];
    EXPECT_EQ(p.tags, (std::vector<std::string>{"dark", "cold"}));
    EXPECT_EQ(p.span, (ByteRange{0, text.size()}));
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].span, (ByteRange{35, 47}));
    ASSERT_EQ(p.var_ops.size(), 1u);
    EXPECT_TRUE(p.var_ops[0].is_write);
    // Blocks may overlap: the hook gives one insert for `[h]` and another for the hook with its
    // nametag, both from byte 48. The link stays inside the text block, and the final newline at
    // 54 gets no block.
    const std::vector<Block> blocks = {
        MacroBlock{"set", " $x to 1", {21, 35}},
        TextBlock{"[[Go->Next]] ", {35, 48}},
        InsertBlock{"h", {48, 51}},
        InsertBlock{"[h]<n|", {48, 54}},
    };
    EXPECT_EQ(p.blocks, blocks);

    // The order matters as well as the content: header tokens, macro, variable, hooks, then links,
    // although the link at 35 stands before the hook at 48.
    const std::vector<FormatToken> tokens = {
        {0, 2, SemanticTokenType::PassageHeader, std::nullopt},
        {3, 4, SemanticTokenType::PassageName, std::nullopt},
        {9, 4, SemanticTokenType::Tag, std::nullopt},
        {15, 4, SemanticTokenType::Tag, std::nullopt},  // where it is written, after two blanks
        {21, 14, SemanticTokenType::Macro, std::nullopt},
        {27, 2, SemanticTokenType::Variable, SemanticTokenModifier::Definition},
        {48, 3, SemanticTokenType::Keyword, std::nullopt},
        {48, 6, SemanticTokenType::Keyword, std::nullopt},
        {35, 12, SemanticTokenType::Link, std::nullopt},  // links last: over a hook, the link shows
    };
    EXPECT_EQ(r.token_groups[0].tokens, tokens);
    ASSERT_EQ(r.diagnostic_groups[0].diagnostics.size(), 1u);
    const auto& d = r.diagnostic_groups[0].diagnostics[0];
    // `<n|` names a hook that no `|n>` or `?n` mentions, which gives a hint over the hook and its
    // nametag together.
    EXPECT_EQ(d.code, "hl-mismatched-changer");
    EXPECT_EQ(d.start, 48u);
    EXPECT_EQ(d.end, 54u);
    EXPECT_TRUE(r.success);  // hints and warnings only
}

TEST(HarloweParse, RangesAreRelativeToTheHeaderLine) {
    HarlowePlugin plugin;
    const auto r = plugin.parse_mut("", "::Z\nz\n:: A\n(a:\n");
    ASSERT_EQ(r.passages.size(), 2u);
    // "::Z\nz\n" fills bytes 0 to 5, so the second header starts at 6. Its own line takes 5 bytes,
    // which puts "(" at 5 within the group and at 11 in the file; a consumer has to add
    // base_offset to get the file position.
    EXPECT_EQ(r.diagnostic_groups[1].base_offset, 6u);
    ASSERT_EQ(r.diagnostic_groups[1].diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostic_groups[1].diagnostics[0].start, 5u);
    EXPECT_EQ(r.diagnostic_groups[1].diagnostics[0].end, 6u);
    EXPECT_EQ(r.token_groups[1].base_offset, 6u);
    EXPECT_EQ(r.token_groups[1].tokens[1].start, 3u);
}

TEST(HarloweParse, SpecialPassages) {
    HarlowePlugin plugin;
    const std::string text =
        "::PassageHeader\n(set: $h to 1)\n"
        "::Boot [startup]\n(set: $b to 1)\n"
        "::Code [script]\n(set: $y to 2 [[A\n"
        "::StoryData\n{\"ifid\": \"X\"}\n";
    const auto r = plugin.parse_mut("", text);
    ASSERT_EQ(r.passages.size(), 4u);

    const auto& header = r.token_groups[0].tokens;
    EXPECT_EQ(header[0].token_type, SemanticTokenType::SpecialPassageHeader);
    EXPECT_EQ(header[1].token_type, SemanticTokenType::SpecialPassage);
    // A passage that is special by its name gets its own token types and no modifier; one matched
    // by a tag carries the modifier on the tag token, as the next case checks.
    EXPECT_EQ(header[1].modifier, std::nullopt);
    EXPECT_TRUE(r.passages[0].is_special);

    EXPECT_EQ(r.token_groups[1].tokens[2].token_type, SemanticTokenType::Tag);
    EXPECT_EQ(r.token_groups[1].tokens[2].modifier, SemanticTokenModifier::Async);

    const auto& code = r.passages[2];
    EXPECT_TRUE(code.links.empty());
    EXPECT_TRUE(code.var_ops.empty());
    ASSERT_EQ(code.blocks.size(), 1u);
    // The script body stays one text block, newline included: the header line takes 16 bytes and
    // the body 18, hence 16 to 34. The unclosed "(" and "[[" therefore give no links, variables,
    // body tokens or diagnostics.
    EXPECT_EQ(code.blocks[0], Block(TextBlock{"(set: $y to 2 [[A\n", {16, 34}}));
    const auto& code_tokens = r.token_groups[2].tokens;
    ASSERT_EQ(code_tokens.size(), 3u);
    EXPECT_EQ(code_tokens[0].token_type, SemanticTokenType::SpecialPassageHeader);
    EXPECT_EQ(code_tokens[2].modifier, SemanticTokenModifier::Static);
    EXPECT_TRUE(r.diagnostic_groups[2].diagnostics.empty());

    // StoryData's JSON is scanned like any story passage.
    const auto& data = r.passages[3];
    ASSERT_EQ(data.blocks.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<InsertBlock>(data.blocks[0]));
}

TEST(HarloweParse, SinglePassageIsRelativeToItsBody) {
    HarlowePlugin plugin;
    // No header line is passed in, so offsets count from the first body byte: the `set` call takes
    // 14 bytes and the link follows at 14.
    const auto p = plugin.parse_passage_mut("A", {}, "(set: $x to 1)[[B]]", "").value();
    EXPECT_EQ(p.span, (ByteRange{0, 19}));
    EXPECT_EQ(p.links[0].span, (ByteRange{14, 19}));
    EXPECT_EQ(p.var_ops[0].span, (ByteRange{6, 8}));
    // The tags come from the caller, and "stylesheet" alone is enough to keep the body as raw
    // text.
    const auto s = plugin.parse_passage_mut("S", {"stylesheet"}, "a{}", "").value();
    EXPECT_EQ(s.blocks, (std::vector<Block>{TextBlock{"a{}", {0, 3}}}));
}

TEST(HarloweParse, InvalidUtf8AndNoBreakSpaces) {
    HarlowePlugin plugin;
    // Stray bytes stand before the macro, inside its arguments and inside a link. The no-break
    // space after "set:" takes two bytes and must separate like a blank, or the assignment to $x
    // would not be seen as a write.
    const std::string text = "::A\n\xFF(set:\xC2\xA0$x to \xC3 1)[[\xFE]] [[ok]]\n::\xC3\xA9t\xC3\xA9\n";
    const auto r = plugin.parse_mut("", text);
    ASSERT_EQ(r.passages.size(), 2u);
    EXPECT_EQ(r.passages[1].name, "\xC3\xA9t\xC3\xA9");
    ASSERT_FALSE(r.passages[0].var_ops.empty());
    EXPECT_TRUE(r.passages[0].var_ops[0].is_write);
    for (const auto& g : r.token_groups) {
        // Token starts are relative to their group, so the base is added before comparing with the
        // file size. This checks that no token runs past the end, not that it falls on character
        // boundaries.
        for (const auto& t : g.tokens) EXPECT_LE(g.base_offset + t.start + t.length, text.size());
    }
}

}  // namespace
}  // namespace tolm_formats::harlowe
