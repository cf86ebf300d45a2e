#include "formats/sugarcube/parser/markup_scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/sugarcube/markup_describe.hpp"

namespace {

namespace core = tolm_formats::sugarcube::parser::core;
using markup_test::describe;
using markup_test::scan;
using tolm_formats::sugarcube::ast::AstNode;
using tolm_formats::sugarcube::ast::ByteSpan;
using tolm_formats::sugarcube::ast::NodeList;

struct Case {
    std::string text;
    std::string expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(describe(scan(c.text)), c.expected) << "input: " << markup_test::escaped(c.text);
    }
}

TEST(MarkupScanner, PlainTextAndEmptyBody) {
    EXPECT_TRUE(scan("").empty());
    const NodeList nodes = scan("Just words, <div>hi</div> and a } brace.");
    ASSERT_EQ(nodes.size(), 1u);
    const auto& t = *nodes[0].get_if<AstNode::Text>();
    EXPECT_EQ(t.span, (ByteSpan{0, 40}));
    EXPECT_EQ(t.is_prose, 1);
}

TEST(MarkupScanner, FormatSpans) {
    expect_cases({
        {"a ''b'' c", "'a ' F0:b ' c'"},
        {"x //y// z", "'x ' F1:y ' z'"},
        {"__u__==s==~~d~~^^p^^", "F2:u F3:s F4:d F5:p"},
        // Unclosed: the rest of the text.
        {"''ab", "F0:ab"},
        {"''a", "F0:a"},
        {"''", "F0:"},
        {"''a\xC3\xA9", "F0:a\xC3\xA9"},
        // Single markers are plain.
        {"a'b_c=d~e^f", "'a'b_c=d~e^f'"},
    });
    const NodeList nodes = scan("a ''b'' c");
    EXPECT_EQ(nodes[1].span(), (ByteSpan{2, 7}));
}

TEST(MarkupScanner, FormatsHoldMarkup) {
    // SugarCube wikifies a format's inside: links and macros there are found,
    // and a marker inside a macro tag or link does not end the format.
    const NodeList nodes = scan("''[[x]] $v <<print \"''\">>'' after");
    const auto& bold = *nodes[0].get_if<AstNode::TextFormat>();
    EXPECT_EQ(describe(bold.children), "[x] ' $v ' <print>");
    EXPECT_EQ(describe(nodes), "F0:[[x]] $v <<print \"''\">> ' after'");
    // Macros inside pair with each other; a close tag of an enclosing macro
    // ends the format, unclosed, before the tag.
    EXPECT_EQ(describe(scan("//<<if $x>>a//b<</if>>//c")), "F1:<<if $x>>a//b<</if>> 'c'");
    EXPECT_EQ(describe(scan("//<<if $x>>a//b<</if>>//c")[0].get_if<AstNode::TextFormat>()->children),
              "<if>{'a' F1:b}/");
    EXPECT_EQ(describe(scan("//a<</if>>b")), "F1:a </if> 'b'");
}

TEST(MarkupScanner, DoubleSlashIsItalicsNotAComment) {
    expect_cases({
        {"x // note", "'x ' F1: note"},
        {"// at start\nnext", "F1: at start\\nnext"},
        {"a//b", "'a' F1:b"},
        {"a //b\nc//", "'a ' F1:b\\nc"},
        // A web address is not italics.
        {"x://y $z", "'x://y $z'"},
        {"see http://a.com and https://b.org", "'see http://a.com and https://b.org'"},
        {"//go to http://x.org// now", "F1:go to http://x.org ' now'"},
        {"/* c */x", "C3: c  'x'"},
        {"/% p %/x", "C0: p  'x'"},
        {"/%% p %%/x", "C1: p  'x'"},
        {"a / b", "'a / b'"},
    });
    // The macro after "//" is found and pairs.
    const NodeList nodes = scan("Text //<<if $x>>yes<</if>>");
    const auto& italic = *nodes[1].get_if<AstNode::TextFormat>();
    EXPECT_EQ(describe(italic.children), "<if>{'yes'}/");
}

