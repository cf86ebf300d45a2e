// Block markup at the start of a line and inline code openers, read from the
// cursor's line alone.
#include <gtest/gtest.h>

#include "hover_story.hpp"

namespace tolm_server::handlers::hover {
namespace {

using testing::lsp_range;
using tolm_formats::plugin::SemanticTokenType;

struct Case {
    const char* name;
    std::string text;
    std::size_t offset;
    std::string starts_with;  // empty: no hover
    json range = nullptr;
};

TEST(HoverBlockMarkup, MarkersAtTheLineStart) {
    const Case cases[] = {
        {"heading on its second mark", "!!! Title", 1, "**`!!!` Heading** (`h3` tag)\n\nlevel 3 heading",
         lsp_range(0, 0, 0, 3)},
        {"heading title is not the marker", "!!! Title", 5, ""},
        {"seven marks are level six", "!!!!!!! x", 0, "**`!!!!!!` Heading** (`h6` tag)", lsp_range(0, 0, 0, 6)},
        {"unordered depth two", "** item", 1, "**`**` Unordered List Item**\n\nCreates a `<li>` in a `<ul>`. "
                                              "nested (depth 2)"},
        {"unordered top level", "* item", 0, "**`*` Unordered List Item**\n\nCreates a `<li>` in a `<ul>`. top level"},
        {"ordered list", "# one", 0, "**`#` Ordered List Item**\n\nCreates a `<li>` in a `<ol>`. top level"},
        {"blockquote single", "> quoted", 0, "**`>` Blockquote**\n\nCreates a `<blockquote>`. single level"},
        {"blockquote depth three", ">>> deep", 2, "**`>>>` Blockquote**\n\nCreates a `<blockquote>`. nested (depth 3)",
         lsp_range(0, 0, 0, 3)},
        {"rule of four dashes and blanks", "----  ", 3, "**`----` Horizontal Rule**", lsp_range(0, 0, 0, 4)},
        {"rule of six dashes", "------", 5, "**`----` Horizontal Rule**", lsp_range(0, 0, 0, 6)},
        {"three dashes are no rule", "---", 0, ""},
        {"dashes then text are no rule", "---- x", 0, ""},
        {"block blockquote", "<<<", 1, "**`<<<` Block Blockquote**", lsp_range(0, 0, 0, 3)},
        {"four angles are no block blockquote", "<<<<", 1, ""},
        {"block blockquote with text is none", "<<< x", 1, ""},
        {"code block alone on its line", "{{{", 2, "**`{{{` Code Block**", lsp_range(0, 0, 0, 3)},
        {"code opener with more text is inline", "{{{x}}}", 0, "**`{{{` Inline Code**", lsp_range(0, 0, 0, 3)},
        {"inline code further on", "say {{{x}}}", 5, "**`{{{` Inline Code**", lsp_range(0, 4, 0, 7)},
        {"after the inline opener", "say {{{x}}}", 7, ""},
        {"prose", "just words", 2, ""},
        {"empty line", "a\n\nb", 2, ""},
        {"marker on a later CRLF line", "x\r\n## two\r\n", 4, "**`##` Ordered List Item**", lsp_range(1, 0, 1, 2)},
        {"offset past the text", "# x", 99, ""},
    };
    for (const auto& c : cases) {
        auto h = try_block_markup_hover(c.text, c.offset);
        if (c.starts_with.empty()) {
            EXPECT_FALSE(h) << c.name;
            continue;
        }
        ASSERT_TRUE(h) << c.name;
        EXPECT_EQ(h->markdown.rfind(c.starts_with, 0), 0u) << c.name << ": " << h->markdown;
        if (!c.range.is_null()) EXPECT_EQ(to_json(*h)["range"], c.range) << c.name;
    }
}

// A line of dashes is what the parse reads there: a rule, text whose "--"
// SugarCube shows as em dashes (blanks after them before 2.37, a joined
// passage), or neither (code); without a parse, the line alone decides.
TEST(HoverBlockMarkup, DashesAreWhatTheParseReads) {
    EXPECT_EQ(try_block_markup_hover("---- ", 1, ParsedMarkup{{{SemanticTokenType::HorizontalRule, 0}}})
                  ->markdown.rfind("**`----` Horizontal Rule**", 0),
              0u);
    EXPECT_EQ(try_block_markup_hover("---- ", 1)->markdown.rfind("**`----` Horizontal Rule**", 0), 0u);
    EXPECT_FALSE(try_block_markup_hover("----", 1, ParsedMarkup{}));
    // Four dashes are two em dashes; a fifth stays a hyphen.
    auto four = try_block_markup_hover("a\n----\t\nb", 3, ParsedMarkup{{{SemanticTokenType::Prose, 0}}});
    ASSERT_TRUE(four);
    EXPECT_EQ(four->markdown.rfind("**`----` Em Dashes**\n\nNot a horizontal rule here: SugarCube shows `\u2014\u2014`,", 0),
              0u)
        << four->markdown;
    EXPECT_EQ(to_json(*four)["range"], lsp_range(1, 0, 1, 4));
    auto five = try_block_markup_hover("-----", 0, ParsedMarkup{{{SemanticTokenType::Prose, 0}}});
    ASSERT_TRUE(five);
    EXPECT_NE(five->markdown.find("shows `\u2014\u2014-`"), std::string::npos) << five->markdown;
    // Past the dashes there is nothing to explain.
    EXPECT_FALSE(try_block_markup_hover("---- ", 4, ParsedMarkup{{{SemanticTokenType::Prose, 0}}}));
}

// Each marker is explained only where the parse reads its markup: in a
// passage whose lines SugarCube joins, a line's marker is text.
TEST(HoverBlockMarkup, MarkersAreWhatTheParseReads) {
    struct Case {
        std::string_view text;
        std::size_t offset;
        SemanticTokenType type;
        std::string_view starts_with;
    };
    const Case cases[] = {
        {"a\n!! b", 2, SemanticTokenType::Heading, "**`!!` Heading**"},
        {"a\n** b", 2, SemanticTokenType::ListMarker, "**`**` Unordered List Item**"},
        {"a\n# b", 2, SemanticTokenType::ListMarker, "**`#` Ordered List Item**"},
        {"a\n> b", 2, SemanticTokenType::Blockquote, "**`>` Blockquote**"},
        {"a\n<<<\nb\n<<<", 3, SemanticTokenType::BlockquoteBlock, "**`<<<` Block Blockquote**"},
        {"a\n{{{\nb\n}}}", 3, SemanticTokenType::CodeBlock, "**`{{{` Code Block**"},
        {"a\n{{{ x }}}", 3, SemanticTokenType::InlineCode, "**`{{{` Inline Code**"},
        {"a {{{x}}}", 3, SemanticTokenType::InlineCode, "**`{{{` Inline Code**"},
    };
    // Every marker stands at offset 2.
    for (const auto& c : cases) {
        auto h = try_block_markup_hover(c.text, c.offset, ParsedMarkup{{{c.type, 2}}});
        ASSERT_TRUE(h) << c.text;
        EXPECT_EQ(h->markdown.rfind(c.starts_with, 0), 0u) << c.text << ": " << h->markdown;
        EXPECT_FALSE(try_block_markup_hover(c.text, c.offset, ParsedMarkup{{{SemanticTokenType::Prose, 0}}}))
            << c.text;
        // Inside markup that starts earlier (code, say) the marker opens nothing.
        EXPECT_FALSE(try_block_markup_hover(c.text, c.offset, ParsedMarkup{{{c.type, 0}}})) << c.text;
    }
    // A joined line "{{{" opens inline code, not a block.
    auto inline_code =
        try_block_markup_hover("a\n{{{\nb}}}", 3, ParsedMarkup{{{SemanticTokenType::InlineCode, 2}}});
    ASSERT_TRUE(inline_code);
    EXPECT_EQ(inline_code->markdown.rfind("**`{{{` Inline Code**", 0), 0u) << inline_code->markdown;
}

TEST(HoverBlockMarkup, ColumnsCountUtf16AfterAnEmoji) {
    // U+1F600 is four bytes and two UTF-16 units.
    const std::string text = "\xF0\x9F\x98\x80 {{{x}}}";
    auto h = try_block_markup_hover(text, 5);
    ASSERT_TRUE(h);
    EXPECT_EQ(to_json(*h)["range"], lsp_range(0, 3, 0, 6));
}

}  // namespace
}  // namespace tolm_server::handlers::hover
