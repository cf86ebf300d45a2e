/*
 * Checks how the SugarCube scanner handles markup that is only recognised at the start of a line:
 * headings, lists, rules, quotes, code blocks and tables. Most cases pass text through scan and
 * compare the compact string that describe builds from the resulting nodes. Byte spans do not
 * appear in that string, so separate assertions check them, as half-open offsets into the input. A
 * few cases call the core functions directly, and one feeds scanned nodes to the tree builder to
 * pair macro tags that line markup had kept apart.
 */
#include "formats/sugarcube/parser/line_markup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/sugarcube/markup_describe.hpp"
#include "formats/sugarcube/parser/macro_tree.hpp"

namespace {

namespace core = tolm_formats::sugarcube::parser::core;
using markup_test::describe;
using markup_test::scan;
using tolm_formats::sugarcube::ast::AstNode;
using tolm_formats::sugarcube::ast::ByteSpan;
using tolm_formats::sugarcube::ast::NodeList;
using tolm_formats::sugarcube::ast::TableRowKind;

struct Case {
    std::string text;
    std::string expected;
};

// Uses a non-fatal expectation, so one mismatch does not hide the later cases. The input is
// printed escaped because many cases differ only in line endings.
void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(describe(scan(c.text)), c.expected) << "input: " << markup_test::escaped(c.text);
    }
}

// At most six marks set the level, so with seven the last one becomes content. The line break is
// not part of the heading and stays behind as text.
TEST(LineMarkup, Headings) {
    expect_cases({
        {"!!Title", "H2{'Title'}"},
        {"!!!!!!!x", "H6{'!x'}"},
        {"!", "H1{}"},
        {"a !b", "'a !b'"},
        {"!A\n!B", "H1{'A'} '\\n' H1{'B'}"},
        // Nothing inside a heading starts a line.
        {"!//x//\n", "H1{F1:x} '\\n'"},
        {"!* x ''b''", "H1{'* x ' F0:b}"},
    });
    // The heading span starts at its marks (offset 2), while its child starts after them (offset
    // 4); both stop before the newline at 9.
    const NodeList nodes = scan("x\n!!Title\ny");
    const auto& h = *nodes[1].get_if<AstNode::Heading>();
    EXPECT_EQ(h.span, (ByteSpan{2, 9}));
    EXPECT_EQ(h.children[0].span(), (ByteSpan{4, 9}));
}

// The first mark fixes the list type and only repeats of it add depth, so in "*#x" the hash is
// content.
TEST(LineMarkup, ListItems) {
    expect_cases({
        {"* item", "LI*{' item'}"},
        {"## two", "LI##{' two'}"},
        {"*#x", "LI*{'#x'}"},
        {"*emphasis*", "LI*{'emphasis*'}"},
        {"*", "LI*{}"},
        {"a * b", "'a * b'"},
    });
    const NodeList nodes = scan("## two\n* one");
    const auto& ordered = *nodes[0].get_if<AstNode::ListItem>();
    EXPECT_EQ(ordered.ordered, 1);
    EXPECT_EQ(ordered.depth, 2);
    EXPECT_EQ(ordered.span, (ByteSpan{0, 6}));
    // Index 2, because the newline between the two items is a text node of its own.
    const auto& unordered = *nodes[2].get_if<AstNode::ListItem>();
    EXPECT_EQ(unordered.ordered, 0);
    EXPECT_EQ(unordered.depth, 1);

    // The 8-bit depth wraps, but the content still never starts a line.
    const NodeList wide = scan(std::string(256, '*') + "!x");
    const auto& item = *wide[0].get_if<AstNode::ListItem>();
    EXPECT_EQ(item.depth, 0);
    EXPECT_EQ(describe(item.children), "'!x'");

    std::size_t pos = 0;
    const core::BodyScanCtx at50{50};
    // The assignment yields pos itself, which the parser advances to the newline at 5. Spans are
    // shifted by the context's base: local 2 to 5 becomes 52 to 55.
    const auto direct = core::parse_list_item("x\n# a\nb", pos = 2, 2, true, at50);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(direct.span, (ByteSpan{52, 55}));
}

