/*
 * Tests the text scanning that works out what surrounds a cursor in a SugarCube story: byte
 * offsets, passage names, half-typed names, open macro calls and macro arguments. The helpers take
 * plain text with a position or a prefix, so no parsed document is needed. Several tables mark the
 * cursor with "|" and either cut the text there or remove the mark before the call. Much of the
 * table data concerns one shared question, where a macro tag ends when strings, comments,
 * backquotes or link markup contain ">>" or an apostrophe.
 */
#include "formats/sugarcube/lsp/cursor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "formats/sugarcube/lsp/syntax_detect.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"

namespace tolm_formats::sugarcube {
namespace {

namespace cc = types::completion_context;
using lsp::syntax_detect::find_macro_at_position_impl;
using lsp::syntax_detect::scan_line_for_macro_events_impl;

TEST(LineCharToByteOffset, PositionTable) {
    struct Case {
        std::string_view text;
        std::uint32_t line, character;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"", 3, 4, 0},
        {"ab\ncd", 0, 1, 1},
        {"ab\ncd", 1, 1, 4},
        {"ab\ncd", 1, 9, 5},
        {"ab\ncd", 5, 0, 5},
        {"ab\r\ncd", 0, 9, 3},            // the carriage return belongs to the line
        {"\xF0\x9F\x98\x80x", 0, 1, 4},  // a column inside a surrogate pair
        {"\xF0\x9F\x98\x80x", 0, 2, 4},
        {"\xF0\x9F\x98\x80x", 0, 3, 5},
        {"\xC3\xA9x", 0, 1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line_char_to_byte_offset(c.text, c.line, c.character), c.expected)
            << c.text << " " << c.line << ":" << c.character;
    }
}

// Unlike the byte offset above, the prefix leaves out the carriage return: "ab\r\ncd" at column 9
// gives "ab", though the offset there is 3. A line that does not exist gives an empty prefix.
TEST(LinePrefix, CutsAtUtf16ColumnsAndDropsCarriageReturn) {
    EXPECT_EQ(line_prefix("ab\r\ncd", 0, 9), "ab");
    EXPECT_EQ(line_prefix("ab\ncd", 1, 1), "c");
    EXPECT_EQ(line_prefix("ab\n", 1, 0), "");
    EXPECT_EQ(line_prefix("ab", 4, 2), "");
    EXPECT_EQ(line_prefix("\xF0\x9F\x98\x80x", 0, 1), "\xF0\x9F\x98\x80");
    EXPECT_EQ(line_prefix("\xF0\x9F\x98\x80x", 0, 3), "\xF0\x9F\x98\x80x");
}

// A result needs both a macro that takes a passage and a quote still open at the end of the
// prefix. Three quotes leave the last one open, while two form a finished string. An open quote in
// <<set>> does not qualify.
TEST(DetectPassageInQuote, Cases) {
    EXPECT_EQ(detect_passage_in_quote("<<goto \""), (types::CompletionContext{cc::PassageArgument{"", "goto", false}}));
    EXPECT_FALSE(detect_passage_in_quote("<<goto \"Start\">> more"));
    EXPECT_TRUE(detect_passage_in_quote("<<goto \"\"\""));
    EXPECT_FALSE(detect_passage_in_quote("<<goto \"a\""));
    EXPECT_FALSE(detect_passage_in_quote("<<set $x to \""));
    // The later tag decides.
    auto later = detect_passage_in_quote("<<goto \"a\">> <<include \"");
    ASSERT_TRUE(later);
    EXPECT_EQ(std::get<cc::PassageArgument>(*later).macro_name, "include");
}

// The quoted partial keeps its backslashes as typed. The sigil partial runs over dots and
// non-ASCII letters but stops at a blank, so "$go to" gives "go".
TEST(ExtractPartials, QuoteAndSigil) {
    EXPECT_EQ(extract_partial_in_quote("<<goto \"Sta"), "Sta");
    EXPECT_EQ(extract_partial_in_quote("<<goto \"a\\\"b"), "a\\\"b");  // escaped quote not counted
    EXPECT_EQ(extract_partial_in_quote("<<goto \"a\\\\\"b"), "");     // two backslashes: counted
    EXPECT_EQ(extract_partial_in_quote("no quotes"), "");
    EXPECT_EQ(extract_partial_after_sigil("<<set $player.na", '$'), "player.na");
    EXPECT_EQ(extract_partial_after_sigil("<<set $go to", '$'), "go");
    EXPECT_EQ(extract_partial_after_sigil("<<set $gr\xC3\xBC\xC3\x9F", '$'), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(extract_partial_after_sigil("none", '$'), "");
}

// Case matters, and a member after the namespace ends the match: "State.variables." gives nothing,
// while a doubled dot still gives "State".
TEST(FindNamespaceBeforeDot, Cases) {
    EXPECT_EQ(find_namespace_before_dot("State.."), "State");
    EXPECT_EQ(find_namespace_before_dot("x = setup."), "setup");
    EXPECT_FALSE(find_namespace_before_dot("state."));
    EXPECT_FALSE(find_namespace_before_dot("State.variables."));
}

// The flag tells whether the macro encloses a body, as link does and goto does not. A closing tag
// and plain text both give an empty name and false.
TEST(ResolveMacroNameFromOffset, Cases) {
    EXPECT_EQ(resolve_macro_name_from_offset("<<link"), (std::pair<std::string, bool>{"link", true}));
    EXPECT_EQ(resolve_macro_name_from_offset("<<goto"), (std::pair<std::string, bool>{"goto", false}));
    EXPECT_EQ(resolve_macro_name_from_offset("<</if"), (std::pair<std::string, bool>{"", false}));
    EXPECT_EQ(resolve_macro_name_from_offset("text"), (std::pair<std::string, bool>{"", false}));
}

// An empty string and no value mean different things here: the first is a closing tag with nothing
// typed yet, the second is no such tag. A bare "<<" counts as the first.
TEST(DetectCloseTagContext, Cases) {
    EXPECT_EQ(detect_close_tag_context("x <</"), "");
    EXPECT_EQ(detect_close_tag_context("x <</li"), "li");
    EXPECT_FALSE(detect_close_tag_context("<</my-widget"));
    EXPECT_EQ(detect_close_tag_context("text <<"), "");
    EXPECT_FALSE(detect_close_tag_context("text"));
}

TEST(PassageHeaders, EnclosingAndAtPosition) {
    const std::string_view text = ":: Start [tag]\r\nbody\n\n:: Second\nmore\n";
    EXPECT_EQ(find_enclosing_passage_name(text, 1), "Start");
    EXPECT_EQ(find_enclosing_passage_name(text, 4), "Second");
    // A line past the end still belongs to the last passage.
    EXPECT_EQ(find_enclosing_passage_name(text, 99), "Second");
    EXPECT_FALSE(find_enclosing_passage_name("no header\n", 0));
    EXPECT_FALSE(find_enclosing_passage_name("", 0));
    EXPECT_EQ(find_passage_header_at_position(text, 0), "Start");
    EXPECT_FALSE(find_passage_header_at_position(text, 1));
    EXPECT_FALSE(find_passage_header_at_position(text, 40));
    // A header without a name is treated as no header.
    EXPECT_FALSE(find_passage_header_at_position("::\n", 0));
}

// The stack lists open calls outermost first, and only names in the body set are pushed, so
// <<set>> never appears.
TEST(OpenMacroStack, Cases) {
    const auto body = macros::classifiers::body_macro_names();
    auto stack = [&](std::string_view text) { return build_open_macro_stack_at_offset(text, text.size(), body); };
    EXPECT_EQ(stack("<<if $a>><<for _i to 0; _i lt 3; _i++>><<link \"x\">>"),
              (std::vector<std::string>{"if", "for", "link"}));
    // Closing an outer call also drops the calls left open inside it.
    EXPECT_TRUE(stack("<<if $a>><<for _i range $b>><</if>>").empty());
    // The last tag has no ">>" yet, so its body has not begun and it is not on the stack.
    EXPECT_EQ(stack("<<if $a>><<set $b to 1>><<for _i range $c"), (std::vector<std::string>{"if"}));
    EXPECT_EQ(stack("<<if \">>\" /* >> */>>"), (std::vector<std::string>{"if"}));
    // The ">>" in the line comment does not end the tag; the one on the next line does.
    EXPECT_EQ(stack("<<if $a // >>\n>>"), (std::vector<std::string>{"if"}));
    // A closing tag that matches no open call changes nothing.
    EXPECT_EQ(stack("<<if $a>><</for>>"), (std::vector<std::string>{"if"}));
    // The offset limits the scan.
    EXPECT_TRUE(build_open_macro_stack_at_offset("<<if $a>>", 5, body).empty());
    // SugarCube's other spelling closes too; a closing tag being typed
    // closes nothing and hides no tag after it.
    EXPECT_EQ(stack("<<if $a>><<for _i range $b>><<endfor>>"), (std::vector<std::string>{"if"}));
    EXPECT_EQ(stack("<<for _i range $b>><</pa\n<<link \"x\">>"), (std::vector<std::string>{"for", "link"}));
    EXPECT_TRUE(stack("<<if $a>>\n<<i\n<</if>>").empty());
    EXPECT_EQ(stack("<<link `\"<<\" + $b`>>"), (std::vector<std::string>{"link"}));
    // Link and image markup is one unit; a tag in a string is no tag being typed.
    EXPECT_EQ(stack("<<link [[Bob's room]]>>Go"), (std::vector<std::string>{"link"}));
    EXPECT_EQ(stack("<<button [[Go|Bob's room]]>><<if $a>>x<</if>>"), (std::vector<std::string>{"button"}));
    EXPECT_EQ(stack("<<link [img[it's.png]]>>"), (std::vector<std::string>{"link"}));
    EXPECT_EQ(stack("<<for _i range $b>><<link \"<<if x>>\">>"), (std::vector<std::string>{"for", "link"}));
    EXPECT_EQ(stack("<<if $a /* it's */>>"), (std::vector<std::string>{"if"}));
}

// A call of a name written at "|" has its own closing tag after it only
// where the calls of that name open before it leave one unclaimed.
TEST(OwnClosingTag, CountedAsSugarCubePairsCalls) {
    const struct {
        std::string_view text;
        std::string_view name;
        bool follows;
    } cases[] = {
        {"x|<</if>>", "if", true},
        {"<<if $a>>|<</if>>", "if", false},
        {"<<if $a>>|<</if>><</if>>", "if", true},
        {"<<if $a>><</if>>|<</if>>", "if", true},
        {"|<<if $g>>G<</if>>", "if", false},
        {"|<<if $g>>G<</if>><</if>>", "if", true},
        {"<<link \"a\">><<if $x>>|<</if>><</link>>", "link", false},
        {"<<link \"a\">><<if $x>>|<</if>><</link>>", "if", false},
        {"<<for _i range $a>>|<<endfor>>", "for", false},
        {"|<<endfor>>", "for", true},
        {"|<<endfor 1>>", "for", false},
        {"|<</link>>", "if", false},
        {"|<<link \"<</link>>\">>", "link", false},
        {"<<link [[Bob's room]]>>|<</link>>", "link", false},
        {"|<<link [[I don't want to die|Start]]>><</link>>", "link", false},
        {"|<<li\n<</link>>", "link", true},
    };
    for (const auto& c : cases) {
        const std::size_t bar = c.text.find('|');
        const std::string_view before = c.text.substr(0, bar);
        const std::string_view after = c.text.substr(bar + 1);
        EXPECT_EQ(own_closing_tag_follows(before, read_macro_tags(before), after, read_macro_tags(after), c.name),
                  c.follows)
            << c.text << " " << c.name;
    }
}

TEST(FindMacroAtPosition, Cases) {
    const std::string_view link = "x <<link \"a>>b\" \"P\">> y";
    // Offset 10 lies inside the first string, whose ">>" must not end the call. The end is
    // exclusive and takes in the real ">>" at 19 and 20, so it is 21.
    auto at = find_macro_at_position_impl(link, 10);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->name, "link");
    EXPECT_EQ(at->start, 2u);
    EXPECT_EQ(at->end, link.find(" y"));
    EXPECT_EQ(at->name_start, 4u);
    EXPECT_EQ(at->name_end, 8u);
    EXPECT_FALSE(at->unclosed);

    // A call with no ">>" reaches to the end of the text, and a cursor standing exactly there is
    // still inside it.
    const std::string_view open = "<<if $x";
    auto unclosed = find_macro_at_position_impl(open, open.size());
    ASSERT_TRUE(unclosed);
    EXPECT_EQ(unclosed->name, "if");
    EXPECT_TRUE(unclosed->unclosed);
    EXPECT_EQ(unclosed->end, open.size());

    // Backquoted text is skipped as SugarCube skips it: its apostrophe
    // opens no string, and its ">>" closes nothing.
    const std::string_view backquoted = "<<run f(`You're <<b>> here`)>> [[";
    EXPECT_FALSE(find_macro_at_position_impl(backquoted, backquoted.size()));
    auto inside = find_macro_at_position_impl(backquoted, 10);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->end, backquoted.find(" [["));

