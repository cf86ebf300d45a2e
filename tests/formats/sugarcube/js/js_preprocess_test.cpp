/*
 * Checks the rewriting of SugarCube expressions into plain JavaScript and the way back from
 * positions in the result to positions in the source. A table of inputs fixes the rewritten code
 * and how many rewrites are recorded. The later tests look into those records, which hold the
 * ranges on both sides that the mapping has to bridge, and into the modes that leave the text
 * alone. Offsets are in bytes.
 */
#include "formats/sugarcube/js/js_preprocess.hpp"

#include <gtest/gtest.h>

namespace {

using tolm_formats::sugarcube::js::js_preprocess::preprocess_for_js;
using tolm_formats::sugarcube::js::js_preprocess::PreprocessedJs;
using tolm_formats::sugarcube::js::js_preprocess::push_utf8_char;

struct RewriteCase {
    const char* input;
    const char* code;
    // Counts the recorded rewrites, variables and operator words alike. "$gold to $gold + 5" has
    // 3: two variables and `to`. A `def` or `ndef` directly before a variable is one rewrite
    // together with it.
    std::size_t substitutions;
};

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, RewritesToPlainJavaScript) {
    const RewriteCase& c = GetParam();
    const PreprocessedJs pp = preprocess_for_js(c.input, true);
    EXPECT_EQ(pp.code, c.code) << c.input;
    EXPECT_EQ(pp.substitutions.size(), c.substitutions) << c.input;
}

// Dots in a `$` path become underscores, so `$a.b` and `$a_b` end up as the same identifier; only
// the recorded source text still tells them apart. Strings and comments are copied unchanged, with
// no rewrite recorded.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteTest,
    ::testing::Values(
        RewriteCase{"$gold to $gold + 5", "State_variables_gold = State_variables_gold + 5", 3},
        RewriteCase{"$$", "$$", 0}, RewriteCase{"\"$x\"", "\"$x\"", 0}, RewriteCase{"'it is'", "'it is'", 0},
        RewriteCase{"'a\\'to' + $x", "'a\\'to' + State_variables_x", 1},
        RewriteCase{"// to do", "// to do", 0}, RewriteCase{"/* $x */", "/* $x */", 0},
        RewriteCase{"ndef _tmp.a", "(typeof State_temporary_tmp_a === \"undefined\")", 1},
        RewriteCase{"def $x", "(typeof State_variables_x !== \"undefined\")", 1},
        // Any other operand takes the test as SugarCube writes it.
        RewriteCase{"def setup.x && ndef f()", "\"undefined\" !== typeof setup.x && \"undefined\" === typeof f()", 2},
        RewriteCase{"obj.def", "obj.def", 0},
        RewriteCase{"my_var", "my_var", 0}, RewriteCase{"$a_b", "State_variables_a_b", 1},
        RewriteCase{"x.y_z", "x.y_z", 0}, RewriteCase{"(_x)", "(State_temporary_x)", 1},
        RewriteCase{"_item.name", "State_temporary_item.name", 1},
        RewriteCase{"toString island eqs", "toString island eqs", 0},
        RewriteCase{"$player.stats.hp", "State_variables_player_stats_hp", 1},
        RewriteCase{"$x.", "State_variables_x.", 1}, RewriteCase{"$x.0", "State_variables_x_0", 1},
        RewriteCase{"a$b", "aState_variables_b", 1}, RewriteCase{"$1", "$1", 0},
        RewriteCase{"$a isnot $b and not $c", "State_variables_a !== State_variables_b && ! State_variables_c", 6},
        RewriteCase{"$a gte 1 or $b lt 2", "State_variables_a >= 1 || State_variables_b < 2", 5},
        // A word after a "." is a property name: jQuery's .is() and .not(), obj.to.
        RewriteCase{"$(\"#a\").is(\":visible\") and $(x).not(y)", "$(\"#a\").is(\":visible\") && $(x).not(y)", 1},
        RewriteCase{"a.to", "a.to", 0}, RewriteCase{"a.\n  eq", "a.\n  eq", 0},
        RewriteCase{"caf\xC3\xA9 is 1", "caf\xC3\xA9 === 1", 1}, RewriteCase{"", "", 0}));

