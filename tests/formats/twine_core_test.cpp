/*
 * Pins down how the Twine core plugin cuts Twee text into passages, links and semantic tokens. The
 * tests work from the inside out: link extraction on bare strings, header line detection, then
 * whole files and a single passage through a fresh plugin. Positions are byte offsets, not
 * character counts. Passages and links of a whole-file parse carry offsets into the file, while
 * tokens count from their group's base offset, so the two can be compared only after adding that
 * base.
 */
#include "formats/twine_core.hpp"

#include <gtest/gtest.h>

namespace tolm_formats::twine_core {
namespace {

using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;
using tolm_core::ByteRange;
using tolm_core::passage::Link;
using T = SemanticTokenType;

// The first range covers the whole markup with its brackets, the second only the target: 0 to 12
// and 6 to 10 in [[Go->Next]].
Link link(std::string target, std::optional<std::string> text, ByteRange span, ByteRange target_span) {
    return Link{std::move(target), std::move(text), span, std::nullopt, target_span};
}

// Links come out grouped by form, not in text order: right arrows first, then pipes, then the
// rest. That is why the row with C, B and A expects A, at byte 14, ahead of C at byte 0.
TEST(TwineCoreLinks, ThreePasses) {
    struct Case {
        std::string text;
        std::vector<Link> links;
    };
    // The first right arrow splits the markup, so a->b->c leads to "b->c", and a pipe outranks a
    // left arrow. Markup with both a pipe and a right arrow yields two links over the same span. A
    // link closes at the first double bracket, which leaves "[[b" as a target. Blanks stay in the
    // target text but not in its range: " x " is reported at 16 to 17. Empty targets and a lone
    // closing bracket inside give no link.
    const std::vector<Case> cases = {
        {"[[Go->Next]]", {link("Next", "Go", {0, 12}, {6, 10})}},
        {"[[Go|Next]]", {link("Next", "Go", {0, 11}, {5, 9})}},
        {"[[Next]]", {link("Next", std::nullopt, {0, 8}, {2, 6})}},
        {"[[a->b->c]]", {link("b->c", "a", {0, 11}, {5, 9})}},
        {"[[Chapter-1]]", {link("Chapter-1", std::nullopt, {0, 13}, {2, 11})}},
        {"[[Next<-Go]]", {link("Next", "Go", {0, 12}, {2, 6})}},
        {"[[a<-b|c]]", {link("c", "a<-b", {0, 10}, {7, 8})}},
        {"[[Go->]]", {}},
        {"[[a|b->c]]", {link("c", "a|b", {0, 10}, {7, 8}), link("b->c", "a", {0, 10}, {4, 8})}},
        {"[[a->[[b]]]]", {link("[[b", "a", {0, 10}, {5, 8})}},
        {"[[C]] [[B|b]] [[A->a]]",
         {link("a", "A", {14, 22}, {19, 20}), link("b", "B", {6, 13}, {10, 11}), link("C", std::nullopt, {0, 5}, {2, 3})}},
        {"[[]] [[a]b]] [[ x ]]", {link(" x ", std::nullopt, {13, 20}, {16, 17})}},
        {"[[Caf\xC3\xA9]] [[bad\xFF]]",
         {link("Caf\xC3\xA9", std::nullopt, {0, 9}, {2, 7}), link("bad\xFF", std::nullopt, {10, 18}, {12, 16})}},
        // A line break ends link markup: the first line is text, the next
        // line's link one of its own.
        {"[[Go on|First\n[[Fine->Second]]", {link("Second", "Fine", {14, 30}, {22, 28})}},
        {"[[You too.->First\r\n[[Next]] [[A\nB]]", {link("Next", std::nullopt, {19, 27}, {21, 25})}},
    };
    for (const Case& c : cases) EXPECT_EQ(TwineCorePlugin::extract_links(c.text, 0), c.links) << c.text;
    // The second argument is added to both ranges: the link at bytes 2 to 7 is reported at 102 to
    // 107.
    EXPECT_EQ(TwineCorePlugin::extract_links("x [[A]]", 100), (std::vector{link("A", std::nullopt, {102, 107}, {104, 105})}));
}

// The text is one line of 300000 bytes, so a search that began again from the top for each link
// would show as a very long run.
TEST(TwineCoreLinks, ManyLinksStayFast) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "[[a->b]] [[c]] ";
    EXPECT_EQ(TwineCorePlugin::extract_links(text, 0).size(), 40000u);
}

TEST(TwineCoreParse, HeaderDetection) {
    // The no-break space and the A are separate literals because a hex escape would otherwise
    // swallow the A as another digit. A line with only a tag block counts as a header here,
    // although it names no passage.
    for (std::string line : {"::A", ":: A", "::\xC2\xA0" "A", ":: [tag]", "::\xFF"}) EXPECT_TRUE(is_header_line(line)) << line;
    // Something other than blanks must follow the colons, and a no-break space is a blank too. The
    // colons must also be the first two bytes of the line.
    for (std::string line : {"::", "::   ", "::\xC2\xA0", " ::A", ":A", ""}) EXPECT_FALSE(is_header_line(line)) << line;
}

// Packs the odd cases into one file: text before the first header, a bare "::" line, two blanks
// between tags, a header without a name, one without a blank after the colons, and no final line
// feed.
const char* const kStory =
    "Some notes before any passage.\n"
    ":: StoryData\n"
    "{\"ifid\": \"X\"}\n"
    "::\n"
    ":: Start [intro  tour] {\"position\":\"1,2\"}\n"
    "Go [[Hall->Hall]] or [[Cellar]].\n"
    ":: [orphan]\n"
    "Text of nobody [[Lost]].\n"
    "::Code [script]\n"
    "window.x = 1;";

TEST(TwineCoreParse, PassagesOfATweeFile) {
    TwineCorePlugin core;
    const plugin::ParseResult result = core.parse_mut("file:///story.tw", kStory);
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.diagnostic_groups.empty());
    // StoryData, Start and Code; the leading notes and the nameless header add neither a passage
    // nor a token group.
    ASSERT_EQ(result.passages.size(), 3u);
    ASSERT_EQ(result.token_groups.size(), 3u);