    // A closing tag is found too, under its name without the slash.
    auto close = find_macro_at_position_impl("a <</if>> b", 5);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->name, "if");
    EXPECT_FALSE(find_macro_at_position_impl("<<a>> text", 8));
    EXPECT_FALSE(find_macro_at_position_impl("<< >> <<", 1));
}

// The reader ends a call where SugarCube's macro pattern ends it, and reads
// "<<" without a name right after it as text. `|` marks the position; the
// call found there, by name, or none.
TEST(FindMacroAtPosition, EndsCallsWhereSugarCubeDoes) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
        bool unclosed = false;
    };
    // A single ">" does not end a call. In "<<set _x to $args[0]>\n<<if _x>>" the set call
    // therefore runs on to the next ">>" and swallows the if tag, so the cursor inside that tag
    // reports "set". Without any later ">>" the same call is unclosed.
    const std::vector<Case> cases = {
        {"<<include [[Other's room]]>>\nText [[|", std::nullopt},
        {"<<link [[It's late->Other]]>><</link>>\nText <<|", std::nullopt},
        {"<<set $t to 1 /* players' time */>>\nAt [[|", std::nullopt},
        {"<<set _x to $args[0]>\n<<if _x>>yes<</if>>\nGo [[|", std::nullopt},
        {"<<set _x to $args[0]>\n<<if _|x>>", "set"},
        {"<<set _x to $args[0]>\nGo [[|", "set", true},
        {"<a href=\"/\"><< Back to all puzzles</a>\nGo [[|", std::nullopt},
        {"<< Back <<link \"a\" \"b|\">>", "link"},
        {"<</ if>> [[|", std::nullopt},
        {"<<= $x|>>", "="},
        {"<<link \"It's\" [[|", "link", true},
        // A line comment runs over its line feed only where a ">>" follows.
        {"<<run 1 // a>>\n2 [[|", std::nullopt},
        {"<<run 1 // a>>\n2 [[|>>", "run"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        const std::size_t at = text.find('|');
        // Once the mark is erased, its old index is the cursor's offset in the remaining text.
        text.erase(at, 1);
        const auto found = find_macro_at_position_impl(text, at);
        // Stops before the name is read from a row that expects none.
        ASSERT_EQ(found.has_value(), c.name.has_value()) << c.text;
        if (!found) continue;
        EXPECT_EQ(found->name, *c.name) << c.text;
        EXPECT_EQ(found->unclosed, c.unclosed) << c.text;
    }
    // Folding reads the same tags.
    EXPECT_EQ(scan_line_for_macro_events_impl("<< Back <<if $x>>", 0),
              (std::vector<plugin::MacroBlockEvent>{{"if", 0, true}}));
    EXPECT_TRUE(scan_line_for_macro_events_impl("<< if $x>> <</ if>>", 0).empty());
    // The if tag is swallowed by the set call with the single ">", so link gives the only event.
    EXPECT_EQ(scan_line_for_macro_events_impl("<<set _x to 1> <<if $x>> <<link [[It's|A]]>>", 0),
              (std::vector<plugin::MacroBlockEvent>{{"link", 0, true}}));
}