TEST(MarkupScanner, VerbatimCodeAndComments) {
    expect_cases({
        {"a\"\"\"''x''\"\"\"b", "'a' V:''x'' 'b'"},
        {"\"\"\"open to the end", "V:open to the end"},
        {"<nowiki><<x>></nowiki>!", "V:<<x>> '!'"},
        {"<nowiki>rest", "V:rest"},
        {"a {{{ x\ny }}} b", "'a ' IC: x\\ny  ' b'"},
        {"{{{x}}}", "IC:x"},
        // A line break written as a carriage return and a line feed is a line break.
        {"{{{\r\nx\r\n}}}", "CODE:x\\r\\n"},
        {"<!-- c -->x", "C2: c  'x'"},
        {"<!-- [if IE]>x<![endif]-->y", "C5: [if IE]>x 'y'"},
        // A comment that nothing closes is its opener alone; the text after
        // it is read.
        {"<!-- open", "C2: ' open'"},
        {"/* open [[x]]", "C3: ' open ' [x]"},
        {"/% open <<if 1>>a<</if>>", "C0: ' open ' <if> 'a' </if>"},
        {"/%% open", "C1: ' open'"},
        // Raw HTML, scripts and style sheets are not markup, when closed.
        {"<html>;; ->>H<<- x</HTML>y", "V:;; ->>H<<- x 'y'"},
        {"<script type=\"x\">a<<b</script>", "V:a<<b"},
        {"<style>a//b</style>c", "V:a//b 'c'"},
        {"<html> open", "'<html> open'"},
    });
}

TEST(MarkupScanner, InlineStyles) {
    expect_cases({
        {"@@color:red;Hi@@", "@color:red{'Hi'}"},
        // Every "@@" opens a style, with or without declarations, to the
        // next "@@" or the end of the text.
        {"@@ no style here", "@{' no style here'}"},
        {"@@Text@@ after", "@{'Text'} ' after'"},
        {"@@@@", "@{}"},
        {"@@a#b;x@@", "@{'a#b;x'}"},
        {"@@a@@b;", "@{'a'} 'b;'"},
        {"@@a@@b@@c", "@{'a'} 'b' @{'c'}"},
        {"pay @cost; now", "'pay ' @cost{' now'}"},
        {"@@#id;x ''b''@@ after", "@#id{'x ' F0:b} ' after'"},
        {"@@.c;@@", "@.c{}"},
        // Declarations one after another, as SugarCube's inlineCss reads them.
        {"@@color:red;background:blue;Hi@@", "@color:red;background:blue{'Hi'}"},
        {"@@white-space(pre):a  b@@", "@white-space(pre){'a  b'}"},
        {"@@ color : red ; .a #b .c;white-space(pre):x@@", "@ color : red ; .a #b .c;white-space(pre){'x'}"},
        {"@@c\u00e9-1:x;y@@", "@c\u00e9-1:x{'y'}"},
        // Not declarations: a blank before "name(value):", an empty value,
        // a '|' or a line feed in a value, a class without its ';'.
        {"@@ w(pre):x@@", "@{' w(pre):x'}"},
        {"@@color:;x@@", "@{'color:;x'}"},
        {"@@color:a|b;x@@", "@{'color:a|b;x'}"},
        {"@@color:a\nb;x@@", "@{'color:a\\nb;x'}"},
        {"@@.a .b x;@@", "@{'.a .b x;'}"},
        {"mail me@x.com", "'mail me@x.com'"},
        {"@a\n;b", "'@a\\n;b'"},
        {"@", "'@'"},
        {"@1;x", "'@1;x'"},
        // An HTML attribute directive is not a style.
        {"<center @id=\"'m'+_i\">x;y", "'<center @id=\"'m'+_i\">x;y'"},
        {"<div @style=\"'w:' + $v + '%;'\">", "'<div @style=\"'w:' + $v + '%;'\">'"},
    });
    // Line-start markup is not recognised at the start of styled text.
    EXPECT_EQ(describe(scan("@@c:d;!x@@")), "@c:d{'!x'}");
    EXPECT_EQ(describe(scan("@@!x@@")), "@{'!x'}");
    // A macro body opened in a style holds its own "@@" (which opens a style
    // to the body's end): the style ends at the first "@@" after the macro's
    // close tag, or runs on; a close tag of a macro opened before the style
    // ends it.
    expect_cases({
        {"@@.a;x\n<<if $k>>\n@@.b;y@@\n<<else>>z<</if>>\n", "@.a{'x\\n' <if>{'\\n' @.b{'y'} '\\n' <else> 'z'}/ '\\n'}"},
        {"@@.a;x<<if 1>>@@y<</if>>@@ after", "@.a{'x' <if>{@{'y'}}/} ' after'"},
        {"<<if 1>>@@.a;x<</if>>y@@", "<if> @.a{'x'} </if> 'y' @{}"},
    });
    const NodeList nodes = scan("ab@@color:red;Hi@@");
    const auto& style = *nodes[1].get_if<AstNode::InlineStyle>();
    EXPECT_EQ(style.style_span, (ByteSpan{4, 13}));
    EXPECT_EQ(style.span, (ByteSpan{2, 18}));
    EXPECT_EQ(style.children[0].span(), (ByteSpan{14, 16}));
    const NodeList joined = scan("@@ color:red; #i .c;white-space(pre):x@@");
    EXPECT_EQ(joined[0].get_if<AstNode::InlineStyle>()->declarations,
              (std::vector<tolm_formats::sugarcube::ast::CssDeclaration>{{"color", "red"}, {"#", "i"}, {".", "c"}, {"white-space", "pre"}}));
    const NodeList marked = scan("ab@@x@@");
    EXPECT_EQ(marked[1].get_if<AstNode::InlineStyle>()->style_span, (ByteSpan{4, 4}));
}

