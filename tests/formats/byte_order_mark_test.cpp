// A text that begins with a byte order mark (as an editor may send it) parses
// in every story format as the text without it, every offset three bytes on:
// the first line, a passage header, begins after the mark.
#include <gtest/gtest.h>

#include <string>

#include "formats/plugin/format_registry.hpp"

namespace tolm_formats::plugin {
namespace {

using tolm_core::passage::Passage;

const std::string kStory =
    ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"start\":\"Start\"}\n\n"
    ":: Start [intro]\n[[Hall]] (set: $a to 1)<<set $b to 2>><% s.c = 3 %> {embed passage: 'Hall'}\n\n"
    ":: Hall\n<<if $b>>back [[Start]]<</if>>\n";

// The passage with its offsets counted in the text without the mark.
Passage unmarked(Passage p, std::size_t mark) {
    p.rebase(0);
    p.rebase(mark);
    p.base_offset = 0;
    return p;
}

TEST(ByteOrderMark, EveryFormatReadsTheFirstLineAfterTheMark) {
    const std::string mark = "\xEF\xBB\xBF";
    for (const StoryFormat format : {StoryFormat::Core, StoryFormat::SugarCube, StoryFormat::Harlowe,
                                     StoryFormat::Chapbook, StoryFormat::Snowman}) {
        SCOPED_TRACE(static_cast<int>(format));
        FormatRegistry plain_registry = FormatRegistry::with_defaults();
        FormatRegistry marked_registry = FormatRegistry::with_defaults();
        const ParseResult plain = plain_registry.get_mut(format)->parse_mut("file:///a.tw", kStory);
        const ParseResult marked = marked_registry.get_mut(format)->parse_mut("file:///a.tw", mark + kStory);
        ASSERT_EQ(plain.passages.size(), 3u);
        ASSERT_EQ(marked.passages.size(), plain.passages.size());
        for (std::size_t i = 0; i < plain.passages.size(); ++i) {
            const Passage a = unmarked(plain.passages[i], 0);
            const Passage b = unmarked(marked.passages[i], mark.size());
            SCOPED_TRACE(a.name);
            EXPECT_EQ(b.name, a.name);
            EXPECT_EQ(b.tags, a.tags);
            EXPECT_EQ(b.span, a.span);
            EXPECT_EQ(b.name_span, a.name_span);
            EXPECT_EQ(b.blocks, a.blocks);
            EXPECT_EQ(b.links, a.links);
            EXPECT_EQ(b.var_ops, a.var_ops);
            EXPECT_EQ(b.macro_invocations, a.macro_invocations);
        }
        ASSERT_EQ(marked.token_groups.size(), plain.token_groups.size());
        for (std::size_t i = 0; i < plain.token_groups.size(); ++i) {
            EXPECT_EQ(marked.token_groups[i].base_offset, plain.token_groups[i].base_offset + mark.size());
            EXPECT_EQ(marked.token_groups[i].tokens, plain.token_groups[i].tokens);
        }
        ASSERT_EQ(marked.diagnostic_groups.size(), plain.diagnostic_groups.size());
        for (std::size_t i = 0; i < plain.diagnostic_groups.size(); ++i) {
            EXPECT_EQ(marked.diagnostic_groups[i].base_offset, plain.diagnostic_groups[i].base_offset + mark.size());
            EXPECT_EQ(marked.diagnostic_groups[i].diagnostics, plain.diagnostic_groups[i].diagnostics);
        }
    }
}

}  // namespace
}  // namespace tolm_formats::plugin
