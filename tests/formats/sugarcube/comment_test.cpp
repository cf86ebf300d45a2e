/*
 * Checks the SugarCube comment parsers, the blanking of comments in a whole text, and the closer
 * lookup. A table row picks a parser, the run helper places the cursor just past the opener and
 * calls it, and the returned node and the moved cursor are compared with the row. The stripping
 * tests instead pass whole texts and require output of the same byte length, so positions found in
 * the stripped text still fit the source. The closer test uses a plain string search as its
 * reference.
 */
#include "formats/sugarcube/parser/comment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace comment = tolm_formats::sugarcube::parser::comment;
using tolm_formats::sugarcube::ast::CommentKind;

// Percent and DoublePercent go through the same parse function and differ only in its last
// argument.
enum class Parser { Html, Percent, DoublePercent, Block, Line, Conditional };

struct Case {
    Parser parser;
    std::string text;  // starts with the opener
    std::string body;
    std::size_t end;   // position after the parse, also the span end (offset 0)
};

// The parsers expect pos to stand after the opener already, hence 4 for "<!--", 3 for "/%%" and 2
// for the others. They move pos on to the end of the comment. With offset 0, span positions equal
// positions in the text.
tolm_formats::sugarcube::ast::AstNode::Comment run(Parser p, const std::string& text, std::size_t& pos) {
    switch (p) {
        case Parser::Html: pos = 4; return comment::parse_html_comment(text, pos, 0);
        case Parser::Percent: pos = 2; return comment::parse_block_comment(text, pos, 0, false);
        case Parser::DoublePercent: pos = 3; return comment::parse_block_comment(text, pos, 0, true);
        case Parser::Block: pos = 2; return comment::parse_cstyle_comment(text, pos, 0);
        case Parser::Line: pos = 2; return comment::parse_js_line_comment(text, pos, 0);
        case Parser::Conditional: pos = 4; return comment::parse_html_conditional_comment(text, pos, 0);
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return {};
}

CommentKind kind_of(Parser p) {
    switch (p) {
        case Parser::Html: return CommentKind::Html;
        case Parser::Percent: return CommentKind::Percent;
        case Parser::DoublePercent: return CommentKind::DoublePercent;
        case Parser::Block: return CommentKind::Block;
        case Parser::Line: return CommentKind::Line;
        case Parser::Conditional: return CommentKind::Conditional;
    }
    return CommentKind::Html;
}

// For "<!-- note -->x" the cursor starts at 4, the body takes 6 bytes and the closer 3, so the end
// is 13. A missing closer gives an empty body and leaves the cursor after the opener, except for a
// line comment, which needs none and stops before the line feed or at the end of the text.
TEST(CommentParsers, EveryForm) {
    const std::vector<Case> cases = {
        {Parser::Html, "<!-- note -->x", " note ", 13},
        {Parser::Html, "<!-- open", "", 4},  // nothing closes it: the opener alone
        {Parser::Percent, "/% hidden", "", 2},
        {Parser::Percent, "/% a %/b", " a ", 7},
        {Parser::DoublePercent, "/%% a %/ b %%/", " a %/ b ", 14},
        {Parser::Block, "/* x */y", " x ", 7},
        {Parser::Block, "/* \"*/\" */", " \"", 6},  // a closer inside a string still closes
        {Parser::Block, "/* /* */ */", " /* ", 8},   // no nesting
        {Parser::Line, "// note\nx", " note", 7},
        {Parser::Line, "// end", " end", 6},
        {Parser::Conditional, "<!--[if IE]><p>old</p><![endif]-->", "[if IE]><p>old</p>", 34},
        {Parser::Conditional, "<!--[if IE]>a--><![endif]b", "[if IE]>a-->", 25},
        {Parser::Conditional, "<!--[if IE]>a-->b", "[if IE]>a", 16},
        {Parser::Conditional, "<!--[if IE]>a", "", 4},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        auto node = run(c.parser, c.text, pos);
        EXPECT_EQ(node.kind, kind_of(c.parser)) << c.text;
        EXPECT_EQ(node.text, c.body) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
        EXPECT_EQ(node.span.start, 0u) << c.text;
        EXPECT_EQ(node.span.end, c.end) << c.text;
    }
}

// The offset belongs to the opener, not to the start of the text: the comment covers bytes 2 to
// 12, so its span is 40 to 50.
TEST(CommentParsers, SpanUsesTheGivenStartOffset) {
    std::string text = "ab<!-- c -->";
    std::size_t pos = 6;
    auto node = comment::parse_html_comment(text, pos, 40);
    EXPECT_EQ(node.span.start, 40u);
    EXPECT_EQ(node.span.end, 50u);
    EXPECT_EQ(pos, text.size());
    // A cursor beyond the 12 bytes of text throws instead of being clamped.
    std::size_t bad = 99;
    EXPECT_THROW(comment::parse_html_comment(text, bad, 0), std::out_of_range);
}

// The position given is the one after "<!--". Blanks may come before "[if", but the match is
// case-sensitive and a cut-off "[i" does not count.
TEST(CommentParsers, ConditionalOpener) {
    EXPECT_TRUE(comment::is_conditional_comment_start("<!--[if IE]>", 4));
    EXPECT_TRUE(comment::is_conditional_comment_start("<!-- [if", 4));
    EXPECT_TRUE(comment::is_conditional_comment_start("<!--\xC2\xA0[if", 4));  // no-break space
    EXPECT_FALSE(comment::is_conditional_comment_start("<!--[IF", 4));
    EXPECT_FALSE(comment::is_conditional_comment_start("<!--[i", 4));
}

TEST(StripComments, BlanksCommentsAndKeepsPositions) {
    struct StripCase {
        std::string in;
        std::string out;
    };
    const std::vector<StripCase> cases = {
        {"a /* b */ c", "a         c"},
        {"x\n// y\nz", "x\n    \nz"},
        {"<<goto 'A'>> // [[B]]", "<<goto 'A'>>         "},
        {"see://x", "see://x"},
        {"a//b", "a//b"},
        {"a //b", "a //b"},
        {"a // b", "a     "},
        {"a\t//\tb", "a\t    "},
        {"x //", "x   "},
        {"//top", "     "},
        {"/* open\nstill\n", "   open\nstill\n"},
        {"/% a %/ b", "        b"},
        {"/%% a %/ b %%/c", "              c"},
        {"/%%", "   "},
        {"<!-- n -->y", "          y"},
        {"<!--[if IE]>x<![endif]-->z", "                         z"},
        {"<!--[if IE]>x-->y<![endif]z", "                          z"},
        {"<!-- open", "     open"},
        {"/* \xC3\xA9 */\xC3\xA9", "        \xC3\xA9"},
        {"", ""},
        // Strings and link markup are read first: an opener inside is text.
        {"\"a/*b\" /* c */", "\"a/*b\"        "},
        {"'a/*b' x", "'a/*b' x"},
        {"`x/*${y}` /* z */", "`x/*${y}`        "},
        {"\"q\\\"/*\" /**/", "\"q\\\"/*\"     "},
        {"[[a/*b]] /**/", "[[a/*b]]     "},
        {"'open /* x */", "'open /* x */"},
        {"[[a\n/* x */", "[[a\n       "},
    };
    for (const auto& c : cases) {
        std::string out = comment::strip_comments(c.in);
        EXPECT_EQ(out, c.out) << c.in;
        // Length is counted in bytes: the two-byte letter inside a comment becomes two blanks.
        EXPECT_EQ(out.size(), c.in.size()) << c.in;
    }
}

// One Closers over a text finds each closer where a search of the text
// does, from every start, asked in order or not; a comment that nothing
// closes on every line leaves each opener alone.
TEST(CommentClosers, AnswerAsASearchOfTheText) {
    const std::string text = "a /* b %/ c */ d <!-- e %%/ f --> g /* h %/ i";
    comment::Closers closers(text, 10);
    for (const std::string_view closer : {"*/", "%/", "%%/", "-->"}) {
        for (std::size_t from = 0; from <= text.size(); ++from) {
            const std::size_t at = text.find(closer, from);
            EXPECT_EQ(closers.find(closer, 10 + from), at == std::string::npos ? at : 10 + at) << closer << from;
        }
        // Counting down asks for earlier positions after later ones, so an answer remembered from
        // the previous call must not be reused blindly. The decrement in the condition lets the
        // unsigned counter reach 0 and then stop.
        for (std::size_t from = text.size() + 1; from-- > 0;) {
            const std::size_t at = text.find(closer, from);
            EXPECT_EQ(closers.find(closer, 10 + from), at == std::string::npos ? at : 10 + at) << closer << from;
        }
    }
    std::string open;
    for (int i = 0; i < 100; ++i) open += "/* x\n";
    std::string blanked;
    for (int i = 0; i < 100; ++i) blanked += "   x\n";
    EXPECT_EQ(comment::strip_comments(open), blanked);
}

TEST(StripComments, InvalidUtf8KeepsLength) {
    // A stray lead byte before the comment, a cut-off sequence inside it and a lone continuation
    // byte after it must neither change the length nor disturb the bytes in front.
    std::string in = "\xFF\xC3/* \xE2\x82 */\x80";
    std::string out = comment::strip_comments(in);
    EXPECT_EQ(out.size(), in.size());
    EXPECT_EQ(out.substr(0, 2), "\xFF\xC3");
}

}  // namespace