TEST(MarkupScanner, HtmlStartTagsAreReadWhole) {
    expect_cases({
        // A comment opener in an attribute is text; the rest is read.
        {"<input accept=\"image/*\">\n<<include \"Next\">>", "'<input accept=\"image/*\">\\n' <include>"},
        {"<img src=x/*y> [[Go]] */", "'<img src=x/*y> ' [Go] ' */'"},
        // So is other markup.
        {"<a title=\"[[x]] ''b''\">t</a>", "'<a title=\"[[x]] ''b''\">t</a>'"},
        // No tag: the markup after "<" is read.
        {"a < b /* c */", "'a < b ' C3: c "},
    });
    // Line-start markup counts lines inside a tag.
    EXPECT_EQ(describe(scan("<p\nclass=x>\n!H")), "'<p\\nclass=x>\\n' H1{'H'}");
}

// The references of every text run, at any depth: "name@offset".
std::string text_references(const NodeList& nodes) {
    std::string out;
    tolm_formats::sugarcube::ast::walk_all_nodes(nodes, [&](const AstNode& node) {
        const auto* t = node.get_if<AstNode::Text>();
        if (!t) return;
        for (const auto& v : t->vars) {
            if (!out.empty()) out += " ";
            out += v.name + (v.path.empty() ? "" : "." + v.path) + "@" + std::to_string(v.span.start);
        }
    });
    return out;
}