// The number passed in comes back as the line of each event. <<else>> gives no event, a closing
// </goto> does although its opening tag does not, and an opening tag still missing its ">>" counts
// as open.
TEST(ScanLineForMacroEvents, Cases) {
    using plugin::MacroBlockEvent;
    EXPECT_EQ(scan_line_for_macro_events_impl("<<if $a>>x<<else>>y<</if>>", 4),
              (std::vector<MacroBlockEvent>{{"if", 4, true}, {"if", 4, false}}));
    EXPECT_EQ(scan_line_for_macro_events_impl("<<goto \"x\">><</goto>>", 1),
              (std::vector<MacroBlockEvent>{{"goto", 1, false}}));
    EXPECT_EQ(scan_line_for_macro_events_impl("<<widget \"w\"", 2), (std::vector<MacroBlockEvent>{{"widget", 2, true}}));
    EXPECT_TRUE(scan_line_for_macro_events_impl("<", 0).empty());
}

// SugarCube's argument lexer: a quoted string, a backquoted expression and
// link markup are one argument each; a bareword runs to the next blank.
TEST(LexMacroArguments, ReadsArgumentsAsSugarCubeDoes) {
    using Kind = MacroArgument::Kind;
    struct Case {
        std::string_view args;
        std::vector<std::tuple<Kind, std::string_view, bool>> want;  // kind, text, closed
    };
    // A quote starts a string only at the start of an argument: Hall"Cellar" is one bareword, yet
    // two strings that touch are two arguments. An unclosed string or link runs to the end of the
    // input and is flagged as not closed.
    const Case cases[] = {
        {R"( "Go" 'a b' `x + "y"` [[A|B]] bare)",
         {{Kind::String, R"("Go")", true},
          {Kind::String, "'a b'", true},
          {Kind::Expression, R"(`x + "y"`)", true},
          {Kind::SquareBracket, "[[A|B]]", true},
          {Kind::Bareword, "bare", true}}},
        {R"(Dark Hall"Cellar")", {{Kind::Bareword, "Dark", true}, {Kind::Bareword, R"(Hall"Cellar")", true}}},
        {R"("a\"b""c")", {{Kind::String, R"("a\"b")", true}, {Kind::String, R"("c")", true}}},
        {"[img[a.png][Next]]", {{Kind::SquareBracket, "[img[a.png][Next]]", true}}},
        {R"("open)", {{Kind::String, R"("open)", false}}},
        {"[[A|B] x", {{Kind::SquareBracket, "[[A|B] x", false}}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        const auto args = lex_macro_arguments(c.args);
        // Must stop on a mismatch, because the loop below indexes the expected list by the actual
        // count.
        ASSERT_EQ(args.size(), c.want.size()) << c.args;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const auto& [kind, text, closed] = c.want[i];
            EXPECT_EQ(args[i].kind, kind) << c.args << " #" << i;
            // Start and end are offsets into the argument text with the end exclusive, so
            // delimiters are part of the argument.
            EXPECT_EQ(c.args.substr(args[i].start, args[i].end - args[i].start), text) << c.args << " #" << i;
            EXPECT_EQ(args[i].closed, closed) << c.args << " #" << i;
        }
    }
}

