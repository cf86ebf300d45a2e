/*
 * Tests the scanner that finds `$` and `_` variables in a text and splits each into a name with
 * its sigil, a dotted path and a span. scan_inline_vars walks a whole text, while scan_variable
 * reads one variable at a given position and also returns where it ends.
 */
#include "formats/sugarcube/parser/variable_scan.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tolm_formats::sugarcube::parser::variable_scan::scan_inline_vars;
using tolm_formats::sugarcube::parser::variable_scan::scan_variable;

// Offsets count bytes from the start of the case's text, with the end exclusive; the test adds the
// base.
struct Expected {
    std::string name;
    std::string path;
    std::size_t start;
    std::size_t end;
    bool temporary;
};

struct Case {
    std::string text;
    std::vector<Expected> refs;
};

TEST(VariableScan, InlineReferences) {
    const std::vector<Case> cases = {
        {"$gold", {{"$gold", "", 0, 5, false}}},
        {"$hp-1", {{"$hp-1", "", 0, 5, false}}},
        {"$x.y.z", {{"$x", "y.z", 0, 6, false}}},
        {"$x.", {{"$x", "", 0, 2, false}}},
        {"$x.a-b.c rest", {{"$x", "a-b.c", 0, 8, false}}},
        {"$$5", {}},
        {"$$x", {}},  // an escaped dollar, then plain text
        {"$5", {}},
        {"a$b", {{"$b", "", 1, 3, false}}},
        {"my_var", {}},
        {"x_y _z", {{"_z", "", 4, 6, true}}},
        {"_i + $n", {{"_i", "", 0, 2, true}, {"$n", "", 5, 7, false}}},
        {"$a // $b\n$c", {{"$a", "", 0, 2, false}, {"$c", "", 9, 11, false}}},
        {"x://y $z", {}},
        {"/* $a */ $b", {{"$b", "", 9, 11, false}}},
        {"$a /* $b", {{"$a", "", 0, 2, false}, {"$b", "", 6, 8, false}}},
        {"\xC3\xA9$x", {{"$x", "", 2, 4, false}}},
        {"\xC3$x", {{"$x", "", 1, 3, false}}},  // truncated sequence does not swallow the sigil
        {"\xFF\xFE_t", {{"_t", "", 2, 4, true}}},
        {"$", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The base of 100 is added to both ends of a span, so `$b` in "a$b" is expected at 101 to
        // 103.
        auto refs = scan_inline_vars(c.text, 100);
        ASSERT_EQ(refs.size(), c.refs.size()) << c.text;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i].name, c.refs[i].name) << c.text;
            EXPECT_EQ(refs[i].path, c.refs[i].path) << c.text;
            EXPECT_EQ(refs[i].span.start, c.refs[i].start + 100) << c.text;
            EXPECT_EQ(refs[i].span.end, c.refs[i].end + 100) << c.text;
            EXPECT_EQ(refs[i].is_temporary, c.refs[i].temporary ? 1 : 0) << c.text;
            EXPECT_EQ(refs[i].is_target, 0) << c.text;
        }
    }
}

TEST(VariableScan, ScanVariableReturnsEndAndRejectsBadPosition) {
    auto [ref, end] = scan_variable("say $a.b!", 4, false);
    EXPECT_EQ(ref.name, "$a");
    EXPECT_EQ(ref.path, "b");
    EXPECT_EQ(end, 8u);
    // Position 2 is the length of the text, so no character is there to read.
    EXPECT_THROW(scan_variable("$a", 2, false), std::out_of_range);
}

TEST(VariableScan, LongAndBinaryInputDoNotCrash) {
    std::string big(1 << 20, 'a');
    // This name runs over the letters up to the next `$`, 548576 bytes with its sigil.
    big[500000] = '$';
    big += "$tail";
    auto refs = scan_inline_vars(big, 0);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].name, "$tail");

    std::string junk;
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 131) & 0xFF));
    EXPECT_NO_THROW(scan_inline_vars(junk, 0));
}

}  // namespace