TEST(MarkupScanner, StartTagsHoldNoReferences) {
    // The text runs keep the tags, but the attribute values are no prose:
    // the references are those of the text between the tags.
    const std::vector<Case> cases = {
        {"$a <span title=\"Gold: $x\" data-setter=\"$y to 1\">$b.c</span>", "$a@0 $b.c@48"},
        {"<img alt='$x'/>_t<br>$u", "_t@15 $u@21"},
        {"<b @title=\"$x\">''<i class=$y>$z</i>''</b>", "$z@29"},
        // A comment opener in a tag hides nothing after it.
        {"<a href=\"x/*\">$a</a> */ $b", "$a@14 $b@24"},
        // A tag written across lines, and one inside line markup.
        {"<p\ntitle=\"$x\">$a</p>\n!<b id=$y>$h</b>", "$a@14 $h@31"},
        // Text that is no tag keeps its references.
        {"a < $b and <$c> <3 $d", "$b@4 $c@12 $d@19"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_references(scan(c.text)), c.expected) << markup_test::escaped(c.text);
}

TEST(MarkupScanner, MacroTagsPartCommentsInTheirBodies) {
    // A macro's tags are found over the raw text, comments included; each
    // clause of its body is then read alone, so a comment closed only past
    // the clause's end hides just its opener.
    expect_cases({
        {"<<if 1>>/* [[A]]<</if>> [[B]] */ [[C]]", "<if> C3: ' ' [A] </if> ' ' [B] ' */ ' [C]"},
        {"<<if $x>>A/*<<else>>[[B]]*/<</if>>", "<if> 'A' C3: <else> [B] '*/' </if>"},
        {"<<switch $x>><<case 1>><!--<<case 2>>[[B]]--><</switch>>", "<switch> <case> C2: <case> [B] '-->' </switch>"},
        // The tags of a macro opened inside count for their own macro only.
        {"<<if 1>><<if 2>>/%<<else>>%/<</if>><</if>>", "<if> <if> C0: <else> '%/' </if> </if>"},
        // A comment closed inside its clause hides what it holds.
        {"<<if 1>>/* <<set $x to 1>> [[A]] */<</if>>", "<if> C3: <<set $x to 1>> [[A]]  </if>"},
        // Other macros do not part the body; a comment before the opening
        // tag hides it whole.
        {"<<for>>/*<<else>>*/<</for>>", "<for> C3:<<else>> </for>"},
        {"/* <<if 1>> */ x <</if>>", "C3: <<if 1>>  ' x ' </if>"},
    });
}

TEST(MarkupScanner, Variables) {
    const NodeList a = scan("$a__b__");
    ASSERT_EQ(a.size(), 1u);
    const auto& t = *a[0].get_if<AstNode::Text>();
    ASSERT_EQ(t.vars.size(), 1u);
    EXPECT_EQ(t.vars[0].name, "$a__b__");
    expect_cases({
        {"_a__b__", "'_a' F2:b"},
        {"$x.y__z__", "'$x.y__z__'"},
        {"$$''b''", "'$$' F0:b"},
        {"$5''b''", "'$5' F0:b"},
    });
    // References keep body offsets, also in nested text.
    const NodeList h = scan("\n!Hi $gold");
    const auto& heading = *h[1].get_if<AstNode::Heading>();
    const auto& inner = *heading.children[0].get_if<AstNode::Text>();
    EXPECT_EQ(inner.vars.at(0).span, (ByteSpan{5, 10}));
}

TEST(MarkupScanner, LinksAndMacroTags) {
    expect_cases({
        {"go [[Home]] now", "'go ' [Home] ' now'"},
        {"[img[pic.png][Room]]x", "[Room] 'x'"},
        {"[x] [ [", "'[x] [ ['"},
        {"a<<if $x>>b<</if>>c", "'a' <if> 'b' </if> 'c'"},
        {"<<= $x>>", "= $x"},
        // A tag without its closing ">>" or without a name is text.
        {"<<print", "'<<print'"},
        {"<<<replace \"#a\">>x", "'<<<replace \"#a\">>x'"},
        // "<<<" at the end of a line opens a blockquote block, whichever line break ends it.
        {"<<<\r\nx", "QB?{'x'}"},
        {"<<script>>a<<b>><</script>>!", "<script>{'a<<b>>'}/ '!'"},
    });
    const NodeList nodes = scan("a [[Home]] b");
    EXPECT_EQ(nodes[1].span(), (ByteSpan{2, 10}));
}

// Link markup as SugarCube's lexer reads it: markup it rejects is a parse
// error over its "[[", and the scan goes on after the character that
// follows, as SugarCube's does.
TEST(MarkupScanner, LinkMarkupSugarCubeRejects) {
    expect_cases({
        // A line feed ends link markup: the next line's link is its own.
        {"[[Go on|First\n[[Next]]", "X[[ 'Go on|First\\n' [Next]"},
        {"x [[Home", "'x ' X[[ 'Home'"},
        {"[[\n!Title", "X[[ '\\n' H1{'Title'}"},
        {"a [[Stay|StayB][$a to 1][$b to 2]] b", "'a ' X[[ 'Stay|StayB][$a to 1][$b to 2]] b'"},
        {"[[a]b]] [[c]]", "X[[ 'a]b]] ' [c]"},
        // The character after "[[" is text: it starts no macro.
        {"[[<<set $x to 1>>", "X[[ '<<set $x to 1>>'"},
        // "[[" needs a third character other than '['.
        {"[[[Hall]]]", "'[' [Hall] ']'"},
        {"x[[", "'x[['"},
        {"[[Room [2]]] on", "[Room [2]] ' on'"},
        {"* [[a|b\n[[c]]", "LI*{' ' X[[ 'a|b'} '\\n' [c]"},
    });
    const NodeList nodes = scan("ab [[x\n");
    const auto* error = nodes.at(1).get_if<AstNode::ParseError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->span, (ByteSpan{3, 5}));
}

TEST(MarkupScanner, TextRunsAreNeverEmptyOrAdjacent) {
    const NodeList nodes = scan("''a''''b''<!--x-->[[c]]");
    EXPECT_EQ(describe(nodes), "F0:a F0:b C2:x [c]");
    const NodeList mixed = scan("a\nb\n''c''\nd");
    for (std::size_t i = 1; i < mixed.size(); ++i) {
        EXPECT_FALSE(mixed[i - 1].is<AstNode::Text>() && mixed[i].is<AstNode::Text>());
    }
}