// Only blanks may follow the dashes on the line. A carriage return counts as a line end only when
// a newline follows it.
TEST(LineMarkup, HorizontalRules) {
    expect_cases({
        {"----", "HR"},
        {"----   \nx", "HR '\\nx'"},
        {"------\t", "HR"},
        {"---", "'---'"},
        {"---- x", "'---- x'"},
        {"----\r\nx", "HR '\\r\\nx'"},
        {"----\rx", "'----\\rx'"},
        {"a\n----", "'a\\n' HR"},
    });
    // Trailing blanks are consumed but left out of the span.
    const NodeList nodes = scan("----   \n");
    EXPECT_EQ(nodes[0].span(), (ByteSpan{0, 4}));
}

TEST(LineMarkup, Blockquotes) {
    expect_cases({
        {"> quoted", "Q1{' quoted'}"},
        {">>> deep\n> b", "Q3{' deep'} '\\n' Q1{' b'}"},
        {"a > b", "'a > b'"},
    });
    // Unlike list depth, quote depth stops at 255 instead of wrapping, and the 45 marks left over
    // from 300 become text.
    const NodeList deep = scan(std::string(300, '>'));
    const auto& q = *deep[0].get_if<AstNode::Blockquote>();
    EXPECT_EQ(q.depth, 255);
    EXPECT_EQ(describe(q.children), "'" + std::string(45, '>') + "'");
}

// A marker directly after an opening one starts a nested block instead of closing an empty one. In
// the expected strings "QB?" stands for a block that never met its closing marker.
TEST(LineMarkup, BlockquoteBlocks) {
    expect_cases({
        {"<<<\nquote\n<<<\nafter", "QB{'quote\\n'} 'after'"},
        {"<<<\n<<<\n", "QB?{QB?{}}"},
        {"<<<\na\n<<<\r\nb", "QB{'a\\n'} 'b'"},
        {"<<<\na\n<<<", "QB{'a\\n'}"},
        {"<<<\r\na\r\n<<<\r\nb", "QB{'a\\r\\n'} 'b'"},
        {"<<<\n!h\n* i\n<<<\n", "QB{H1{'h'} '\\n' LI*{' i'} '\\n'}"},
        {"<<<", "QB?{}"},
        {"x <<<\n", "'x <<<\\n'"},
    });
    const NodeList nodes = scan("<<<\nquote\n<<<\nafter");
    const auto& block = *nodes[0].get_if<AstNode::BlockquoteBlock>();
    EXPECT_EQ(block.open_marker_span, (ByteSpan{0, 3}));
    EXPECT_EQ(block.close_marker_span, (ByteSpan{10, 13}));
    // The block's span takes in the newline after the closing marker, one byte past the marker's
    // own end at 13.
    EXPECT_EQ(block.span, (ByteSpan{0, 14}));
    EXPECT_EQ(block.children[0].span(), (ByteSpan{4, 10}));
}

// A closing fence directly below the opening one is taken as content, so the block runs on to the
// next fence. Without any closing fence it runs to the end of the input.
TEST(LineMarkup, CodeBlocks) {
    expect_cases({
        {"{{{\ncode\n}}}\n", "CODE:code\\n"},
        {"{{{\n}}}\n}}}\nx", "CODE:}}}\\n 'x'"},
        {"{{{\n''a''\n", "CODE:''a''\\n"},
        {"{{{\na\n}}}\r\nb", "CODE:a\\n 'b'"},
        {"{{{\r\na\r\n}}}\r\nb", "CODE:a\\r\\n 'b'"},
        {"{{{x}}}", "IC:x"},
        {"{{{\n", "CODE:"},
    });
    const NodeList nodes = scan("{{{\ncode\n}}}\n");
    EXPECT_EQ(nodes[0].span(), (ByteSpan{0, 13}));
    EXPECT_EQ(nodes[0].get_if<AstNode::CodeBlock>()->content_span, (ByteSpan{4, 9}));
    const NodeList crlf = scan("{{{\r\ncode\r\n}}}\r\n");
    // Content starts after the opening fence's whole line break, two bytes here, and keeps the
    // break before the closing fence.
    EXPECT_EQ(crlf[0].get_if<AstNode::CodeBlock>()->content_span, (ByteSpan{5, 11}));
}

