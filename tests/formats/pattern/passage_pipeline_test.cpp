// The line-scan splitter and the shared per-passage pipeline.
#include <gtest/gtest.h>

#include "formats/format_special_def.hpp"
#include "formats/pattern/links.hpp"
#include "formats/pattern/passage_pipeline.hpp"

namespace tolm_formats::pattern {
namespace {

using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;
using tolm_core::ByteRange;

// The smallest plugin the pipeline can run with. Its one special passage, Note, lets the tests
// tell a metadata passage from a script and from an ordinary story passage.
class FakeFormat final : public plugin::FormatPlugin {
public:
    tolm_core::passage::StoryFormat format() const override { return tolm_core::passage::StoryFormat::Chapbook; }
    std::string display_name() const override { return "Fake"; }
    std::vector<tolm_core::passage::SpecialPassageDef> special_passages() const override {
        using tolm_core::passage::SpecialPassageBehavior;
        return {format_special_def("Note", SpecialPassageBehavior::of(
                                               tolm_core::passage::SpecialPassageBehaviorKind::Metadata),
                                   std::nullopt, false, false, false)};
    }
};

TEST(PatternSplit, LinesHeadersAndBodies) {
    // "intro" stands before the first header and belongs to no passage. ":: [x]" closes A without
    // opening a passage, so "lost" is dropped, and so is the indented "  ::B", which is no header.
    // Two slices remain.
    const std::string text = "intro\n::A [t]\nbody a\n::\n:: [x]\nlost\n  ::B\n::C";
    const auto slices = split_passages_by_lines(text);
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].header.name, "A");
    // "::" alone is body text; ":: [x]" has no name and ends the body.
    EXPECT_EQ(text.substr(slices[0].body_start, slices[0].body_end - slices[0].body_start), "body a\n::\n");
    EXPECT_EQ(slices[1].header.name, "C");
    // The header of C is the last line and has no line break after it, so its body is empty and
    // sits at the very end of the text.
    EXPECT_EQ(slices[1].body_start, text.size());
    EXPECT_EQ(slices[1].body_end, text.size());
}

TEST(PatternSplit, CrLfGivesTheSameHeaders) {
    const auto lf = split_passages_by_lines("::A [t]\nx\n::B\ny\n");
    const auto crlf = split_passages_by_lines("::A [t]\r\nx\r\n::B\r\ny\r\n");
    ASSERT_EQ(lf.size(), 2u);
    ASSERT_EQ(crlf.size(), 2u);
    // A "\r" left at the end of a header line would show up here as a difference in name or tags.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lf[i].header.name, crlf[i].header.name);
        EXPECT_EQ(lf[i].header.tags, crlf[i].header.tags);
    }
    // "::A [t]" fills bytes 0 to 6, so the header ends at 7, before the "\r". The line break takes
    // bytes 7 and 8 and the body starts at 9; "x\r\n" then brings the next header to 12.
    EXPECT_EQ(crlf[0].header_end, 7u);
    EXPECT_EQ(crlf[0].body_start, 9u);
    EXPECT_EQ(crlf[1].header_start, 12u);
}

TEST(PatternPipeline, TokensBlocksAndGroups) {
    // Start has a header line of 14 bytes and a body of 13, so Code begins at byte 27. Code takes
    // 16 + 15 bytes, which puts Note at 58. The expected spans below follow from these sums.
    const std::string text =
        "::Start [a b]\n[[Go->Next]]\n"
        "::Code [script]\n[[Not a link]]\n"
        "::Note\nx\n";
    FakeFormat format;
    int story_calls = 0;
    const plugin::ParseResult r = parse_file_by_lines(
        format, text,
        [&](StoryPassageWork& w) {
            ++story_calls;
            // Links are given the body's offset in the file, tokens its offset within the passage.
            // For Start both are 14, because that passage begins at byte 0.
            w.passage.links = extract_twine_links(w.body, w.slice.body_start);
            for (const auto& t : link_tokens(w.body, w.body_offset)) w.tokens.push_back(t);
            if (w.passage.name == "Note") w.diagnostics.push_back({"m", "cb-x", 0, 1, 1});
        },
        false);
    ASSERT_EQ(r.passages.size(), 3u);
    // Three passages give two calls: Start and Note reach the callback, the script does not, so
    // its "[[Not a link]]" is never searched for links.
    EXPECT_EQ(story_calls, 2);
    EXPECT_TRUE(r.success);

    const auto& start = r.passages[0];
    EXPECT_EQ(start.span, (ByteRange{0, 27}));
    ASSERT_EQ(start.links.size(), 1u);
    EXPECT_EQ(start.links[0].span, (ByteRange{14, 26}));
    const std::vector<FormatToken> start_tokens = {
        {0, 2, SemanticTokenType::PassageHeader, std::nullopt},
        {2, 5, SemanticTokenType::PassageName, std::nullopt},
        {9, 1, SemanticTokenType::Tag, std::nullopt},
        {11, 1, SemanticTokenType::Tag, std::nullopt},
        {14, 12, SemanticTokenType::Link, std::nullopt},
    };
    // The header's tokens come first and those pushed by the callback follow. The name covers
    // bytes 2 to 6, the tags are the single letters at 9 and 11, and the link starts the body at
    // 14.
    EXPECT_EQ(r.token_groups[0].tokens, start_tokens);

    // A script keeps its body raw, relative to its header line.
    const auto& code = r.passages[1];
    EXPECT_TRUE(code.links.empty());
    ASSERT_EQ(code.blocks.size(), 1u);
    // The header line takes 16 bytes and the body 15 with its line break, hence 16 to 31, although
    // the body starts at byte 43 of the file.
    EXPECT_EQ(tolm_core::passage::block_span(code.blocks[0]), (ByteRange{16, 31}));
    const auto& code_tokens = r.token_groups[1].tokens;
    ASSERT_EQ(code_tokens.size(), 3u);
    EXPECT_EQ(code_tokens[0].token_type, SemanticTokenType::SpecialPassageHeader);
    EXPECT_EQ(code_tokens[1].token_type, SemanticTokenType::SpecialPassage);
    EXPECT_EQ(code_tokens[2].modifier, SemanticTokenModifier::Static);

    // A format's metadata passage: special form with the format layer's modifier.
    EXPECT_EQ(r.token_groups[2].tokens[0].token_type, SemanticTokenType::SpecialPassageHeader);
    EXPECT_EQ(r.token_groups[2].tokens[1].modifier, SemanticTokenModifier::Async);

    // Only the passage with a diagnostic has a group.
    ASSERT_EQ(r.diagnostic_groups.size(), 1u);
    EXPECT_EQ(r.diagnostic_groups[0].passage_name, "Note");
    // The group carries the passage's place in the file, so the diagnostic's own range of 0 to 1
    // counts from the header of Note.
    EXPECT_EQ(r.diagnostic_groups[0].base_offset, r.passages[2].span.start);
}

TEST(PatternPipeline, ErrorDiagnosticClearsTheFlagAndEmptyTextGivesNothing) {
    FakeFormat format;
    // The last number of the diagnostic is its severity: the 0 here clears the success flag, while
    // the 1 in the test above left it set.
    const auto r = parse_file_by_lines(
        format, "::A\n", [](StoryPassageWork& w) { w.diagnostics.push_back({"m", "cb-x", 0, 1, 0}); }, true);
    EXPECT_FALSE(r.success);
    const auto empty = parse_file_by_lines(format, "no header", [](StoryPassageWork&) {}, true);
    EXPECT_TRUE(empty.success);
    EXPECT_TRUE(empty.passages.empty());
}

}  // namespace
}  // namespace tolm_formats::pattern