    const auto& data = result.passages[0];
    EXPECT_EQ(data.name, "StoryData");
    ASSERT_TRUE(data.special_def);
    EXPECT_TRUE(data.is_special);
    EXPECT_EQ(data.special_def->name, "StoryData");
    // The span is the header line alone: the notes take 31 bytes with their line feed and the
    // header 12, hence 31 to 43.
    EXPECT_EQ(data.span, (ByteRange{31, 43}));
    // The bare "::" line is no header and stays in the body.
    EXPECT_EQ(std::get<tolm_core::passage::TextBlock>(data.blocks[0]).text, "{\"ifid\": \"X\"}\n::\n");

    const auto& start = result.passages[1];
    EXPECT_EQ(start.name, "Start");
    EXPECT_EQ(start.tags, (std::vector<std::string>{"intro", "tour"}));
    EXPECT_TRUE(start.special_def);  // the Twine core Start definition
    // Offsets are searched for rather than written out, so edits to the story text ahead of these
    // lines do not break the expectations.
    const std::size_t start_line = std::string_view(kStory).find(":: Start");
    const std::size_t body = std::string_view(kStory).find("Go [[");
    ASSERT_EQ(start.links.size(), 2u);
    EXPECT_EQ(start.links[0], link("Hall", "Hall", {body + 3, body + 17}, {body + 11, body + 15}));
    EXPECT_EQ(start.links[1], link("Cellar", std::nullopt, {body + 21, body + 31}, {body + 23, body + 29}));
    EXPECT_EQ(std::get<tolm_core::passage::TextBlock>(start.blocks[0]).span.start, body);
    // Zero, because the ranges of the links above already count from the start of the file.
    EXPECT_EQ(start.base_offset, 0u);
    EXPECT_FALSE(start.name_span);

    // The orphan header yields nothing; its body belongs to nobody.
    const auto& code = result.passages[2];
    EXPECT_EQ(code.name, "Code");
    ASSERT_TRUE(code.special_def);
    EXPECT_EQ(code.special_def->name, "Code");
    EXPECT_TRUE(code.is_script_passage());
    EXPECT_EQ(std::get<tolm_core::passage::TextBlock>(code.blocks[0]).text, "window.x = 1;");

