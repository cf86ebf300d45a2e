/*
 * Escapes sample values for each of the three JavaScript quotes and checks the resulting literal
 * in two independent ways. decode_string_literal must return the original value, and parse_js must
 * see one literal node spanning the whole text, which catches an escaper and decoder that agree on
 * a form the grammar reads differently.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/js/node.hpp"
#include "core/js/parser.hpp"

namespace tolm_core::js {
namespace {

// A value written between quotes is one literal of the JavaScript grammar,
// whole, without error, and reads back as the value.
TEST(StringLiteral, EscapedContentReadsBackAsTheValueBetweenEveryQuote) {
    // A value ending in a backslash would escape its own closing quote if left bare. Raw line
    // breaks end a quoted string, and in a template a raw "\r\n" reads as "\n".
    const std::string values[] = {"",
                                  "Cellar",
                                  "Bob's Cellar",
                                  "Say \"hi\"",
                                  "It's \"both\"",
                                  "Back\\slash",
                                  "Ends in \\",
                                  "\\'",
                                  "Shop [Event] {x}",
                                  "${gold} costs $5 and `ticks`",
                                  "two\nlines\r\n",
                                  "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80"};
    for (const std::string& value : values) {
        for (const char quote : {'"', '\'', '`'}) {
            const std::string literal = quote + escape_string_content(value, quote) + quote;
            EXPECT_EQ(decode_string_literal(literal), value) << literal;
            const JsParseOutcome outcome = parse_js(literal, 1);
            EXPECT_TRUE(outcome.diagnostics.empty()) << literal;
            const std::string read = outcome.with_program([&](const JsProgram* program) -> std::string {
                // Mode 1 wraps the literal, so the path goes through the statement and the
                // parentheses.
                const JsNode expression = program->root.named_child(0).named_child(0).named_child(0);
                std::string substitutions;
                for (const JsNode& c : expression.children()) {
                    // An unescaped "${gold}" would still give a template_string with the same
                    // text, so substitutions are added to the result to make the comparison fail.
                    if (c.kind() == "template_substitution") substitutions += " substitution";
                }
                return std::string(expression.kind()) + " " + std::string(expression.text()) + substitutions;
            });
            const std::string kind = quote == '`' ? "template_string " : "string ";
            EXPECT_EQ(read, kind + literal);
        }
    }
    // Only what the literal's reader needs is escaped.
    EXPECT_EQ(escape_string_content("Bob's \"x\" $5 ${y}", '\''), "Bob\\'s \"x\" $5 ${y}");
    EXPECT_EQ(escape_string_content("Bob's \"x\" $5 ${y}", '"'), "Bob's \\\"x\\\" $5 ${y}");
    // "$5" stays bare because a dollar sign opens a substitution only before a brace.
    EXPECT_EQ(escape_string_content("Bob's \"x\" $5 ${y}", '`'), "Bob's \"x\" $5 \\${y}");
}

}  // namespace
}  // namespace tolm_core::js
