// Snowman's variable operations and links.
#include <gtest/gtest.h>

#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {
namespace {

using tolm_core::passage::Link;
using tolm_core::passage::VarOp;

VarOp write(std::string name, std::size_t start, std::size_t end) { return {std::move(name), {start, end}, true, false}; }
VarOp read(std::string name, std::size_t start, std::size_t end) { return {std::move(name), {start, end}, false, false}; }

TEST(SnowmanVars, Table) {
    struct Case {
        std::string body;
        std::vector<VarOp> expected;  // base 100
    };
    const std::vector<Case> cases = {
        {"s.gold = 5", {write("gold", 100, 106)}},
        // Comparisons read; only a lone "=" assigns.
        {"s.gold == 5; s.hp === 1", {read("gold", 100, 106), read("hp", 113, 117)}},
        {"s.a != 1 || s.b !== 2 || s.c <= 3 || s.d >= 4", {read("a", 100, 103), read("b", 112, 115), read("c", 125, 128), read("d", 137, 140)}},
        {"if (s.won===true) {}", {read("won", 104, 109)}},
        // A compound assignment reads the variable, then writes it.
        {"s.gold += 5; s.gold != 5", {read("gold", 100, 106), write("gold", 100, 106), read("gold", 113, 119)}},
        {"s.z++; --s.y; s.x --", {read("z", 100, 103), write("z", 100, 103), read("y", 109, 112), write("y", 109, 112),
                                  read("x", 114, 117), write("x", 114, 117)}},
        // After a line break a "++" starts the next statement.
        {"s.x\n++s.y", {read("y", 106, 109), write("y", 106, 109), read("x", 100, 103)}},
        {"s.x\n= 1", {write("x", 100, 103)}},
        {"window.story.state.n *= 2", {read("n", 100, 120), write("n", 100, 120)}},
        {"s.player.hp = 3", {read("player", 100, 108)}},
        {"window.story.state.gold = 5", {write("gold", 100, 123)}},
        {"window.story.state.gold", {read("gold", 100, 123)}},
        {"this.s.gold = 1", {write("gold", 105, 111)}},
        {"boss.gold ss.gold s.1st", {}},
        // Unicode word characters glue; a no-break space separates and is
        // white space before "=".
        {"és.x = 1", {}},
        {"\u00A0s.x\u00A0= 1", {write("x", 102, 105)}},
        // Writes of both forms first, then reads of both forms.
        {"s.x = s.x + window.story.state.y; window.story.state.z = 1",
         {write("x", 100, 103), write("z", 134, 154), read("x", 106, 109), read("y", 112, 132)}},
        {"plain prose with s.name in it", {read("name", 117, 123)}},
        {"nothing here", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SnowmanPlugin::extract_vars(c.body, 100), c.expected) << c.body;
}

// Every compound assignment of JavaScript reads and writes; the comparisons
// and shifts that share its first characters only read.
TEST(SnowmanVars, EachOperatorAfterAName) {
    for (const std::string op : {"+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", ">>>=", "&=", "|=", "^=", "&&=",
                                 "||=", "?\?=", "++", "--"}) {
        EXPECT_EQ(SnowmanPlugin::extract_vars("s.k " + op + " 1", 0), (std::vector{read("k", 0, 3), write("k", 0, 3)}))
            << op;
    }
    for (const std::string op : {"==", "===", "!=", "!==", "<", "<=", ">", ">=", "<<", ">>", ">>>", "**", "&&", "||",
                                 "?\?", "+", "-", "=>"}) {
        EXPECT_EQ(SnowmanPlugin::extract_vars("s.k " + op + " 1", 0), (std::vector{read("k", 0, 3)})) << op;
    }
    EXPECT_EQ(SnowmanPlugin::extract_vars("s.k = 1", 0), (std::vector{write("k", 0, 3)}));
}

// Snowman 2's link pattern: no part holds "]", "|", "<" or "-", a line break
// may; the link is read from what the template writes.
TEST(SnowmanLinks, TwineFormsAsSnowmanReadsThem) {
    using tolm_core::ByteRange;
    const std::vector<std::pair<std::string, std::vector<Link>>> cases = {
        {"[[Go->Next]] [[Go|Next]] [[ Next ]]",
         {{"Next", "Go", {0, 12}, std::nullopt, ByteRange{6, 10}},
          {"Next", "Go", {13, 24}, std::nullopt, ByteRange{18, 22}},
          {" Next ", std::nullopt, {25, 35}, std::nullopt, ByteRange{28, 32}}}},
        // Links written in template code count; a part holding one of the
        // four characters makes the markup text.
        {"<% var l = '[[Go|Next]]'; %> [[a|b->c]] [[a|[[b]] [[Chapter-One]] [[Go->]]",
         {{"Next", "Go", {12, 23}, std::nullopt, ByteRange{17, 21}},
          {"[[b", "a", {40, 49}, std::nullopt, ByteRange{44, 47}}}},
        // The first line is text, the second a link of its own.
        {"[[You too.->First\n[[Fine->Second]]", {{"Second", "Fine", {18, 34}, std::nullopt, ByteRange{26, 32}}}},
        // Without one of them, a line break is part of the name.
        {"[[Go on|First\n[[x]]", {{"First\n[[x", "Go on", {0, 19}, std::nullopt, ByteRange{8, 17}}}},
        // Snowman 2 goes to the part after "<-".
        {"[[Next<-Go]]", {{"Go", "Next", {0, 12}, std::nullopt, ByteRange{8, 10}}}},
        // A template tag stands for the text it writes.
        {"[[Go-><%= s.next %>]]", {{"<%= s.next %>", "Go", {0, 21}, std::nullopt, ByteRange{6, 19}}}},
        // HTML comments hide links, also those a tag writes into them; a
        // comment opener inside a tag opens none.
        {"<!-- [[Old->Gone]] --> <% /* <!-- */ %>[[New]] <!-- <% print('[[A]]') %> -->",
         {{"New", std::nullopt, {39, 46}, std::nullopt, ByteRange{41, 44}}}},
    };
    for (const auto& [body, links] : cases) EXPECT_EQ(SnowmanPlugin::extract_links(body, 0), links) << body;
}

}  // namespace
}  // namespace tolm_formats::snowman