TEST(MarkupScanner, ColumnTracking) {
    // A construct that holds a line feed leaves the column at the bytes after it.
    expect_cases({
        {"/* a\n*/!h", "C3: a\\n '!h'"},
        {"{{{\nx\n}}}\n!h", "CODE:x\\n H1{'h'}"},
        {"''a''!h", "F0:a '!h'"},
        {"\n!Title", "'\\n' H1{'Title'}"},
    });
    core::BodyScanCtx ctx;
    const std::string text = "ab\ncd";
    core::resync_col_after_advance(text, 0, 2, ctx);
    EXPECT_EQ(ctx.column, 2u);
    core::resync_col_after_advance(text, 2, 99, ctx);
    EXPECT_EQ(ctx.column, 2u);
    core::resync_col_after_advance(text, 4, 3, ctx);
    EXPECT_EQ(ctx.column, 2u);
}

TEST(MarkupScanner, FlushText) {
    NodeList nodes;
    std::size_t start = 1;
    core::flush_text("x $a y", start, 5, 100, nodes);
    ASSERT_EQ(nodes.size(), 1u);
    const auto& t = *nodes[0].get_if<AstNode::Text>();
    EXPECT_EQ(t.text, " $a ");
    EXPECT_EQ(t.span, (ByteSpan{101, 105}));
    EXPECT_EQ(t.vars.at(0).span, (ByteSpan{102, 104}));
    EXPECT_EQ(start, 5u);
    core::flush_text("x $a y", start, 5, 100, nodes);
    EXPECT_EQ(nodes.size(), 1u);
}

TEST(MarkupScanner, BadInputDoesNotBreakTheScan) {
    const std::vector<std::string> inputs = {
        std::string("\xFF\xFE''\x80\x80", 6),
        std::string("a\0b<<\0>>[[\0", 11),
        "\xE2\x82",            // truncated character
        "''\xE2\x82",          // truncated character in an unclosed span
        "@@\xC3;\xC3@@",       // style text cut inside a character
        std::string(300, '<') + std::string(300, '['),
    };
    for (const auto& in : inputs) {
        const NodeList nodes = scan(in);
        std::size_t covered = 0;
        for (const auto& n : nodes) covered = std::max<std::size_t>(covered, n.span().end);
        EXPECT_LE(covered, in.size());
    }
}

TEST(MarkupScanner, LongLinesAndRepeatedOpenersScanInOnePass) {
    // Each of these would take quadratic time if a construct re-scanned the
    // rest of the text for every opener.
    const std::size_t n = 1 << 20;
    const std::vector<std::string> inputs = {
        std::string(n, 'x'),
        std::string(n, '/'),
        std::string(n, '@'),
        [&] {
            std::string s;
            while (s.size() < n) s += "@a ";
            return s;
        }(),
        [&] {
            std::string s;
            while (s.size() < n) s += "a//b ";
            return s;
        }(),
        [&] {
            std::string s;
            while (s.size() < n) s += "@@x@@";
            return s;
        }(),
        std::string(n, '|'),
        std::string(n, '-') + "x",
        // Link markup that never closes on its line, in prose, in formats
        // and in table cells.
        [&] {
            std::string s;
            while (s.size() < n) s += "[[a[ ";
            return s + "]]";
        }(),
        [&] {
            std::string s;
            while (s.size() < n) s += "''[[a'' ";
            return s;
        }(),
        [&] {
            std::string s = "|";
            while (s.size() < n) s += "[[a|";
            return s;
        }(),
    };
    for (const auto& in : inputs) {
        const NodeList nodes = scan(in);
        EXPECT_FALSE(nodes.empty());
    }
}

}  // namespace

namespace {

TEST(MarkupScanner, ScansAtTheNestingCapKeepTheirTextPlain) {
    core::BodyScanCtx ctx{7, 0, tolm_formats::sugarcube::ast::kMaxNestingDepth};
    const NodeList nodes = core::parse_body_with_ctx("!h ''b'' [[x]]", ctx);
    EXPECT_EQ(describe(nodes), "'!h ''b'' [[x]]'");
    EXPECT_EQ(nodes[0].span(), (ByteSpan{7, 21}));
    EXPECT_EQ(ctx.column, 14u);
}

}  // namespace
