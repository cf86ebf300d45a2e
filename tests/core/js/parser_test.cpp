/*
 * Exercises parse_js in its two modes, 0 for a whole script and 1 for a single expression, which
 * is parsed inside added parentheses. Diagnostics are checked as half-open byte ranges with line
 * and column counted from 1, measured in the caller's text even when the parser saw the wrapped
 * one. The tree is reached through with_program, which passes the visitor a JsProgram and returns
 * the visitor's result. The later tests read nodes that way, then stress the parser with very deep
 * and malformed texts.
 */
#include "core/js/parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tolm_core::js {
namespace {

std::ostream& operator<<(std::ostream& os, const JsDiagnostic& d) {
    return os << "{\"" << d.message << "\" " << d.start << ".." << d.end << " " << d.line << ":" << d.column << "}";
}

struct DiagCase {
    const char* text;
    uint8_t mode;
    JsDiagnostic expected;
};

TEST(ParseJs, ReportsEachSyntaxErrorWithMessageSpanAndPosition) {
    // The mode can change the message for the same text. "1 +" ends too early as a script, so the
    // whole text 0..3 is reported, but as an expression the added closing parenthesis follows the
    // operator, so an identifier is missing at 3..3.
    const DiagCase cases[] = {
        // Missing tokens: a zero-width span where the token belongs.
        {"foo(1;", 0, {"Expected `)`", 5, 5, 1, 6}},
        {"if (a { b }", 0, {"Expected `)`", 5, 5, 1, 6}},
        {"(1 + )", 0, {"Expected identifier", 4, 4, 1, 5}},
        // Skipped tokens.
        {"a = );", 0, {"Unexpected token `)`", 4, 5, 1, 5}},
        {"x = ;", 0, {"Unexpected token `;`", 4, 5, 1, 5}},
        {"}", 0, {"Unexpected token `}`", 0, 1, 1, 1}},
        {"a b", 0, {"Unexpected token `b`", 2, 3, 1, 3}},
        // Third line, two bytes after its start.
        {"a\n\n  ) b", 0, {"Unexpected token `)`", 5, 6, 3, 3}},
        // Text that stops too early.
        {"foo(1", 0, {"Unexpected end of input", 0, 5, 1, 1}},
        {"1 +", 0, {"Unexpected end of input", 0, 3, 1, 1}},
        // Literals and comments left open.
        {"let s = \"abc", 0, {"Unterminated string literal", 8, 12, 1, 9}},
        {"let s = \"abc\nfoo();", 0, {"Unterminated string literal", 8, 12, 1, 9}},
        {"x = 'ab\nc';", 0, {"Unterminated string literal", 4, 7, 1, 5}},
        {"x = `abc", 0, {"Unterminated template literal", 4, 5, 1, 5}},
        {"x = `a${b", 0, {"Unterminated template literal", 4, 9, 1, 5}},
        {"/* abc", 0, {"Unterminated comment", 0, 6, 1, 1}},
        {"x = /ab", 0, {"Unterminated regular expression literal", 4, 7, 1, 5}},
        // JSX is not standard JavaScript.
        {"var x = <div/>;", 0, {"JSX is not supported: expected a standard JavaScript expression", 8, 14, 1, 9}},
        {"f(<>hi</>)", 0, {"JSX is not supported: expected a standard JavaScript expression", 2, 9, 1, 3}},
        // Expression mode: offsets are the caller's, never inside the added parentheses.
        {"a b", 1, {"Unexpected token `b`", 2, 3, 1, 3}},
        {"}", 1, {"Unexpected token `}`", 0, 1, 1, 1}},
        {"foo(1;", 1, {"Unexpected token `;`", 5, 6, 1, 6}},
        {"1 +", 1, {"Expected identifier", 3, 3, 1, 4}},
        {"a,\nb c", 1, {"Unexpected token `c`", 5, 6, 2, 3}},
    };
    for (const DiagCase& c : cases) {
        const JsParseOutcome outcome = parse_js(c.text, c.mode);
        // Exactly one diagnostic is required, so an error that sets off follow-up reports fails
        // too. The assertion is fatal because the next check indexes the first element.
        ASSERT_EQ(outcome.diagnostics.size(), 1u) << "mode " << int(c.mode) << " text: " << c.text << "\n"
                                                   << ::testing::PrintToString(outcome.diagnostics);
        EXPECT_EQ(outcome.diagnostics[0], c.expected) << "mode " << int(c.mode) << " text: " << c.text;
        // A syntax error is an ordinary outcome: the source is still kept and the parse doesn't
        // count as panicked.
        EXPECT_FALSE(outcome.panicked);
        EXPECT_TRUE(outcome.source.has_value()) << c.text;
    }
}

TEST(ParseJs, ValidTextsHaveNoDiagnostics) {
    // The script list includes export and top-level await, so mode 0 has to accept module syntax.
    for (const char* text : {"", "let a = 1;\nfunction f(x) { return x * 2; }", "a < b > c",
                             "export const x = { 'name': 'X', version: `1.0` };", "await fetch(u)",
                             "class A { #p = 1; static m() { return this.#p ?? 0; } }"}) {
        EXPECT_TRUE(parse_js(text, 0).diagnostics.empty()) << text;
    }
    // "{a: 1}" is an object literal here because of the parentheses; as a script it would be a
    // block holding a label.
    for (const char* text : {"$x + 1", "{a: 1}", "setup.items.map(i => i.name)", "a, b"}) {
        EXPECT_TRUE(parse_js(text, 1).diagnostics.empty()) << text;
    }
}

TEST(ParseJs, SeveralErrorsComeInSourceOrder) {
    const JsParseOutcome outcome = parse_js("a = );\nfoo(1;\n", 0);
    ASSERT_EQ(outcome.diagnostics.size(), 2u);
    EXPECT_EQ(outcome.diagnostics[0].message, "Unexpected token `)`");
    EXPECT_EQ(outcome.diagnostics[1], (JsDiagnostic{"Expected `)`", 12, 12, 2, 6}));
}

TEST(ParseJs, LongTokensAreShortenedInMessages) {
    const JsParseOutcome outcome = parse_js("a " + std::string(100, 'b') + "\nc", 0);
    ASSERT_FALSE(outcome.diagnostics.empty());
    EXPECT_EQ(outcome.diagnostics[0].message, "Unexpected token `" + std::string(40, 'b') + "…`");
    // Only the message is cut, to 40 characters and an ellipsis; the span still covers all 100
    // bytes of the token.
    EXPECT_EQ(outcome.diagnostics[0].end - outcome.diagnostics[0].start, 100u);
}

TEST(ParseJs, EmptyScriptHandsAnEmptyProgramToTheVisitor) {
    const JsParseOutcome outcome = parse_js("", 0);
    EXPECT_TRUE(outcome.diagnostics.empty());
    ASSERT_TRUE(outcome.source.has_value());
    EXPECT_EQ(*outcome.source, "");
    const std::size_t count = outcome.with_program([](const JsProgram* program) -> std::size_t {
        EXPECT_NE(program, nullptr);
        EXPECT_EQ(program->root.kind(), "program");
        return program->root.named_child_count();
    });
    EXPECT_EQ(count, 0u);
}

TEST(ParseJs, ExpressionModeKeepsTheWrappedSourceAsOneParenthesisedStatement) {
    const JsParseOutcome outcome = parse_js("$gold + 1", 1);
    ASSERT_TRUE(outcome.source.has_value());
    // The newline before the closing parenthesis is needed for expressions that end in a line
    // comment, which would otherwise swallow the parenthesis.
    EXPECT_EQ(*outcome.source, "($gold + 1\n)");
    const std::string kinds = outcome.with_program([](const JsProgram* program) {
        const JsNode statement = program->root.named_child(0);
        const JsNode inner = statement.named_child(0);
        return std::string(statement.kind()) + " " + std::string(inner.kind()) + " " +
               std::string(inner.named_child(0).kind()) + " " + std::to_string(program->root.named_child_count());
    });
    // An expression therefore sits three levels below the root: statement, parentheses, then the
    // expression itself. Code that reads a mode 1 tree has to step through the first two.
    EXPECT_EQ(kinds, "expression_statement parenthesized_expression binary_expression 1");
}

TEST(ParseJs, ExpressionEndingInLineCommentStillCloses) {
    const JsParseOutcome outcome = parse_js("$a + 1 // the total", 1);
    EXPECT_TRUE(outcome.diagnostics.empty()) << ::testing::PrintToString(outcome.diagnostics);
    const bool whole = outcome.with_program([](const JsProgram* program) {
        // Having no diagnostics isn't enough, as the tree itself must be free of error nodes and
        // keep the parentheses as one node.
        return !program->root.has_error() &&
               program->root.named_child(0).named_child(0).kind() == "parenthesized_expression";
    });
    EXPECT_TRUE(whole);
}

TEST(ParseJs, ErrorAtTheAddedParenthesisStartsAtZero) {
    // These texts clash with the added parentheses: ")" closes the opening one early, and ""
    // leaves nothing between them. An error found on an added character has no place in the
    // caller's text, so its span must be brought within 0 and the text's size, which for "" means
    // 0..0.
    for (const char* text : {")", ")(", "", "]"}) {
        for (const JsDiagnostic& d : parse_js(text, 1).diagnostics) {
            EXPECT_LE(d.start, std::string_view(text).size()) << text;
            EXPECT_LE(d.end, std::string_view(text).size()) << text;
            EXPECT_LE(d.start, d.end) << text;
        }
    }
    const JsParseOutcome outcome = parse_js(")", 1);
    ASSERT_FALSE(outcome.diagnostics.empty());
    EXPECT_EQ(outcome.diagnostics[0].start, 0u);
}

TEST(ParseJs, ProgramViewReadsKindsFieldsAndTexts) {
    const JsParseOutcome outcome = parse_js("window.storyFormat({\"name\": 'X', version: `1`});", 0);
    outcome.with_program([](const JsProgram* program) {
        // The root's first child is the expression statement, and the call is the child of that.
        const JsNode call = program->root.named_child(0).named_child(0);
        EXPECT_EQ(call.kind(), "call_expression");
        EXPECT_EQ(call.field("function").text(), "window.storyFormat");
        EXPECT_EQ(call.field("function").field("property").text(), "storyFormat");
        const JsNode object = call.field("arguments").named_child(0);
        EXPECT_EQ(object.kind(), "object");
        const std::vector<JsNode> pairs = object.named_children();
        // Fatal gtest assertions return void and can't be used in a lambda that returns int, so
        // the failure is recorded by hand. The early return keeps the indexing below within
        // bounds.
        if (pairs.size() != 2u) {
            ADD_FAILURE() << "expected two properties";
            return 0;
        }
        EXPECT_EQ(pairs[0].field("key").kind(), "string");
        EXPECT_EQ(pairs[0].field("value").text(), "'X'");
        EXPECT_EQ(pairs[1].field("key").kind(), "property_identifier");
        EXPECT_EQ(pairs[1].field("value").kind(), "template_string");
        // The range includes both backticks: the opening one is byte 42 and the closing one byte
        // 44, so the end is 45.
        EXPECT_EQ(pairs[1].field("value").range(), (ByteRange{42, 45}));
        // A field name the node lacks, or a child index past the end, gives a null node.
        EXPECT_TRUE(call.field("no_such_field").is_null());
        EXPECT_TRUE(call.child(99).is_null());
        return 0;
    });
}

TEST(ParseJs, WalkVisitsEveryNodeOfADeepTreeWithoutRecursion) {
    const std::size_t depth = 100000;
    // Each "!" nests one unary expression inside the previous one, so the tree is 100000 levels
    // deep and a walk using one call frame per level could exhaust the stack. The final x makes
    // the text valid.
    const std::string text = std::string(depth, '!') + "x";
    const JsParseOutcome outcome = parse_js(text, 0);
    EXPECT_TRUE(outcome.diagnostics.empty());
    const std::size_t arrays = outcome.with_program([](const JsProgram* program) {
        std::size_t n = 0;
        walk_preorder(program->root, [&](const JsNode& node) {
            n += node.kind() == "unary_expression";
            return true;
        });
        return n;
    });
    EXPECT_EQ(arrays, depth);
}

TEST(ParseJs, HostileTextsGiveDiagnosticsNotCrashes) {
    // The fixed seed gives the same junk bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string junk(200000, '\0');
    for (char& c : junk) c = static_cast<char>(rng() & 0xFF);
    // The last text passes its length of 9 because it holds a NUL byte; built from the pointer
    // alone it would stop after "a", which is valid and gives no diagnostics.
    const std::vector<std::string> texts = {
        junk,
        std::string(200000, '('),
        std::string(70000, '{'),
        "x;" + std::string(70000, '!'),
        std::string(1, 'x') + std::string(70000, '?'),
        std::string(5000, '"') + "\n" + std::string(5000, '\''),
        "x = \"" + std::string(1 << 20, 'a'),
        std::string("a\0b\xff\xfe = (", 9),
    };
    for (const std::string& text : texts) {
        for (uint8_t mode : {0, 1}) {
            const JsParseOutcome outcome = parse_js(text, mode);
            EXPECT_FALSE(outcome.diagnostics.empty());
            for (const JsDiagnostic& d : outcome.diagnostics) {
                ASSERT_LE(d.start, d.end);
                // In mode 1 the parsed text is three bytes longer than the caller's, so an end
                // that wasn't mapped back could pass text.size().
                ASSERT_LE(d.end, text.size());
            }
        }
    }
}

}  // namespace
}  // namespace tolm_core::js
