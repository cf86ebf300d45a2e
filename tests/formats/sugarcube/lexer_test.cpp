#include "formats/sugarcube/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tolm_formats::sugarcube::lexer;

// Renders the lexer's items as "H0-5 N5-6 T6-9 E..".
std::string lex(const std::string& text) {
    LineLexer lx(text);
    std::string out;
    for (int guard = 0; guard < 1000; ++guard) {
        LexItem it = lx.next();
        if (it.kind == LexItem::Kind::End) break;
        char k = 'E';
        if (it.kind == LexItem::Kind::Token)
            k = it.token == TweeToken::Header ? 'H' : (it.token == TweeToken::Text ? 'T' : 'N');
        if (!out.empty()) out += ' ';
        out += k + std::to_string(it.start) + "-" + std::to_string(it.end);
    }
    return out;
}

TEST(LineLexer, Tokens) {
    struct Case {
        std::string text;
        std::string tokens;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"::A\nbody\n", "H0-3 N3-4 T4-8 N8-9"},
        {"::A\r\nx", "H0-4 N4-5 T5-6"},
        {" ::A", "T0-4"},
        {"x\n:: B", "T0-1 N1-2 H2-6"},
        {":x\n::", "T0-2 N2-3 H3-5"},
        {"\n\n", "N0-1 N1-2"},
        {"\xEF\xBB\xBF::Data\n", "H3-9 N9-10"},         // byte-order mark at the start is passed over
        {"x\n\xEF\xBB\xBF::A", "T0-1 N1-2 T2-8"},        // only at offset 0
        {"\xFF\x80::A\n::B", "E0-2 T2-5 N5-6 H6-9"},     // an error mid-line leaves a text line
        {"\xC3(::A", "E0-1 T1-5"},                       // lead byte without its continuation
        {"\xE0\x80\x80x", "E0-3 T3-4"},                  // overlong form
        {"\xC3\xA9::A", "T0-5"},
    };
    for (const auto& c : cases) EXPECT_EQ(lex(c.text), c.tokens) << c.text;
}

TEST(LineLexer, LongLineIsOneToken) {
    std::string text = "::A\n" + std::string(1 << 20, 'x');
    EXPECT_EQ(lex(text), "H0-3 N3-4 T4-" + std::to_string(text.size()));
}

}  // namespace
