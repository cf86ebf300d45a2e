/*
 * Checks the reading of one macro tag: where it ends, which node it becomes (macro, print
 * shorthand or close tag), and what is drawn from its arguments, such as variables, assignments,
 * loop variables, tokens and argument classes. parse_macro starts with the cursor just past "<<"
 * and leaves it just past what it read, while spans add the base passed in. Other tests call the
 * helpers directly: find_tag_end and its text-wide counterpart TagEnds, tag_name_end,
 * last_tag_open_in_arguments and tokenize_macro_args. Most tests are tables of a text and the
 * values expected from it, with the text as the failure message.
 */
#include "formats/sugarcube/parser/macro_parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/sugarcube/scrambled_texts.hpp"


namespace {

using namespace tolm_formats::sugarcube::ast;
using tolm_formats::sugarcube::parser::macro_parser::parse_macro;
using tolm_formats::sugarcube::parser::macro_parser::tokenize_macro_args;

// Parses the tag at the start of `text` (which begins with "<<").
AstNode parse(const std::string& text, std::size_t& pos, std::size_t base = 0) {
    // The cursor is reset on each call, so tests can pass the same pos again without clearing it.
    pos = 2;
    return parse_macro(text, pos, base, 0);
}

// The reference points into the node, so the node must be a named variable that outlives it. A
// node of another kind throws, which fails the test with a message instead of dereferencing null;
// ASSERT macros cannot serve here, as they need a function returning void.
const AstNode::Macro& macro_of(const AstNode& n) {
    const auto* m = n.get_if<AstNode::Macro>();
    if (m == nullptr) throw std::runtime_error("not a macro node");
    return *m;
}

TEST(MacroParser, TagEndAndArguments) {
    struct Case {
        std::string text;
        std::string name;
        std::string args;
        // Cursor after the tag, one past its ">>", or the end of the text if nothing closes the
        // tag.
        std::size_t end;
    };
    // White space before the arguments is dropped and white space after them is kept: "<<  goto
    // 'A' >>" gives "'A' ". In the two-line "<<set $y" case, the comment at 14 runs to the line
    // break at 20; a ">>" follows at 28, so the tag ends at 30. In the case after it no ">>"
    // follows the line break, so the slashes are text and the tag ends at 20.
    const std::vector<Case> cases = {
        {"<<if $x>>rest", "if", "$x", 9},
        {"<<  goto 'A' >>", "goto", "'A' ", 15},
        {"<<print \">>\">>x", "print", "\">>\"", 14},
        {"<<print '\\'>>'>>", "print", "'\\'>>'", 16},
        {"<<run /* >> */ 1>>", "run", "/* >> */ 1", 18},
        // A "/*" that nothing closes is text: the first ">>" ends the tag.
        {"<<run 1 /* x>> y", "run", "1 /* x", 14},
        {"<<run 1 // >>\n>>", "run", "1 // >>\n", 16},
        // A line comment runs to its line break only where a ">>" follows
        // that reading; else its slashes are text, the last comment first.
        {"<<set $y to 1 // a>>\n<<if $y>>", "set", "$y to 1 // a>>\n<<if $y", 30},
        {"<<set $y to 1 // a>> b\nc", "set", "$y to 1 // a", 20},
        {"<<set $y to 1 // note>>", "set", "$y to 1 // note", 23},
        {"<<run 1 // a>>\n2 // b>>\nc", "run", "1 // a>>\n2 // b", 23},
        // Any white space, a line break too, parts the name from the arguments.
        {"<<goto\n\t\"B\">>", "goto", "\"B\"", 13},
        // The tag pattern's white space is JavaScript's: U+FEFF is, U+180E
        // (the argument lexer's own) and U+0085 are left to the arguments.
        {"<<goto\xEF\xBB\xBF\"B\">>", "goto", "\"B\"", 14},
        {"<<goto\xE1\xA0\x8E\"B\">>", "goto", "\xE1\xA0\x8E\"B\"", 14},
        {"<<goto\xC2\x85\"B\">>", "goto", "\xC2\x85\"B\"", 13},
        {"<<link \"a\">><<goto 'b'>><</link>>", "link", "\"a\"", 12},
        // A "<<" inside does not nest, as in SugarCube: «<<set <<set $a to 1>>» is one tag.
        {"<<print <<x>> >>!", "print", "<<x", 13},
        // Outside strings a backslash is a character like any other.
        {"<<print \\>> >>", "print", "\\", 11},
        // Template literals and link markup hold ">>" as text.
        {"<<print `a>>b`>>", "print", "`a>>b`", 16},
        {"<<link [[Next >>|P]]>>", "link", "[[Next >>|P]]", 22},
        {"<<link [[a\n>>", "link", "[[a\n", 13},
        {"<<link [IMG[a>>b]]>>", "link", "[IMG[a>>b]]", 20},
        {"<<link [<img[a>>b]]]>>", "link", "[<img[a>>b]]]", 22},
        // An apostrophe inside link markup or a comment opens no string.
        {"<<include [[Other's room]]>> it's", "include", "[[Other's room]]", 28},
        {"<<set $t to 1 /* players' time */>> it's", "set", "$t to 1 /* players' time */", 35},
        // A single ">" is text: the next ">>" ends the tag.
        {"<<set _x to $a[0]>\n<<if _x>>y", "set", "_x to $a[0]>\n<<if _x", 28},
        // A string that no quote closes, or after which no ">>" follows, has
        // its quote read alone; so has a string whose backslash stands
        // before a line break.
        {"<<set $a to \"b>> c", "set", "$a to \"b", 16},
        {"<<link \"a>>\" b", "link", "\"a", 11},
        {"<<print 'a\\\n>>' b>>", "print", "'a\\\n", 14},
        // A line comment ends at a line feed: a carriage return before it
        // leaves its slashes as text.
        {"<<run 1 // a>>\r\n>>", "run", "1 // a", 14},
        {"<<nobr>>", "nobr", "", 8},
        {"<<set $a to 1", "set", "$a to 1", 13},
        {"<<>>", "", "", 4},
        {"<<", "", "", 2},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        // A base other than 0 shows whether the spans include it; the cursor must not.
        AstNode node = parse(c.text, pos, 50);
        const auto& m = macro_of(node);
        EXPECT_EQ(m.name, c.name) << c.text;
        EXPECT_EQ(m.args, c.args) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
        EXPECT_EQ(m.open_span, (ByteSpan{50, 50 + c.end})) << c.text;
        // One call reads one opening tag and looks for no close tag, so the whole span is the
        // tag's own and there is no body. Script is the exception, tested further down.
        EXPECT_EQ(m.span, m.open_span) << c.text;
        EXPECT_FALSE(m.body) << c.text;
    }
}

// One TagEnds read over a whole text, tag after tag, finds every tag's end
// where the tag read alone finds it: what it keeps from one tag (an
// unclosed comment, string or link markup, the last ">>") holds for the next.
TEST(MacroParser, TagEndsSharedOverATextAgreeWithEachTagAlone) {
    using tolm_formats::sugarcube::parser::macro_parser::find_tag_end;
    using tolm_formats::sugarcube::parser::macro_parser::TagEnds;
    // Each text leaves comments, strings or link markup open, or closes them late, so that a
    // result kept from one tag could wrongly carry over to the next.
    std::vector<std::string> texts = {
        "<<print /*x>>\n<<print /*y>>\n<<print 1>>\n",
        "<<a /* >> <<b */ >> <<c /* >> */ >> x */",
        "<<a \"x\\\"y\\\"z>> <<b \"\\\">> \\\n>>",
        "<<a 'x>> <<b 'y>> <<c `z>> <<d \"q>>",
        "<<a // x>> <<b // y>>\n<<c // z>>\r\n>>",
        "<<a [[x>> <<b [[y>> <<c ]]]]] >> [[z",
        "<<a [img[x>> <<b [<IMG[y>>]]>> <<c",
    };
    // Texts of the characters the pattern reads specially, in many orders.
    for (std::string& text : tolm_test::scrambled_texts("<>/*\"'`\\[]\n\ra ", 400, 60, 7)) {
        texts.push_back(std::move(text));
    }
    for (const std::string& text : texts) {
        // The base of 100 is added to the positions asked for and to both offsets returned.
        TagEnds shared(text, 100);
        // The search starts from every offset, including the middle of a string or comment and the
        // end of the text, not just from the end of a tag's name.
        for (std::size_t from = 0; from <= text.size(); ++from) {
            // The pair holds where the arguments end and where the tag ends; for a closed tag
            // these are the start of the ">>" and the byte after it.
            const auto alone = find_tag_end(text, from);
            const auto read = shared.find(100 + from);
            ASSERT_EQ(read.first, 100 + alone.first) << text << " from " << from;
            ASSERT_EQ(read.second, 100 + alone.second) << text << " from " << from;
        }
        // Asked backwards, it answers the same.
        TagEnds backwards(text);
        // The test comes before the decrement, so the unsigned counter visits the text's size down
        // to 0 and stops there. Going backwards, an answer kept for a later position must not be
        // given for an earlier one where it does not hold.
        for (std::size_t from = text.size() + 1; from-- > 0;) {
            ASSERT_EQ(backwards.find(from), find_tag_end(text, from)) << text << " from " << from;
        }
    }
    // A comment left open on every line ends no tag: each ends at its own ">>".
    std::string lines;
    for (int i = 0; i < 50; ++i) lines += "<<print /*x>>\n";
    TagEnds ends(lines);
    for (std::size_t i = 0; i < 50; ++i) {
        const std::size_t close = i * 14 + 11;
        EXPECT_EQ(ends.find(i * 14 + 8), std::make_pair(close, close + 2));
    }
}

TEST(MacroParser, NameSpanAndVars) {
    std::size_t pos = 0;
    // The name starts at 3, after a space, and the base of 10 makes that 13. A variable's name
    // keeps its "$" or "_", while the path leaves out the dot: "_b.c" gives "_b" and "c".
    AstNode node = parse("<< my-macro $a _b.c>>", pos, 10);
    const auto& m = macro_of(node);
    EXPECT_EQ(m.name, "my-macro");
    EXPECT_EQ(m.name_span, (ByteSpan{13, 21}));
    ASSERT_EQ(m.vars.size(), 2u);
    EXPECT_EQ(m.vars[0].span, (ByteSpan{22, 24}));
    EXPECT_EQ(m.vars[1].name, "_b");
    EXPECT_EQ(m.vars[1].path, "c");
}

TEST(MacroParser, PrintShorthand) {
    struct Case {
        std::string text;
        // Text between the "=" or "-" and the ">>", with its white space kept on both sides.
        std::string expression;
        // 1 for the "<<-" form and 0 for "<<=".
        std::uint8_t dash;
        std::size_t end;
    };
    // Strings and template literals hide a ">>" here as they do in macro arguments: in the fourth
    // case the one at 5 is inside quotes, so the tag closes with the one at 9 and ends at 11. With
    // no ">>" the expression runs to the end of the text.
    const std::vector<Case> cases = {
        {"<<= $hp + 1>>x", " $hp + 1", 0, 13},
        {"<<  = $x >>", " $x ", 0, 11},
        {"<<-$x>>", "$x", 1, 7},
        {"<<= \">>\" >>", " \">>\" ", 0, 11},
        {"<<= <<x>> >>", " <<x", 0, 9},  // no nesting: the first ">>" ends it
        {"<<= `<<b ` + _x + `>>`>>", " `<<b ` + _x + `>>`", 0, 24},
        {"<<= $x", " $x", 0, 6},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        AstNode node = parse(c.text, pos);
        const auto* p = node.get_if<AstNode::PrintShorthand>();
        ASSERT_NE(p, nullptr) << c.text;
        EXPECT_EQ(p->expression, c.expression) << c.text;
        EXPECT_EQ(p->is_dash, c.dash) << c.text;
        EXPECT_EQ(p->span, (ByteSpan{0, c.end})) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    std::size_t pos = 0;
    AstNode node = parse("<<= $hp + 1>>", pos, 100);
    const auto& p = *node.get_if<AstNode::PrintShorthand>();
    ASSERT_EQ(p.vars.size(), 1u);
    // The variable starts at 4 in the text, so the base of 100 puts it at 104; the span covers the
    // "$" too.
    EXPECT_EQ(p.vars[0].span, (ByteSpan{104, 107}));
}

// SugarCube reads "<<" as a macro tag only where its macro pattern reads a
// name right after it; anything else makes the "<<" text.
TEST(MacroParser, TagNameEnd) {
    using tolm_formats::sugarcube::parser::macro_parser::tag_name_end;
    // The answer where no name follows and the "<<" stays plain text.
    constexpr std::size_t none = std::string_view::npos;
    // The end is one past the name, so "<<if" gives 4, and the slash of a close tag counts as a
    // byte before it. The characters "=" and "-" are names by themselves. This check is stricter
    // than parse_macro, which skips white space after "<<": here a space, a tab, a digit or "_"
    // there means no name.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"<<if $x>>", 4},   {"<</if>>", 5},   {"<<=$x>>", 3},  {"<<-$x>>", 3},  {"<</=>>", 4},
        {"<<my-macro_2 x>>", 12}, {"<< Back to all</a>", none}, {"<</ if>>", none}, {"<<<if>>", none},
        {"<<1st>>", none}, {"<<_x>>", none}, {"<<", none}, {"<</", none}, {"<<\tif>>", none},
    };
    for (const auto& [text, end] : cases) EXPECT_EQ(tag_name_end(text, 0), end) << text;
    // The result counts from the start of the text, not from the "<<" at 2.
    EXPECT_EQ(tag_name_end("a <<b>>", 2), 5u);
}

// A tag's "<<" among another's arguments, read in the units the end's
// search reads: one in a string, comment or link markup is none.
TEST(MacroParser, LastTagOpenInArguments) {
    using tolm_formats::sugarcube::parser::macro_parser::find_tag_end;
    using tolm_formats::sugarcube::parser::macro_parser::last_tag_open_in_arguments;
    // The last opener wins: "<<a <<b <</c>>" has one at 4 and one at 8, and a close tag counts, so
    // the answer is 8. The shift in "1 << 2" has no name after it and is not an opener. In the
    // last case 'it' and 's' are two strings side by side, so the "<<" at 20 lies outside both.
    const std::pair<std::string, std::size_t> cases[] = {
        {"<<i\n<<for _i range $a>>", 4},
        {"<<a <<b <</c>>", 8},
        {"<<link \"<<b>>\">>", std::string::npos},
        {"<<link [[Bob's <<b>>]]>>", std::string::npos},
        {"<<run /* <<b */ 1>>", std::string::npos},
        {"<<set $x to 1 << 2>>", std::string::npos},
        {"<<set $x to 'it''s' <<b>>", 20},
    };
    for (const auto& [text, want] : cases) {
        // These names end at the first space or line feed, which is where the arguments begin. The
        // end comes from find_tag_end, so both functions read the same range.
        const std::size_t from = text.find_first_of(" \n");
        const std::size_t end = find_tag_end(text, from).first;
        EXPECT_EQ(last_tag_open_in_arguments(text, from, end), want) << text;
    }
}

TEST(MacroParser, CloseTags) {
    struct Case {
        std::string text;
        std::string name;
        // Covers the name alone, without the slash or white space before it. For "<</>>" it is
        // empty and sits at 3, where a name would start.
        ByteSpan name_span;
        std::size_t end;
    };
    // Just the first word is the name; the words after it are dropped but still belong to the
    // tag's span. In "<</if '>>' >>" the ">>" at 7 ends the tag although it is quoted, so the
    // cursor stops at 9.
    const std::vector<Case> cases = {
        {"<</if>>", "if", {3, 5}, 7},
        {"<</ if extra words>>x", "if", {4, 6}, 20},
        {"<< /link>>", "link", {4, 8}, 10},
        {"<</>>", "", {3, 3}, 5},
        {"<</if '>>' >>", "if", {3, 5}, 9},  // no quote handling in close tags
        {"<</if", "if", {3, 5}, 5},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        AstNode node = parse(c.text, pos);
        const auto* t = node.get_if<AstNode::CloseTag>();
        ASSERT_NE(t, nullptr) << c.text;
        EXPECT_EQ(t->name, c.name) << c.text;
        EXPECT_EQ(t->name_span, c.name_span) << c.text;
        EXPECT_EQ(t->span, (ByteSpan{0, c.end})) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
}

TEST(MacroParser, SetForms) {
    struct Case {
        std::string text;
        // Whether the arguments parse as an assignment at all. When false, the columns after it
        // are fillers and are not compared.
        bool present;
        AssignmentOperator op;
        std::string target;
        std::string path;
        std::optional<std::string> value;
        // For "into" the span runs up to the operator, so it takes in the space that the value's
        // text leaves out: 6 to 10 for a three-byte "x" in quotes.
        std::optional<ByteSpan> value_span;
        ByteSpan op_span;
    };
    // Argument text starts at index 6 ("<<set " is six bytes).
    const std::vector<Case> cases = {
        {"<<set $gold to 5>>", true, AssignmentOperator::To, "$gold", "", "5", ByteSpan{15, 16}, {12, 14}},
        {"<<SET $a = 1 >>", true, AssignmentOperator::Assign, "$a", "", "1 ", ByteSpan{11, 13}, {9, 10}},
        {"<<set $a.b-c.d += 2>>", true, AssignmentOperator::AddAssign, "$a", "b-c.d", "2", ByteSpan{18, 19}, {15, 17}},
        {"<<set _i++>>", true, AssignmentOperator::Increment, "_i", "", std::nullopt, std::nullopt, {8, 10}},
        {"<<set $n-->>", true, AssignmentOperator::Decrement, "$n", "", std::nullopt, std::nullopt, {8, 10}},
        {"<<set $a -= 1>>", true, AssignmentOperator::SubAssign, "$a", "", "1", ByteSpan{12, 13}, {9, 11}},
        {"<<set $a *= 2>>", true, AssignmentOperator::MulAssign, "$a", "", "2", ByteSpan{12, 13}, {9, 11}},
        {"<<set $a /= 2>>", true, AssignmentOperator::DivAssign, "$a", "", "2", ByteSpan{12, 13}, {9, 11}},
        {"<<set $a %= 2>>", true, AssignmentOperator::ModAssign, "$a", "", "2", ByteSpan{12, 13}, {9, 11}},
        {"<<set $a =>>", true, AssignmentOperator::Assign, "$a", "", std::nullopt, std::nullopt, {9, 10}},
        {"<<set $a to\t>>", true, AssignmentOperator::To, "$a", "", std::nullopt, std::nullopt, {9, 11}},
        {"<<set \"x\" into $list>>", true, AssignmentOperator::Into, "$list", "", "\"x\"", ByteSpan{6, 10}, {10, 14}},
        {"<<set 'into' into _t.k>>", true, AssignmentOperator::Into, "_t", "k", "'into'", ByteSpan{6, 13}, {13, 17}},
        {"<<set $a == 1>>", false, {}, "", "", std::nullopt, std::nullopt, {}},
        {"<<set $a total>>", false, {}, "", "", std::nullopt, std::nullopt, {}},
        {"<<set $a to>>", false, {}, "", "", std::nullopt, std::nullopt, {}},
        {"<<set $a +=>>", false, {}, "", "", std::nullopt, std::nullopt, {}},
        {"<<set $a>>", false, {}, "", "", std::nullopt, std::nullopt, {}},
        {"<<set 5 to $a>>", false, {}, "", "", std::nullopt, std::nullopt, {}},
        {"<<set into $a>>", false, {}, "", "", std::nullopt, std::nullopt, {}},
        {"<<set>>", false, {}, "", "", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        AstNode node = parse(c.text, pos);
        const auto& m = macro_of(node);
        ASSERT_EQ(m.set_assignment.has_value(), c.present) << c.text;
        // Returning to the loop here keeps the dereference below away from an absent assignment.
        if (!c.present) continue;
        const auto& sa = *m.set_assignment;
        EXPECT_EQ(sa.op, c.op) << c.text;
        EXPECT_EQ(sa.target.name, c.target) << c.text;
        EXPECT_EQ(sa.target.path, c.path) << c.text;
        EXPECT_EQ(sa.target.is_target, 1) << c.text;
        // A leading "_" marks a temporary variable and "$" a story variable, so the expected flag
        // comes from the name itself.
        EXPECT_EQ(sa.target.is_temporary, c.target[0] == '_' ? 1 : 0) << c.text;
        EXPECT_EQ(sa.value, c.value) << c.text;
        EXPECT_EQ(sa.value_span, c.value_span) << c.text;
        EXPECT_EQ(sa.operator_span, c.op_span) << c.text;
    }
}

TEST(MacroParser, SetTargetSpanIncludesPath) {
    std::size_t pos = 0;
    // The target's span covers the name, the dot and the path: "$a.b" is 6 to 10.
    AstNode node = parse("<<set $a.b to 1>>", pos);
    EXPECT_EQ(macro_of(node).set_assignment->target.span, (ByteSpan{6, 10}));
}

TEST(MacroParser, WidgetCaptureFor) {
    std::size_t pos = 0;
    // A quoted widget name gives no name span; a bare word does, and the span leaves out the
    // "container" after it.
    AstNode w = parse("<<widget \"x\">>", pos);
    EXPECT_FALSE(macro_of(w).widget_name_span);
    AstNode w2 = parse("<<Widget my-w container>>", pos);
    EXPECT_EQ(macro_of(w2).widget_name_span, (ByteSpan{9, 13}));

    // The first variable is the one recorded; "$c" after the comma is left out. The variable
    // counts as a target because capture takes it over for its body. "$5" is no variable, since a
    // name cannot start with a digit.
    AstNode c = parse("<<capture _a.b, $c>>", pos);
    ASSERT_TRUE(macro_of(c).capture_var);
    EXPECT_EQ(macro_of(c).capture_var->name, "_a");
    EXPECT_EQ(macro_of(c).capture_var->path, "b");
    EXPECT_EQ(macro_of(c).capture_var->span, (ByteSpan{10, 14}));
    EXPECT_EQ(macro_of(c).capture_var->is_target, 1);
    AstNode c2 = parse("<<capture $5>>", pos);
    EXPECT_FALSE(macro_of(c2).capture_var);

    // The key is written by the loop, so it is a target, while the value variable is only read.
    // The value's span, 10 to 19, includes its path.
    AstNode f = parse("<<for _k, $obj.list>>", pos);
    const auto& fv = macro_of(f).for_vars;
    ASSERT_TRUE(fv);
    EXPECT_EQ(fv->key_var.name, "_k");
    EXPECT_EQ(fv->key_var.is_target, 1);
    EXPECT_EQ(fv->key_var.is_temporary, 1);
    EXPECT_EQ(fv->value_var.name, "$obj");
    EXPECT_EQ(fv->value_var.path, "list");
    EXPECT_EQ(fv->value_var.is_target, 0);
    EXPECT_EQ(fv->value_var.span, (ByteSpan{10, 19}));
    // The pair needs a temporary key, a comma and a variable after it; each of these texts lacks
    // one of them.
    for (const char* text : {"<<for _i>>", "<<for $k, $v>>", "<<for _i to 5>>", "<<for _i, 5>>"}) {
        AstNode n = parse(text, pos);
        EXPECT_FALSE(macro_of(n).for_vars) << text;
    }
}

TEST(MacroParser, ArgumentTokens) {
    struct Tok {
        std::string text;
        // One of the kArg constants, kept as a number so that it can be joined with the text
        // below.
        std::uint8_t kind;
    };
    struct Case {
        std::string args;
        std::vector<Tok> tokens;
    };
    // Some input yields no token: "true", "typeof", operators, the negative number -5, a malformed
    // "_1abc" and a bare non-ASCII letter. Bracketed groups are skipped whole, and a ")" in a
    // string does not close one, so the call to f leaves just "f" and "b". "1.2.3" splits into
    // "1.2" and "3".
    const std::vector<Case> cases = {
        {"\"Go\" 'Room'", {{"Go", kArgQuoted}, {"Room", kArgQuoted}}},
        {"$a.b, _c", {{"$a.b", kArgVariable}, {"_c", kArgVariable}}},
        {"true typeof x", {{"x", kArgWord}}},
        {"-5 5.5 1.2.3", {{"5.5", kArgWord}, {"1.2", kArgWord}, {"3", kArgWord}}},
        {"f(a, \")\") b", {{"f", kArgWord}, {"b", kArgWord}}},
        {"[1, [2]] {a: 1} z", {{"z", kArgWord}}},
        {"_1abc word-x", {{"word-x", kArgWord}}},
        {"\"unclosed", {{"unclosed", kArgQuoted}}},
        // A quoted argument is a JavaScript string: its text is its value.
        {"'a\\'b'", {{"a'b", kArgQuoted}}},
        {R"('Hottub \[Event\]')", {{"Hottub [Event]", kArgQuoted}}},
        {"a >= b", {{"a", kArgWord}, {"b", kArgWord}}},
        {"\xC3\xA9 x", {{"x", kArgWord}}},
    };
    for (const auto& c : cases) {
        auto toks = tokenize_macro_args(c.args, 0);
        std::vector<std::string> got;
        // Text and kind are joined into one string, so a mismatch prints both lists readably.
        // to_string writes the kind as digits, where streaming a uint8_t would print a character.
        for (const auto& t : toks) got.push_back(t.text + "/" + std::to_string(t.kind));
        std::vector<std::string> want;
        for (const auto& t : c.tokens) want.push_back(t.text + "/" + std::to_string(t.kind));
        EXPECT_EQ(got, want) << c.args;
    }
    auto toks = tokenize_macro_args("\"ab\" 'c", 10);
    ASSERT_EQ(toks.size(), 2u);
    // The span includes the quotes although the token's text does not: "ab" takes four bytes from
    // 10. The unclosed 'c runs to the end of the text, 17.
    EXPECT_EQ(toks[0].span, (ByteSpan{10, 14}));
    EXPECT_EQ(toks[1].span, (ByteSpan{15, 17}));
}

TEST(MacroParser, ArgumentClasses) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> classes;  // empty: structured_args absent
    };
    // The class depends on the macro, the argument's place and how it is written. A string is a
    // label first in link but a passage first in goto. In numberbox a bare 5.5 is a number and a
    // quoted "5" an expression, while "$n" is a variable even in quotes. structured_args is absent
    // where nothing gives a token, as in "<<goto -5 true>>", but also for "<<if $x>>", which has
    // one. "Link" with a capital gets no classes.
    const std::vector<Case> cases = {
        {"<<link \"Go\" \"Room\">>", {kClassLabel, kClassPassage}},
        {"<<link \"Go\" $dest>>", {kClassLabel, kClassVariable}},
        {"<<goto \"Room\">>", {kClassPassage}},
        {"<<goto $dest>>", {kClassVariable}},
        {"<<back \"Go\" \"Room\">>", {kClassLabel, kClassPassage}},
        {"<<include \"A\" \"div\">>", {kClassPassage, kClassText}},
        {"<<choice \"A\" \"text\">>", {kClassPassage, kClassText}},
        {"<<numberbox \"$n\" 5.5 \"Room\" autofocus>>", {kClassVariable, kClassNumber, kClassPassage, kClassKeyword}},
        {"<<numberbox \"$n\" \"5\">>", {kClassVariable, kClassExpression}},
        {"<<append \"#id\">>", {kClassSelector}},
        {"<<addclass \"#a\" \"cls\">>", {kClassSelector, kClassText}},
        {"<<addclass \"#a\" $c>>", {kClassSelector, kClassExpression}},
        {"<<textarea $v \"d\" autofocus extra>>", {kClassVariable, kClassText, kClassKeyword, kClassKeyword}},
        {"<<textarea \"plain\" 'x' \"y\">>", {kClassExpression, kClassText, kClassExpression}},
        {"<<goto -5 true>>", {}},
        {"<<if $x>>", {}},
        {"<<unknownmacro \"a\">>", {}},
        {"<<print true>>", {}},
        {"<<Link \"a\" \"b\">>", {}},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        AstNode node = parse(c.text, pos);
        const auto& m = macro_of(node);
        if (c.classes.empty()) {
            EXPECT_FALSE(m.structured_args) << c.text;
            continue;
        }
        ASSERT_TRUE(m.structured_args) << c.text;
        std::vector<std::uint8_t> got;
        // The kind of a structured argument is its class, not the token kind that ArgumentTokens
        // checks.
        for (const auto& a : *m.structured_args) got.push_back(a.kind);
        EXPECT_EQ(got, c.classes) << c.text;
    }
}

TEST(MacroParser, ScriptRawBody) {
    std::string text = "<<script>>let a = '<<b>>';<</script>>after";
    std::size_t pos = 0;
    // The opening tag takes 10 bytes and the body 16, so with base 5 the text spans 15 to 31 and
    // the close tag 31 to 42. The cursor leaves the base out and stops at 37, before "after". The
    // "<<b>>" stays raw text and does not become a node.
    AstNode node = parse(text, pos, 5);
    const auto& m = macro_of(node);
    ASSERT_TRUE(m.body);
    ASSERT_EQ(m.body->size(), 1u);
    const auto& t = *m.body->front().get_if<AstNode::Text>();
    EXPECT_EQ(t.text, "let a = '<<b>>';");
    EXPECT_EQ(t.is_prose, 0);
    EXPECT_EQ(t.span, (ByteSpan{15, 31}));
    EXPECT_EQ(m.close_span, (ByteSpan{31, 42}));
    EXPECT_EQ(m.span, (ByteSpan{5, 42}));
    EXPECT_EQ(pos, 37u);

    // A body that is present but empty differs from no body: the script was read and held nothing.
    // White space before the close tag's name is accepted.
    std::string spaced = "<<script>><</ script>>";
    AstNode s2 = parse(spaced, pos);
    EXPECT_TRUE(macro_of(s2).body->empty());
    EXPECT_EQ(macro_of(s2).close_span, (ByteSpan{10, 22}));

    // The close tag is matched by case, so "<</SCRIPT>>" becomes part of the body, which then runs
    // to the end of the text and leaves no close span.
    std::string open = "<<script>>x = 1;<</SCRIPT>>";
    AstNode s3 = parse(open, pos);
    EXPECT_FALSE(macro_of(s3).close_span);
    EXPECT_EQ(macro_of(s3).body->front().get_if<AstNode::Text>()->text, "x = 1;<</SCRIPT>>");
    EXPECT_EQ(pos, open.size());
}

TEST(MacroParser, BadInputNeverCrashes) {
    // A cursor past the end of the text throws instead of reading out of bounds.
    std::size_t pos = 99;
    EXPECT_THROW(parse_macro("<<x>>", pos, 0, 0), std::out_of_range);
    std::string junk = "<<";
    // 53 is odd, so the loop goes through all 256 byte values again and again, NUL and invalid
    // UTF-8 included.
    for (int i = 0; i < 100000; ++i) junk.push_back(static_cast<char>((i * 53 + 7) & 0xFF));
    pos = 2;
    EXPECT_NO_THROW(parse_macro(junk, pos, 0, 0));
    // Openers do not nest, so 200,000 of them must cost no stack depth. With no ">>" the tag takes
    // the whole text.
    std::string deep = "<<print " + std::string(200000, '<');
    pos = 2;
    EXPECT_NO_THROW(parse_macro(deep, pos, 0, 0));
    EXPECT_EQ(pos, deep.size());
    // The text ends in a backslash inside an open string. Skipping the escaped byte must not carry
    // the cursor past the end, which the last check confirms.
    std::string esc = "<<set $a to \"\\";
    pos = 2;
    EXPECT_NO_THROW(parse_macro(esc, pos, 0, 0));
    EXPECT_EQ(pos, esc.size());
}

}  // namespace
