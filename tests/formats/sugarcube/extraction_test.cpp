#include "formats/sugarcube/parser/extraction.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/sugarcube/markup_describe.hpp"
#include "formats/sugarcube/parser/macro_tree.hpp"

namespace {

namespace ex = tolm_formats::sugarcube::parser::extraction;
namespace tb = tolm_formats::sugarcube::parser::tree_builder;
using tolm_formats::sugarcube::ast::ByteSpan;
using tolm_formats::sugarcube::ast::LinkInfo;
using tolm_formats::sugarcube::ast::NodeList;

NodeList tree(const std::string& text) { return tb::build_tree(markup_test::scan(text)); }

std::vector<LinkInfo> links(const std::string& text) {
    std::vector<LinkInfo> out;
    ex::extract_links_recursive(tree(text), out);
    return out;
}

// target|label|dynamic|form, one per link, joined by "; ".
std::string render(const std::vector<LinkInfo>& infos) {
    std::string out;
    for (const auto& l : infos) {
        if (!out.empty()) out += "; ";
        out += l.target + "|" + (l.label ? *l.label : "-") + "|" + std::to_string(l.is_dynamic) + "|" +
               std::to_string(l.form);
    }
    return out;
}

struct Case {
    std::string text;
    std::string expected;
};

TEST(Extraction, NavigationMacros) {
    const std::vector<Case> cases = {
        {"<<link \"Label\" Shop>>", "Shop|Label|0|3"},
        {"<<link \"Label\" \"Shop\">>", "Shop|Label|0|3"},
        {"<<link \"Label\">>", "|Label|1|3"},
        {"<<button 'Buy' Shop>>", "Shop|Buy|0|3"},
        {"<<back \"Go back\">>", "|Go back|1|6"},
        {"<<back \"Go back\" Start>>", "|Go back|1|6"},
        {"<<return \"R\" \"Hall\">>", "Hall|R|0|5"},
        {"<<back Start>>", "|Start|1|6"},
        // Going back names no passage but leaves all the same.
        {"<<return>>", "|-|1|5"},
        {"<<back>>", "|-|1|6"},
        {"<<goto $next>>", "$next|-|1|1"},
        {"<<goto  _t.room >>", "_t.room|-|1|1"},
        {"<<goto (\"a\" + $b)>>", ""},
        // Arguments part at any white space; goto and include take the first.
        {"<<goto Some Room>>", "Some|-|0|1"},
        {"<<goto\n\"B\">>", "B|-|0|1"},
        {"<<include\r\n'B'>>", "B|-|0|2"},
        {"<<link \"x\"\n\"B\">>", "B|x|0|3"},
        {"<<link \"x\"\t\"B\">>", "B|x|0|3"},
        {"<<goto $n + \"B\">>", "$n|-|1|1"},
        // SugarCube's white space holds U+FEFF and U+180E, not U+0085.
        {"<<goto\xEF\xBB\xBF\"A\">>", "A|-|0|1"},
        {"<<link \"x\"\xE1\xA0\x8E\"B\">>", "B|x|0|3"},
        {"<<button OK\xE1\xA0\x8E>>", "|OK|1|3"},
        {"<<link \"x\"\xC2\x85\"B\">>", "\xC2\x85\"B\"|x|0|3"},
        {"<<include $part \"div\">>", "$part|-|1|2"},
        // The passage of link, return and back is their second argument.
        {"<<link \"x\" $n + \"B\">>", "$n|x|1|3"},
        {"<<link $label \"B\">>", "B|$label|0|3"},
        {"<<back _t 'B'>>", "B|_t|0|6"},
        {"<<return \"R\" $to + \"Hall\">>", "|R|1|5"},
        {"<<goto a+b>>", ""},
        {"<<GOTO \"Room\">>", "Room|-|0|1"},
        {"<<include Chapter_1>>", "Chapter_1|-|0|2"},
        {"<<include \"A\" \"div\">>", "A|-|0|2"},
        // Every argument of actions names a passage, in order.
        {"<<actions \"A\" 'B'>>", "A|A|0|4; B|B|0|4"},
        {"<<actions\xE1\xA0\x8E\"A\"\xEF\xBB\xBF\"A\">>", "A|A|0|4; A|A|0|4"},
        {"<<actions \"C\" [[B]] Hall $next `x` \"C\">>", "C|C|0|4; B|B|0|4; Hall|Hall|0|4; $next|$next|1|4; C|C|0|4"},
        // Link markup SugarCube rejects makes the macro fail.
        {"<<actions \"A\" [[B]x]]>>", ""},
        {"<<goto /* \"Fake\" */ \"Real\">>", "Real|-|0|1"},
        {"<<print \"Room\">>", ""},
        // Link markup as an argument: its target, quotes stripped.
        {"<<button [[Go|P1]]>>", "P1|Go|0|3"},
        {"<<link [[P2]]>>", "P2|-|0|3"},
        {"<<link [[Text->P3]]>><</link>>", "P3|Text|0|3"},
        {"<<goto [['P4']]>>", "P4|-|0|1"},
        {"<<include [[P5]] \"div\">>", "P5|-|0|2"},
        {"<<actions [[A|PA]] [[PB]] \"PC\">>", "PA|A|0|4; PB|PB|0|4; PC|PC|0|4"},
        {"<<choice [[PD]]>>", "PD|-|0|3"},
        {"<<choice \"PE\" \"take it\">>", "PE|take it|0|3"},
        {"<<back [[Home]]>>", "Home|-|0|6"},
        {"<<return [[R|Hall]]>>", "Hall|R|0|5"},
        {"<<link [[Go|$dest]]>>", "$dest|Go|1|3"},
        // An image's link part is its target whole.
        {"<<link [img[a.png][Go|Hall]]>>", "Go|Hall|-|0|3"},
        // A single word or variable alone is the text of a link or button.
        {"<<button OK>>", "|OK|1|3"},
        {"<<link _linkText>>", "|_linkText|1|3"},
        {"<<button 'Return' `previous()`>>", "`previous()`|Return|1|3"},
        // Quotes inside a backquoted expression are not arguments.
        {"<<button `$on ? \"On\" : \"Off\"`>>", ""},
        // A backquote inside a quoted string is a character of it.
        {"<<goto \"A`B\">>", "A`B|-|0|1"},
        {"<<link 'x`' \"Hall\">><</link>>", "Hall|x`|0|3"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(links(c.text)), c.expected) << c.text;
    const auto spans = links("ab<<goto \"X\">>");
    EXPECT_EQ(spans.at(0).span, (ByteSpan{2, 14}));
    // A link markup argument records where its target is written.
    const auto markup = links("<<link [[Text->P3]]>><<goto [['P4']]>>");
    EXPECT_EQ(markup.at(0).target_span, (ByteSpan{15, 17}));
    EXPECT_EQ(markup.at(1).target_span, (ByteSpan{31, 33}));
}

// <<return>> and <<back>> take one argument at most before SugarCube 2.37:
// given more, their links lead somewhere only from 2.37 on.
TEST(Extraction, ReturnAndBackGivenMoreArgumentsLinkOnlyFrom237) {
    const std::vector<Case> cases = {
        {"<<return \"R\" \"Hall\">>", "1"},
        {"<<back \"x\" $y>>", "1"},
        {"<<back [[Home]] \"x\">>", "1"},
        {"<<return\n'R'\t\"Hall\">>", "1"},
        {"<<return \"R\">>", "0"},
        {"<<back [[Home]]>>", "0"},
        {"<<return>>", "0"},
        {"<<back \"R\" /* \"Hall\" */>>", "0"},
        {"<<link \"R\" \"Hall\">>", "0"},
        {"<<actions \"R\" \"Hall\">>", "0 0"},
    };
    for (const auto& c : cases) {
        std::string flags;
        for (const auto& l : links(c.text)) flags += (flags.empty() ? "" : " ") + std::to_string(l.newer_versions_only);
        EXPECT_EQ(flags, c.expected) << c.text;
    }
}

TEST(Extraction, LinkMarkupAndWhereLinksAreSearched) {
    const std::vector<Case> cases = {
        {"[[Home]] [[Go->$dest]] [[_t]]", "Home|-|0|0; $dest|Go|1|0; _t|-|1|0"},
        {"<<link \"L\" \"P\">>[[Inner]]<</link>>", "P|L|0|3; Inner|-|0|0"},
        {"<<if 1>>[[A]]<<else>>[[B]]<</if>>", "A|-|0|0; B|-|0|0"},
        {"![[H]]\n* [[L]]\n> [[Q]]\n@@c;[[S]]@@", "H|-|0|0; L|-|0|0; Q|-|0|0; S|-|0|0"},
        {"<<<\n[[BB]]\n<<<\n", "BB|-|0|0"},
        // Links inside table cells and text formats are found.
        {"|[[Cell]]|\n", "Cell|-|0|0"},
        {"''[[F]]'' //a [[G]]// /* [[C]] */ {{{[[I]]}}}", "F|-|0|0; G|-|0|0"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(links(c.text)), c.expected) << c.text;
}

TEST(Extraction, ArgumentSplitters) {
    using V = std::vector<std::string>;
    // A quoted argument is a JavaScript string: its escapes are decoded.
    EXPECT_EQ(ex::extract_string_args("\"a b\" 'c\\'d' word\"x\" \"open"), (V{"a b", "c'd", "open"}));
    EXPECT_EQ(ex::extract_string_args(R"('Hottub \[Event\]' "tab\tx\u0041\\")"), (V{"Hottub [Event]", "tab\txA\\"}));
    EXPECT_EQ(ex::extract_string_args(""), V{});
    EXPECT_EQ(ex::extract_string_args("\"x\\"), (V{"x\\"}));
    EXPECT_EQ(ex::extract_bare_args_after_strings("\"L\" Shop Other \"x\" y", 1), (V{"Shop", "Other", "y"}));
    EXPECT_EQ(ex::extract_bare_args_after_strings("a \"b\" c", 0), (V{"a", "c"}));
    EXPECT_EQ(ex::extract_bare_args_after_strings("pre \"b\" c", 2), V{});
}

}  // namespace