    const auto& group = result.token_groups[1];
    EXPECT_EQ(group.passage_name, "Start");
    EXPECT_EQ(group.base_offset, start_line);
    const auto Static = std::optional(SemanticTokenModifier::Static);
    // Offsets are relative to the header line: "intro" starts at 10, after the colons, the name
    // and the opening bracket. The position block gets no token.
    const std::vector<FormatToken> expected = {
        {0, 2, T::SpecialPassageHeader, Static},
        {3, 5, T::SpecialPassage, Static},
        {10, 5, T::Tag, std::nullopt},
        {17, 4, T::Tag, std::nullopt},  // where it is written, after two blanks
        {body + 3 - start_line, 14, T::Link, std::nullopt},
        {body + 21 - start_line, 10, T::Link, std::nullopt},
    };
    EXPECT_EQ(group.tokens, expected);
    // Unlike the tags of Start, the script tag carries the Static modifier itself.
    EXPECT_EQ(result.token_groups[2].tokens[2], (FormatToken{8, 6, T::Tag, SemanticTokenModifier::Static}));
}

TEST(TwineCoreParse, OrdinaryPassageTokensAndCrlf) {
    TwineCorePlugin core;
    const plugin::ParseResult result = core.parse_mut("", ":: Room\r\n[[Out]]\r\n");
    ASSERT_EQ(result.passages.size(), 1u);
    const auto& room = result.passages[0];
    EXPECT_FALSE(room.special_def);
    EXPECT_FALSE(room.is_special);
    EXPECT_EQ(room.span, (ByteRange{0, 8}));  // the carriage return stays in the span
    // The header takes 8 bytes and the line feed one more, so the body starts at 9.
    EXPECT_EQ(room.links, (std::vector{link("Out", std::nullopt, {9, 16}, {11, 14})}));
    const std::vector<FormatToken> expected = {
        {0, 2, T::PassageHeader, std::nullopt},
        {3, 4, T::PassageName, std::nullopt},
        {9, 7, T::Link, std::nullopt},
    };
    EXPECT_EQ(result.token_groups[0].tokens, expected);
}

TEST(TwineCoreParse, EdgeFiles) {
    TwineCorePlugin core;
    // Empty text, text without a header, blank headers and a lone byte order mark all succeed with
    // nothing found.
    for (std::string text : {"", "no passages here\n", "::\n:: \n", "\xEF\xBB\xBF"}) {
        const auto r = core.parse_mut("", text);
        EXPECT_TRUE(r.passages.empty());
        EXPECT_TRUE(r.token_groups.empty());
        EXPECT_TRUE(r.success);
    }
    // A header on the last line without a line feed, and invalid UTF-8.
    const auto last = core.parse_mut("", "::A\n::B\xFF [t\xFE]");
    ASSERT_EQ(last.passages.size(), 2u);
    EXPECT_EQ(last.passages[1].name, "B\xFF");
    // The first line takes 4 bytes and the second 9, counting each invalid byte as one.
    EXPECT_EQ(last.passages[1].span, (ByteRange{4, 13}));
    // A passage without a body still has one text block, with empty text, so reading the first
    // block is valid here.
    EXPECT_EQ(std::get<tolm_core::passage::TextBlock>(last.passages[1].blocks[0]).text, "");
    EXPECT_EQ(std::get<tolm_core::passage::TextBlock>(last.passages[0].blocks[0]).text, "");
}

TEST(TwineCoreParse, SinglePassage) {
    TwineCorePlugin core;
    const auto p = core.parse_passage_mut("Start", {"script"}, "x [[A]]", "file:///a.tw").value();
    EXPECT_EQ(p.name, "Start");
    // With only the body given, offsets start at its first byte and the span covers the body, not
    // a header.
    EXPECT_EQ(p.span, (ByteRange{0, 7}));
    EXPECT_EQ(p.links, (std::vector{link("A", std::nullopt, {2, 7}, {4, 5})}));
    ASSERT_TRUE(p.special_def);
    EXPECT_EQ(p.special_def->name, "Start");  // the core name match comes first
    EXPECT_EQ(std::get<tolm_core::passage::TextBlock>(p.blocks[0]).span, (ByteRange{0, 7}));
}

}  // namespace
}  // namespace tolm_formats::twine_core
