// Snowman's variable operations and links.
#include <gtest/gtest.h>

#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {
namespace {

using tolm_core::passage::Link;
using tolm_core::passage::VarOp;

VarOp write(std::string name, std::size_t start, std::size_t end) { return {std::move(name), {start, end}, true, false}; }
VarOp read(std::string name, std::size_t start, std::size_t end) { return {std::move(name), {start, end}, false, false}; }

// How JavaScript code uses the state variables it names (a script
// passage's body, or the code of a template tag).
TEST(SnowmanVars, Table) {
    struct Case {
        std::string code;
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
        // The global "story" is the story: its state is the same.
        {"story.state.a = story.state['b']; story.state[\"c\"] += 1; [story.state.d] = [1]",
         {write("a", 100, 113), read("c", 134, 150), write("c", 134, 150), write("d", 158, 171),
          read("b", 116, 132)}},
        {"o.story.state.a; window.story.s.b; story.s.c; story.stat.d; window?.story.state.e", {}},
        // A property named "s" is no state.
        {"this.s.gold = 1; a?.s.b", {}},
        {"boss.gold ss.gold s.1st s.x$y", {}},
        // Unicode word characters glue; a no-break space separates and is
        // white space before "=".
        {"és.x = 1", {}},
        {"\u00A0s.x\u00A0= 1", {write("x", 102, 105)}},
        // Writes of both forms first, then reads of both forms.
        {"s.x = s.x + window.story.state.y; window.story.state.z = 1",
         {write("x", 100, 103), write("z", 134, 154), read("x", 106, 109), read("y", 112, 132)}},
        {"nothing here", {}},
        // A string key in brackets names the variable as a dot does; a key
        // that is no name, or a computed one, names none.
        {"s[\"a\"] = 1; s['b'] += 1; s[ 'c' ]; s[\"d\"].e = 2", {write("a", 100, 106), read("b", 112, 118),
                                                             write("b", 112, 118), read("c", 125, 133), read("d", 135, 141)}},
        {"window.story.state['w']++", {read("w", 100, 123), write("w", 100, 123)}},
        {"s['two words'] = 1; s[k] = 1; s['x' + y] = 1; s['q\\n'] = 1", {}},
        // The targets of a destructuring assignment are written; the values
        // it takes them from, its defaults and computed keys are read.
        {"[s.a, , ...s.b] = [s.c]", {write("a", 101, 104), write("b", 111, 114), read("c", 119, 122)}},
        {"({k: s.a, m: [s['b'] = s.d], ...s.c} = o)",
         {write("a", 105, 108), write("b", 114, 120), write("c", 132, 135), read("d", 123, 126)}},
        {"[a = s.x] = [s.y]; [s.p, s.q] = [s.q, s.p]",
         {write("p", 120, 123), write("q", 125, 128), read("x", 105, 108), read("y", 113, 116), read("q", 133, 136),
          read("p", 138, 141)}},
        // Literals that stay values: an array read, an object's values, a
        // property access, a comparison, a block.
        {"f([s.a]); o = {k: s.b}; a[s.c] = 1; [s.d] == x; if (x) { s.e }",
         {read("a", 103, 106), read("b", 118, 121), read("c", 126, 129), read("d", 137, 140), read("e", 157, 160)}},
        // A for-in or for-of loop writes its target on every round.
        {"for (s.k in o) {} for await ([s.v] of list) {} for (const x of s.l) {}",
         {write("k", 105, 108), write("v", 130, 133), read("l", 163, 166)}},
        // Comments, strings, template literal text and regular expressions
        // hold no code; a template literal's substitutions are code.
        {"// s.a = 1\n/* s.b = 1\n */ 'it\\'s s.c = 1'; \"s.d = 1\"", {}},
        {"`s.e = 1 ${s.f = 1} and ${ `${s.g}` } s.h`", {write("f", 111, 114), read("g", 130, 133)}},
        {"x = /s.a = 1/g; y = a / s.b / 2; z = [/[/]s.c/]", {read("b", 124, 127)}},
        // Parentheses that only group a reference leave it what it is; those
        // of a call, a statement's head or a property access do not group it.
        {"(s.a)++; --(s[\"b\"]); (s.c) = 1; ((s['d'])) += 2",
         {read("a", 101, 104), write("a", 101, 104), read("b", 112, 118), write("b", 112, 118), write("c", 122, 125),
          read("d", 134, 140), write("d", 134, 140)}},
        {"if (s.a) ++x; for (;;) --y; f(s.b)\n++z; (s.c).k = 1; (s.d)[0]++; typeof (s.e) == 'x'",
         {read("a", 104, 107), read("b", 130, 133), read("c", 141, 144), read("d", 154, 157), read("e", 173, 176)}},
        {"if (x) (s.a)++; [(s.b), {k: (s.c)}] = o; for ((s.d) of l) {}; f((s.e) = 1); (s.f)\n++x",
         {read("a", 108, 111), write("a", 108, 111), write("b", 118, 121), write("c", 129, 132), write("d", 147, 150),
          write("e", 165, 168), read("f", 177, 180)}},
        // A quoted string ends with its line.
        {"'s.a\ns.b = 1", {write("b", 105, 108)}},
    };
    for (const Case& c : cases) EXPECT_EQ(SnowmanPlugin::extract_code_vars(c.code, 100), c.expected) << c.code;
}

// Every compound assignment of JavaScript reads and writes; the comparisons
// and shifts that share its first characters only read.
TEST(SnowmanVars, EachOperatorAfterAName) {
    for (const std::string op : {"+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", ">>>=", "&=", "|=", "^=", "&&=",
                                 "||=", "?\?=", "++", "--"}) {
        EXPECT_EQ(SnowmanPlugin::extract_code_vars("s.k " + op + " 1", 0), (std::vector{read("k", 0, 3), write("k", 0, 3)}))
            << op;
    }
    for (const std::string op : {"==", "===", "!=", "!==", "<", "<=", ">", ">=", "<<", ">>", ">>>", "**", "&&", "||",
                                 "?\?", "+", "-", "=>"}) {
        EXPECT_EQ(SnowmanPlugin::extract_code_vars("s.k " + op + " 1", 0), (std::vector{read("k", 0, 3)})) << op;
    }
    EXPECT_EQ(SnowmanPlugin::extract_code_vars("s.k = 1", 0), (std::vector{write("k", 0, 3)}));
}

// A passage runs as a template: only the code of its tags, wherever they
// stand (links included), reads or writes the state.
TEST(SnowmanVars, OnlyTemplateCodeRuns) {
    struct Case {
        std::string body;
        std::vector<VarOp> expected;  // base 100
    };
    const std::vector<Case> cases = {
        {"plain prose with s.name = 1 and window.story.state.gold in it", {}},
        {"s.a = 1 <% s.b = 1 %> s.c <%= s.d %> <%- s['e'] %>", {write("b", 111, 114), read("d", 130, 133),
                                                               read("e", 141, 147)}},
        {"[[Go-><%= s.next %>]] [[s.x]]", {read("next", 110, 116)}},
        // A "<%" that no "%>" closes is text.
        {"<% s.a = 1 %> <% s.b = 1", {write("a", 103, 106)}},
        // A comment or a template literal goes on into the next tag, over the
        // text between; a line comment ends with its tag.
        {"<% /* %> <% s.a = 1 */ s.b = 1 %>", {write("b", 123, 126)}},
        {"<% x = `${s.a} %>s.b<% ${s.c}` %>", {read("a", 110, 113), read("c", 125, 128)}},
        {"<% // s.a = 1 %><% s.b = 1 %>", {write("b", 119, 122)}},
        // Each tag's code starts afresh, as the engine compiles it: a "/"
        // opening a tag begins a regular expression, a "[" an array, whatever
        // the tag before ended with.
        {"<%= s.a %> <%= /'/.test(s.b) %>", {read("a", 104, 107), read("b", 124, 127)}},
        {"<% s.x = 1 %> <% [s.a, s.b] = list %>", {write("x", 103, 106), write("a", 118, 121), write("b", 123, 126)}},
        {"<% s.x = 1 %><% // note\n[s.a] = [1] %>", {write("x", 103, 106), write("a", 125, 128)}},
        {"<%- f(s.a) %>(<% ++s.b %>)", {read("b", 119, 122), write("b", 119, 122), read("a", 106, 109)}},
        // A line break ends a line comment at the end of a tag; the engine
        // puts one after the code of each "<% %>".
        {"<% s.a // c %><% s.b++ %>", {read("b", 117, 120), write("b", 117, 120), read("a", 103, 106)}},
        // The text between tags is a quoted string: inside a template literal
        // left open, its "${...}" is code and its "`" ends the literal.
        {"<% t = `%>${s.a}<% ` %>", {read("a", 112, 115)}},
        {"<% t = `%>'`; s.b = 1; `<% ` %>", {write("b", 114, 117)}},
        // A "s." that ends a tag names what the engine writes next: no
        // variable of the body.
        {"<% s. %>x", {}},
        // An expression tag is code too: its assignment writes.
        {"<%= s.a = 1 %>", {write("a", 104, 107)}},
        // Destructuring within a tag; a block that spans tags.
        {"<% if (x) { %>s.t<% [s.a] = [1] } %>", {write("a", 121, 124)}},
    };
    for (const Case& c : cases) EXPECT_EQ(SnowmanPlugin::extract_vars(c.body, 100), c.expected) << c.body;
}

// Broken or huge code reads in linear time.
TEST(SnowmanVars, BrokenAndHugeCodeStaysLinear) {
    const std::string opened(200000, '[');
    const std::string closed(200000, ']');
    EXPECT_TRUE(SnowmanPlugin::extract_code_vars(opened + "s.a" + closed + " = 1", 0).size() == 1);
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "[s.a, ";
    for (int i = 0; i < 20000; ++i) many += "]";
    EXPECT_EQ(SnowmanPlugin::extract_code_vars(many + " = x", 0).size(), 20000u);
    for (const std::string& broken : {std::string(100000, '{') + std::string(100000, ')'), std::string(100000, '`'),
                                      "`${" + std::string(100000, '}'), std::string(100000, '/'),
                                      "<%" + std::string(100000, '\'') + "%>", std::string("<% /*\n") + "s.a %>"}) {
        EXPECT_TRUE(SnowmanPlugin::extract_vars(broken, 0).empty());
        (void)SnowmanPlugin::extract_code_vars(broken, 0);
    }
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