// The macro lookahead reads strings, backquotes and link markup as units.
TEST(MacroCallClose, SkipsQuotedUnitsAndStopsAtAnotherCall) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {R"( "Buy <<=$gold>>">>Hi)", 17},
        {R"( `">>"`>>)", 7},
        {" [[Buy >>|Start]]>>", 17},
        {" $a > 1>>", 7},
        {" 'it>>s>>", 4},  // a quote with no closing one is a character
        {" x <<set $a>>", std::string_view::npos},
        {" open", std::string_view::npos},
        // Only "[[" and "[img[" open markup: "[i]" is an index.
        {" $list[i]>> [[Go]]", 9},
        {" [IMG[a.png]]>>", 13},
        {" [<img[a.png]]>>", 14},
        // A backquoted expression over lines is a unit where that finds a ">>".
        {" _l = `<<link \"Go\">>\n<</link>>`>>", 31},
        {" `a\nb>>", 5},
    };
    for (const auto& [rest, want] : cases) EXPECT_EQ(macro_call_close(rest), want) << rest;

    // Offset 20 falls in the name of the second call; the quoted ">>" of the first must not shift
    // where either begins.
    const auto call = macro_call_at(R"(a <<link "x>>">>b<<goto "C">>)", 20);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "goto");
    EXPECT_TRUE(call->closed);
    EXPECT_FALSE(macro_call_at("<<if $a>> text", 12));
}

// Despite the name, an open block comment also counts as inside. An escaped quote does not end its
// string, so 'a\'b is still open.
TEST(EndsInsideJsString, QuotesTemplatesAndComments) {
    EXPECT_TRUE(ends_inside_js_string(R"( $s to "ab)"));
    EXPECT_TRUE(ends_inside_js_string(R"( $s to 'a\'b)"));
    EXPECT_TRUE(ends_inside_js_string(" $s to `a"));
    EXPECT_TRUE(ends_inside_js_string(" $a /* note"));
    EXPECT_FALSE(ends_inside_js_string(R"( $s to "ab" + )"));
    EXPECT_FALSE(ends_inside_js_string(" $a /* note */ + "));
}

}  // namespace
}  // namespace tolm_formats::sugarcube