TEST(LineMarkup, Tables) {
    const NodeList nodes = scan("|a|b|\n|c|d|h\nnext");
    ASSERT_EQ(describe(nodes), "TABLE2 'next'");
    const auto& table = *nodes[0].get_if<AstNode::Table>();
    // The table span includes the newline after its last row, whereas a row's span stops before it
    // but covers the kind letter.
    EXPECT_EQ(table.span, (ByteSpan{0, 13}));
    EXPECT_EQ(table.rows[0].kind, TableRowKind::Body);
    EXPECT_EQ(table.rows[1].kind, TableRowKind::Header);
    ASSERT_TRUE(table.header_row);
    // The header is also kept in rows, and it need not be the first one.
    EXPECT_EQ(*table.header_row, table.rows[1]);
    EXPECT_FALSE(table.footer_row);
    ASSERT_EQ(table.rows[0].cells.size(), 2u);
    EXPECT_EQ(describe(table.rows[0].cells[1].children), "'b'");
    EXPECT_EQ(table.rows[0].cells[1].span, (ByteSpan{3, 4}));
    EXPECT_EQ(table.rows[1].span, (ByteSpan{6, 12}));

    const NodeList captioned = scan("|My ''caption''|c\n|a|");
    const auto& t2 = *captioned[0].get_if<AstNode::Table>();
    // Only the caption's plain text is kept; the formatted part is dropped, though caption_span
    // covers the whole line and the table span starts after it.
    EXPECT_EQ(t2.caption, "My ");
    EXPECT_EQ(t2.caption_span, (ByteSpan{0, 17}));
    ASSERT_EQ(t2.rows.size(), 1u);
    EXPECT_EQ(t2.span, (ByteSpan{18, 21}));

    const NodeList cells = scan("|!Name|>|~|x|\n|k1|k2|k\n|f|f\n|g|f");
    const auto& t3 = *cells[0].get_if<AstNode::Table>();
    const auto& row = t3.rows[0].cells;
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0].is_header, 1);
    EXPECT_EQ(describe(row[0].children), "'Name'");
    EXPECT_EQ(row[0].span, (ByteSpan{1, 6}));
    EXPECT_EQ(row[1].merge_left, 1);
    // The merge mark is still parsed as cell content, here as an empty quote.
    EXPECT_EQ(describe(row[1].children), "Q1{}");
    EXPECT_EQ(row[2].merge_up, 1);
    // Cells of the "k" row are joined without a separator, and that row is not counted in rows. Of
    // two footer rows, the first becomes footer_row.
    EXPECT_EQ(t3.class_name, "k1k2");
    ASSERT_TRUE(t3.footer_row);
    EXPECT_EQ(describe(t3.footer_row->cells[0].children), "'f'");
    EXPECT_EQ(t3.rows.size(), 3u);

    const NodeList empty_cell = scan("||");
    EXPECT_EQ(empty_cell[0].get_if<AstNode::Table>()->rows[0].cells.size(), 1u);
}