TEST(Preprocess, RecordsEveryRewriteWithBothRanges) {
    const PreprocessedJs pp = preprocess_for_js("$gold to $gold + 5", true);
    ASSERT_EQ(pp.substitutions.size(), 3u);
    const auto& to = pp.substitutions[1];
    EXPECT_EQ(to.source_text, "to");
    EXPECT_EQ(to.replacement, "=");
    EXPECT_EQ(to.source_start, 6u);
    EXPECT_EQ(to.source_end, 8u);
    // "State_variables_gold" is 20 bytes and a blank follows, so "=" stands at 21, while `to`
    // stood at 6 in the source.
    EXPECT_EQ(to.processed_start, 21u);
    EXPECT_EQ(to.processed_end, 22u);
    EXPECT_EQ(pp.substitutions[2].source_text, "$gold");
}

TEST(Preprocess, PlainJavaScriptKeepsVariablesAndOperatorWordsAsNames) {
    using tolm_formats::sugarcube::js::js_preprocess::Dialect;
    // Rewriting is switched on here; it is the dialect alone that keeps the text as it is.
    const PreprocessedJs pp =
        preprocess_for_js("let eq = { is: f, to: 1 }; def $x; $y; var _t = $('#a')", true, Dialect::Plain);
    EXPECT_EQ(pp.code, "let eq = { is: f, to: 1 }; def $x; $y; var _t = $('#a')");
    EXPECT_TRUE(pp.substitutions.empty());
}

TEST(Preprocess, DisabledCopiesTheText) {
    const PreprocessedJs pp = preprocess_for_js("$x to 1", false);
    EXPECT_EQ(pp.code, "$x to 1");
    EXPECT_TRUE(pp.substitutions.empty());
}

TEST(Preprocess, MapsPositionsBack) {
    // Each rewrite shifts what follows it: 5 bytes become 20 (+15), `to` becomes "=" (-1), and the
    // second variable adds 15 again. Past all three the shift is 29, so 46 maps to 17. The object
    // is not const because base and prefix length are set further down.
    PreprocessedJs pp = preprocess_for_js("$gold to $gold + 5", true);
    // "State_variables_gold = State_variables_gold + 5"
    EXPECT_EQ(pp.map_to_original(23), 9u);   // the second identifier starts at the second $gold
    EXPECT_EQ(pp.map_to_original(30), 9u);   // inside a replacement: start of the replaced text
    EXPECT_EQ(pp.map_to_original(20), 5u);   // the blank after the first identifier
    EXPECT_EQ(pp.map_to_original(43), 14u);  // end of the second identifier
    EXPECT_EQ(pp.map_to_original(46), 17u);  // the 5
    EXPECT_EQ(pp.map_to_original(47), 18u);  // the end
    pp.base = 100;
    pp.prefix_len = 1;
    EXPECT_EQ(pp.map_to_original(0), 100u);  // before the prefix: base
    // The prefix is taken off first and the base added last: 24 - 1 = 23, which maps to 9, giving
    // 109.
    EXPECT_EQ(pp.map_to_original(24), 109u);
    EXPECT_EQ(pp.map_range_to_original(24, 44), (std::pair<std::uint64_t, std::uint64_t>{109, 114}));
}

TEST(Preprocess, PushUtf8CharCopiesWholeCharacters) {
    std::string out;
    // The return value is the number of bytes appended, by which a caller can advance. Output is
    // added to what the string already holds.
    EXPECT_EQ(push_utf8_char("\xF0\x9F\x98\x80x", 0, out), 4u);
    EXPECT_EQ(push_utf8_char("\xE2\x82", 0, out), 2u);  // truncated: never past the end
    EXPECT_EQ(push_utf8_char("ab", 1, out), 1u);
    // At the end of the text nothing is appended and 0 is returned, so a loop that advances by the
    // result must test for the end itself.
    EXPECT_EQ(push_utf8_char("ab", 2, out), 0u);
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the \x82 escape.
    EXPECT_EQ(out, "\xF0\x9F\x98\x80\xE2\x82" "b");
}

}  // namespace