// A cell ends at the first bar outside its markup, as SugarCube's cell
// terminator does: a bar inside link markup, a macro tag or a format stays
// in its cell.
TEST(LineMarkup, TableCellsEndAtABarOutsideMarkup) {
    // Describes each cell of the first row; the input must scan to a table as its first node.
    auto cells = [](const std::string& row) {
        const NodeList nodes = scan(row);
        std::vector<std::string> out;
        for (const auto& cell : nodes.at(0).get_if<AstNode::Table>()->rows.at(0).cells) {
            out.push_back(describe(cell.children));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(cells("|[[Sword|Armoury]]|"), V{"[Armoury]"});
    EXPECT_EQ(cells("|!Arms|[[Sword|Armoury]] x|[[Shield]]|"), (V{"'Arms'", "[Armoury] ' x'", "[Shield]"}));
    // Tags inside a cell stay flat siblings here, not paired into a body.
    EXPECT_EQ(cells("|<<if $a || $b>>yes<</if>>|no|"), (V{"<if> 'yes' </if>", "'no'"}));
    EXPECT_EQ(cells("|''a|b''|c|"), (V{"F0:a|b", "'c'"}));
    EXPECT_EQ(cells("|a|>|~|"), (V{"'a'", "Q1{}", "'~'"}));
    // Markup SugarCube rejects ends at its own bar.
    EXPECT_EQ(cells("|[[Sword|Armoury]b]|x|"), (V{"X[[ 'Sword'", "'Armoury]b]'", "'x'"}));
    // An unclosed link takes no bar: the cell ends at the next one.
    EXPECT_EQ(cells("|[[Sword|x|"), (V{"X[[ 'Sword'", "'x'"}));
    const NodeList nodes = scan("|[[Sword|Armoury]]|b|");
    const auto& row = nodes[0].get_if<AstNode::Table>()->rows[0];
    EXPECT_EQ(row.cells[0].span, (ByteSpan{1, 18}));
    EXPECT_EQ(row.cells[1].span, (ByteSpan{19, 20}));
}

// A row needs a second bar, followed by nothing or by one lowercase kind letter. Anything else,
// even a carriage return, makes the line plain text.
TEST(LineMarkup, TableRowTest) {
    expect_cases({
        {"|a|x", "'|a|x'"},
        {"|a|\r\nb", "'|a|\\r\\nb'"},
        {"|", "'|'"},
        {"|a", "'|a'"},
        {"x |a|", "'x |a|'"},
        // A line that is not a row ends the table.
        {"|a|\n|b\n", "TABLE1 '|b\\n'"},
        {"|a|\n", "TABLE1"},
    });
    EXPECT_TRUE(core::is_table_row("||"));
    EXPECT_TRUE(core::is_table_row("|a|k"));
    EXPECT_FALSE(core::is_table_row("|k"));
    EXPECT_FALSE(core::is_table_row("|a|H"));
}

TEST(LineMarkup, MacrosPairAcrossLineStartMarkup) {
    // Tags on one line pair with each other.
    EXPECT_EQ(describe(scan("* <<if $x>>a<</if>>")), "LI*{' ' <if>{'a'}/}");
    // A macro opened on a list item line and closed on a later line carries
    // the item on to that line, as SugarCube takes the macro's body.
    const NodeList open = scan("* <<linkappend \"x\">>:\nmore\n* sub\n<</linkappend>> end\nnext");
    EXPECT_EQ(describe(open), "LI*{' ' <linkappend>{':\\nmore\\n' LI*{' sub'} '\\n'}/ ' end'} '\\nnext'");
    // The item's span reaches past its first line to the end of " end" at 52, where the closing
    // tag's line stops.
    EXPECT_EQ(open[0].span(), (ByteSpan{0, 52}));
    // A close tag of a macro opened before the line ends the line's markup.
    EXPECT_EQ(describe(tolm_formats::sugarcube::parser::tree_builder::build_tree(
                  scan("<<if $x>>* [[A]]\n* [[B]]<</if>>\n> q <</if>>"))),
              "<if>{'* ' [A] '\\n' LI*{' ' [B]}}/ '\\n' Q1{' q '} E:Unexpected close tag: <</if>>");
    EXPECT_EQ(describe(scan("!T<<link 'a'>>\nb<</link>>!")), "H1{'T' <link>{'\\nb'}/ '!'}");
    // A macro without a close tag further on leaves the line as it is.
    EXPECT_EQ(describe(scan("* <<mywidget>>\nb")), "LI*{' ' <mywidget>} '\\nb'");
}

}  // namespace
