// Harlowe links, variable operations and body blocks of one passage body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <variant>

#include "formats/harlowe/harlowe_plugin.hpp"

namespace tolm_formats::harlowe {
namespace {

using tolm_core::ByteRange;
using tolm_core::passage::Block;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::Link;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;
using tolm_core::passage::VarOp;

Link link(std::string target, std::optional<std::string> display, ByteRange span, ByteRange target_span) {
    return Link{std::move(target), std::move(display), span, std::nullopt, target_span};
}

// A hook holding a bare name: a link only where a passage of that name exists.
Link hook_link(std::string target, ByteRange span) {
    return Link{.target = std::move(target),
                .span = span,
                .target_span = ByteRange{span.start + 1, span.end - 1},
                .only_if_passage_exists = true};
}

TEST(HarloweLinks, Forms) {
    struct Case {
        std::string body;
        std::vector<Link> links;
    };
    const std::vector<Case> cases = {
        {R"((link: "Go")[[Kitchen]])", {link("Kitchen", "Go", {0, 23}, {14, 21})}},
        // The target keeps its white space (a name may begin or end with a
        // space); its span leaves it out.
        {R"((link: " Go ")[[ Kitchen ]])", {link(" Kitchen ", " Go ", {0, 27}, {17, 24})}},
        {R"((link:"Go")[[Kitchen]])", {link("Kitchen", "Go", {0, 22}, {13, 20})}},
        {"(link:\xC2\xA0\"Go\"\xC2\xA0)[[K]]", {link("K", "Go", {0, 20}, {17, 18})}},
        {R"((link: 'Go')[[Kitchen]])", {link("Kitchen", std::nullopt, {12, 23}, {14, 21})}},
        // A changer lends its text only to a link that has none; the markup
        // reads as it does after any changer.
        {R"((link: "Go")[[a->b]])", {link("b", "a", {12, 20}, {17, 18})}},
        {"(if: $x)[Kitchen]", {hook_link("Kitchen", {8, 17})}},
        {"[Kitchen Door]", {}},
        {"[Kitchen]<h| |h>[Kitchen]", {}},
        {"[[Kitchen]]", {link("Kitchen", std::nullopt, {0, 11}, {2, 9})}},
        // A name may hold "::".
        {R"((link: "Go")[[A::B]] [[x->A::B]] [A::B])",
         {link("A::B", "Go", {0, 20}, {14, 18}), link("A::B", "x", {21, 32}, {26, 30})}},
        {R"([[S]] (link: "Go")[[T]] [N-1])",
         {link("T", "Go", {6, 23}, {20, 21}), link("S", std::nullopt, {0, 5}, {2, 3}),
          hook_link("N-1", {24, 29})}},
        // An empty target names the passage of the link's text.
        {"[[What is Twine?|]]", {link("What is Twine?", "What is Twine?", {0, 19}, {2, 16})}},
        {"[[Go->]]", {link("Go", "Go", {0, 8}, {2, 4})}},
        // The last "->" or "|" parts text and target, else the first "<-";
        // a link's text may run over lines up to the first "]".
        {"[[a->b->c]]", {link("c", "a->b", {0, 11}, {8, 9})}},
        {"[[a|b->c]]", {link("c", "a|b", {0, 10}, {7, 8})}},
        {"[[a->b|c]]", {link("c", "a->b", {0, 10}, {7, 8})}},
        {"[[A<-B<-C]]", {link("A", "B<-C", {0, 11}, {2, 3})}},
        {"[[A<-B->C]]", {link("C", "A<-B", {0, 11}, {8, 9})}},
        {"[[You too.->First\n[[Fine->Second]]",
         {link("Second", "You too.->First\n[[Fine", {0, 34}, {26, 32})}},
        {"[[->Kitchen]] [[<-Kitchen]] [[]]", {}},
        // "[[[" opens no link; a lone "]" leaves only the form without a
        // separator, "|" included, else the "[" opens a hook.
        {"[[[Kitchen]]]", {link("Kitchen", std::nullopt, {1, 12}, {3, 10})}},
        {"[[a]b]]", {link("a]b", std::nullopt, {0, 7}, {2, 5})}},
        {"[[a]b->c]]", {link("a]b->c", std::nullopt, {0, 10}, {2, 8})}},
        {"[[a]b|c]]", {hook_link("a", {1, 4})}},
        {"(replace: ?s)[[//Saving//]<T|(live: 2s)[(replace: ?T)[Done]]]", {hook_link("Done", {53, 59})}},
        // Verbatim markup, raw elements and HTML comments hold no links.
        {"`[[Kiss]]` [[In]]", {link("In", std::nullopt, {11, 17}, {13, 15})}},
        {"<textarea>[[x]] [y]</textarea>", {}},
        {"<!-- [[Old->Gone]] (set: $x to 1) --> [[New]]", {link("New", std::nullopt, {38, 45}, {40, 43})}},
        {"<!-- [[Open]]", {link("Open", std::nullopt, {5, 13}, {7, 11})}},
    };
    for (const auto& c : cases) EXPECT_EQ(HarlowePlugin::extract_links(c.body, 0), c.links) << c.body;
    EXPECT_EQ(HarlowePlugin::extract_links("[[A]]", 40)[0].span, (ByteRange{40, 45}));
    EXPECT_EQ(HarlowePlugin::extract_links("[[A]]", 40)[0].target_span, (ByteRange{42, 43}));
    EXPECT_EQ(HarlowePlugin::extract_links("[A]", 40)[0].target_span, (ByteRange{41, 42}));
}

// Link markup that is a changer's whole hook, and link markup in the strings
// of macro calls.
TEST(HarloweLinks, HooksAndStrings) {
    // Markup that a string's end cuts is put together while the story runs.
    const auto built = [](Link l) {
        l.run_time_target = true;
        return l;
    };
    struct Case {
        std::string body;
        std::vector<Link> links;
    };
    const std::vector<Case> cases = {
        {"(if: $x)[[[Next]]]", {link("Next", std::nullopt, {9, 17}, {11, 15})}},
        {R"((link: "Onwards")[[[Next]]])", {link("Next", std::nullopt, {18, 26}, {20, 24})}},
        {R"((print: '[[<button>Start</button>->CTF ' + (text: _i) + ']]'))",
         {built(link("CTF ' + (text: _i) + '", "<button>Start</button>", {9, 59}, {35, 57}))}},
        {R"((print: "[[" + $to + "]]") [[Next]])",
         {built(link(R"(" + $to + ")", std::nullopt, {9, 24}, {11, 22})),
          link("Next", std::nullopt, {27, 35}, {29, 33})}},
        // A string is read whole first: "[[" in one opens no markup that
        // would end outside every string.
        {R"((set: $s to "[[")[[A]])", {link("A", std::nullopt, {17, 22}, {19, 20})}},
        {R"((print: "[[" + "x]")[[Go->A]])", {link("A", "Go", {20, 29}, {26, 27})}},
        // A whole link in one string is a link where the string is shown;
        // quotes in prose are text.
        {R"((print: "[[Next]]"))", {link("Next", std::nullopt, {9, 17}, {11, 15})}},
        {R"((link: "Go")[(print: '[[Next]]')])", {link("Next", std::nullopt, {22, 30}, {24, 28})}},
        {R"(Say "go [[Hall]]" or 'run [[Den]])",
         {link("Hall", std::nullopt, {8, 16}, {10, 14}), link("Den", std::nullopt, {26, 33}, {28, 31})}},
    };
    for (const auto& c : cases) EXPECT_EQ(HarlowePlugin::extract_links(c.body, 0), c.links) << c.body;
}

// Link openers that never make a link, in bulk: reading them stays linear.
TEST(HarloweLinks, JunkStaysFast) {
    std::string junk;
    for (int i = 0; i < 100000; ++i) junk += "[[ a]b|c|";
    EXPECT_TRUE(HarlowePlugin::extract_links(junk + "]]", 0).empty());
    std::string comments;
    for (int i = 0; i < 100000; ++i) comments += "<!-- [[x ";
    EXPECT_EQ(HarlowePlugin::extract_links(comments + "]]", 0).size(), 1u);
}

// Navigation macros are not read as links, whatever names their passage.
TEST(HarloweLinks, NavigationMacrosAreNotLinks) {
    for (const std::string body : {R"((link-goto: "Go on", "Hall"))", R"((go-to: 'Cellar'))", R"((display: "Sidebar"))",
                                   R"((redirect: "Hall"))"}) {
        EXPECT_TRUE(HarlowePlugin::extract_links(body, 0).empty()) << body;
    }
}

VarOp write(std::string name, ByteRange span) { return VarOp{std::move(name), span, true, false, {}}; }
VarOp read(std::string name, ByteRange span) { return VarOp{std::move(name), span, false, false, {}}; }

TEST(HarloweVariables, WritesThenReads) {
    struct Case {
        std::string body;
        std::vector<VarOp> ops;
    };
    const std::vector<Case> cases = {
        {"(set: $gold to 5)", {write("$gold", {6, 11})}},
        {"(set:$gold to $gold + 1)", {write("$gold", {5, 10}), read("$gold", {14, 19})}},
        {"(set: $x to1)", {read("$x", {6, 8})}},
        // "to" must be a whole word in the Unicode sense.
        {"(set: $x to\xC3\xA9)", {read("$x", {6, 8})}},
        {"(set:\xC2\xA0$x\xC2\xA0to 1)", {write("$x", {7, 9})}},
        {"(put: $a into $b)", {write("$b", {14, 16}), read("$a", {6, 8})}},
        // (move:) deletes the variable it takes the value of.
        {"(move: $a into $b)", {read("$a", {7, 9}), write("$a", {7, 9}), write("$b", {15, 17})}},
        // (unpack:) refuses a lone variable after "into": nothing is stored.
        {"(unpack: (a: 1, 2) into $x)", {read("$x", {24, 26})}},
        {"$a.b and _t", {read("$a", {0, 2})}},
        // A macro call left open stores nothing; one closed inside it does.
        {"(unpack: (put: 1 into $x)", {write("$x", {22, 24})}},
        {"(set: $a to 1", {read("$a", {6, 8})}},
        {"(set: $a to (set: $b to 1))", {write("$a", {6, 8}), write("$b", {18, 20})}},
        // Code shown verbatim sets nothing.
        {"`(set: $a to 1)` $b", {read("$b", {17, 19})}},
    };
    for (const auto& c : cases) EXPECT_EQ(HarlowePlugin::extract_vars(c.body, 0), c.ops) << c.body;
    EXPECT_EQ(HarlowePlugin::extract_vars("(set: $g to 1)", 100)[0].span, (ByteRange{106, 108}));
}

// One expected operation: a write or a read of the `nth` "$name" of the body.
struct Expected {
    bool is_write;
    std::string name;
    int nth = 0;
};
Expected W(std::string name, int nth = 0) { return {true, std::move(name), nth}; }
Expected R(std::string name, int nth = 0) { return {false, std::move(name), nth}; }

std::vector<VarOp> expand(std::string_view body, const std::vector<Expected>& expected) {
    std::vector<VarOp> ops;
    for (const Expected& e : expected) {
        std::size_t at = 0;
        for (int k = 0;; ++k) {
            at = body.find(e.name, at);
            const std::size_t end = at + e.name.size();
            const bool whole = at != std::string_view::npos &&
                               (end == body.size() || !(std::isalnum(static_cast<unsigned char>(body[end])) || body[end] == '_'));
            if (at == std::string_view::npos || (whole && k == e.nth)) break;
            if (!whole) --k;
            at = end;
        }
        if (at == std::string_view::npos) {
            ADD_FAILURE() << e.name << " #" << e.nth << " is not in " << body;
            continue;
        }
        ops.push_back(VarOp{e.name, {at, at + e.name.size()}, e.is_write, false, {}});
    }
    return ops;
}

// Each "to" of (set:) and each "into" of (put:) and (move:) stores into the
// variable on its receiving side; setting a property of a variable, an
// augmented assignment and "it" read it first (the read comes right before
// the write); the macros that refuse a form store nothing.
TEST(HarloweVariables, EveryTargetOfSetPutAndMove) {
    const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
        {"(set: $a to 1, $b to 2)", {W("$a"), W("$b")}},
        {"(set: $a to 1, _t to $b, $c to $a)", {W("$a"), W("$c"), R("$b"), R("$a", 1)}},
        {"(put: 1 into $a, $a into $b)", {W("$a"), W("$b"), R("$a", 1)}},
        {"(set: $a = 1)", {W("$a")}},
        {"(set: num-type $n to 1, (either: 1, 2)-type $m to 1)", {W("$n"), W("$m")}},
        // A property of a variable is set by reading the variable, changing
        // its copy and storing that.
        {"(set: $c's key to 3)", {R("$c"), W("$c")}},
        {"(set: $c's 1st to 3, $d's 2ndlast to 4)", {R("$c"), W("$c"), R("$d"), W("$d")}},
        {"(set: $c's (str: \"x\") to 3)", {R("$c"), W("$c")}},
        {"(set: $c's $k's name to 3)", {R("$c"), W("$c"), R("$k")}},
        {"(set: last of $c to 3, $k of $d to 4)", {R("$c"), W("$c"), R("$d"), W("$d"), R("$k")}},
        {"(put: 3 into $c's key)", {R("$c"), W("$c")}},
        // Augmented assignments and "it" read the variable they set; the
        // "it" of a lambda is its own item.
        {"(set: $g += 1, $h to it + 1, $i to its length)", {R("$g"), W("$g"), R("$h"), W("$h"), R("$i"), W("$i")}},
        {"(put: $g -= 1)", {R("$g"), W("$g")}},
        {"(set: $a to (max: 1, 2) + $b)", {W("$a"), R("$b")}},
        {"(set: $l to (find: _x where _x is it, 1, 2))", {W("$l")}},
        {"(set: $l to \"it\")", {W("$l")}},
        // (move:) deletes the value it moves when that is in a variable.
        {"(move: $a's 1st into $b, $c + 1 into $d)", {R("$a"), W("$a"), W("$b"), W("$d"), R("$c")}},
        // Harlowe refuses these: (set:) wants "to" and one variable, (put:)
        // and (move:) "into"; a comparison is no assignment.
        {"(set: 1 into $a)", {R("$a")}},
        {"(put: $a to 1)", {R("$a")}},
        {"(set: (a: $x) to 1)", {R("$x")}},
        {"(set: $a + 1 to 2)", {R("$a")}},
        {"(set: $a is 1, $b <= 2, $c => 3)", {R("$a"), R("$b"), R("$c")}},
        {"(move: $a += 1)", {R("$a")}},
        // Names compare without case, "-" or "_".
        {"(SET: $a to 1)(Put: 1 into $b)", {W("$a"), W("$b")}},
        // Strings, hooks and nested calls are each one piece of an argument.
        {"(set: $a to \"x, $b to 1\", $c to [y, $d to 1], $e to (a: 1, 2))",
         {W("$a"), W("$c"), W("$e"), R("$b"), R("$d")}},
        {"(set: $a\n  to 1,\n  $b to 2)", {W("$a"), W("$b")}},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(HarlowePlugin::extract_vars(body, 0), expand(body, expected)) << body;
}

// (unpack:) stores into every variable of the array, datamap or pattern on
// the right of "into", however the call is laid out.
TEST(HarloweVariables, UnpackStoresIntoThePatternsVariables) {
    const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
        {"(unpack: (a: 1, 2) into (a: $h, $i))", {W("$h"), W("$i")}},
        {"(unpack: (a: 1, 2)\n    into (a:\n        $h,\n        $i\n    ))", {W("$h"), W("$i")}},
        {"(unpack: $arr into (a: num-type $h, (a: $i, _t), $j's key))", {W("$h"), W("$i"), R("$j"), W("$j"), R("$arr")}},
        // A datamap's names are no variables, its values are.
        {"(unpack: $m into (dm: \"x\", $v, $k, $w))", {W("$v"), W("$w"), R("$m"), R("$k")}},
        {"(unpack: \"a-b\" into (p: str-type $x, \"-\", str-type $y))", {W("$x"), W("$y")}},
        {"(unpack: (a: 1) into (a: $h), (a: 2) into (a: $i))", {W("$h"), W("$i")}},
        {"(unpack: (a: 1) into (a: $h + 1))", {R("$h")}},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(HarlowePlugin::extract_vars(body, 0), expand(body, expected)) << body;
}

// The input macros store into the variable bound in their first argument,
// as soon as they are shown; "2bind" also shows the variable's value.
// (dialog:) and (alert:) refuse "2bind"; (meter:) and (icon-counter:) only
// show the value.
TEST(HarloweVariables, BoundVariablesOfInputMacros) {
    const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
        {"(input-box: bind $name, \"X\")", {W("$name")}},
        {"(input-box: 2bind $name, \"=X=\", 3)", {R("$name"), W("$name")}},
        {"(force-input-box: bind $a, \"abc\")(input: bind $b)(force-input: 2bind $c, \"abc\")",
         {W("$a"), W("$b"), R("$c"), W("$c")}},
        {"(dropdown: bind $d, \"a\", \"b\")(checkbox: 2bind $e, \"Tick\")", {W("$d"), R("$e"), W("$e")}},
        {"(cycling-link: bind $f, \"a\", \"b\")(seq-link: bind $g, \"a\")(sequence-link: bind $h, \"a\")",
         {W("$f"), W("$g"), W("$h")}},
        {"(dialog: bind $answer, \"Sure?\", \"Yes\", \"No\")(alert: bind $ok, \"Hi\")", {W("$answer"), W("$ok")}},
        {"(inputbox: bind $a)(Input_Box: bind $b's name)", {W("$a"), R("$b"), W("$b")}},
        {"(dialog: 2bind $x, \"Sure?\")", {R("$x")}},
        {"(meter: bind $hp, 10, \"X\")(icon-counter: bind $hp, \"HP\")", {R("$hp"), R("$hp", 1)}},
        {"(input-box: \"X\", bind $late)(dropdown: $d, \"a\")(input: binding $x)", {R("$late"), R("$d"), R("$x")}},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(HarlowePlugin::extract_vars(body, 0), expand(body, expected)) << body;
}

// Each call's arguments are walked at their own level, nested calls stepped
// over by the remembered closing-parenthesis search: deep, unclosed or
// hook-filled calls stay linear, and (unpack:) patterns nest to a bound.
TEST(HarloweVariables, DeepAndUnclosedCallsStayFast) {
    std::string unclosed;
    for (int i = 0; i < 100000; ++i) unclosed += "(set: $a's [ to (put: (";
    for (const VarOp& op : HarlowePlugin::extract_vars(unclosed, 0)) EXPECT_FALSE(op.is_write);

    std::string nested;
    for (int i = 0; i < 3000; ++i) nested += "(set: $a's (k) to [x] + ";
    nested += "1" + std::string(3000, ')');
    const auto ops = HarlowePlugin::extract_vars(nested, 0);
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const VarOp& op) { return op.is_write; }), 3000);

    std::string pattern = "(unpack: 1 into ";
    for (int i = 0; i < 3000; ++i) pattern += "(a: $x, ";
    pattern += "$y" + std::string(3001, ')');
    const auto unpacked = HarlowePlugin::extract_vars(pattern, 0);
    ASSERT_EQ(unpacked.size(), 3001u);
    EXPECT_TRUE(unpacked.front().is_write);
    EXPECT_FALSE(unpacked.back().is_write);
}

TEST(HarloweBlocks, MacrosHooksCollapseAndText) {
    struct Case {
        std::string body;
        std::vector<Block> blocks;
    };
    const std::vector<Case> cases = {
        {"(set: $gold to 5)", {MacroBlock{"set", " $gold to 5", {0, 17}}}},
        {"(print: (a:))", {MacroBlock{"print", " (a:", {0, 13}}, MacroBlock{"a", "", {8, 12}}}},
        {"(set: $x to 1", {MacroBlock{"set", "", {0, 5}}, TextBlock{" $x to 1", {5, 13}}}},
        {"[x]<h|", {InsertBlock{"x", {0, 3}}, InsertBlock{"[x]<h|", {0, 6}}}},
        {"|h>[y]", {InsertBlock{"|h>[y]", {0, 6}}, InsertBlock{"y", {3, 6}}}},
        {"(print: {a})", {MacroBlock{"print", " {a}", {0, 12}}}},
        {"x { a } y", {TextBlock{"x ", {0, 2}}, InsertBlock{" a ", {2, 7}}, TextBlock{" y", {7, 9}}}},
        {"just text", {TextBlock{"just text", {0, 9}}}},
        {" \n\t", {}},
        {"(if: $x)[Hi] and [Hi there]",
         {MacroBlock{"if", " $x", {0, 8}}, InsertBlock{"Hi", {8, 12}}, TextBlock{" and [Hi there]", {12, 27}}}},
        {"(print: \"a)\")", {MacroBlock{"print", " \"a)\"", {0, 13}}}},
        {"(print: (passage:)'s name)",
         {MacroBlock{"print", " (passage:)'s name", {0, 26}}, MacroBlock{"passage", "", {8, 18}}}},
        {"`(set: $x to 1)` done", {TextBlock{"`(set: $x to 1)` done", {0, 21}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(HarlowePlugin::extract_blocks(c.body, 0), c.blocks) << c.body;
}

TEST(HarloweBlocks, DeepAndUnclosedNestingStaysFast) {
    // Every "(" searches for its ")"; many unclosed or nested calls must not
    // turn that into a quadratic walk. (Nested calls' argument texts are
    // copies of each other, so that output itself grows with depth squared.)
    std::string body;
    for (int i = 0; i < 200000; ++i) body += "(a:";
    const auto blocks = HarlowePlugin::extract_blocks(body, 0);
    EXPECT_EQ(blocks.size(), 200000u);
    std::string nested;
    for (int i = 0; i < 3000; ++i) nested += "(a:";
    nested += std::string(3000, ')');
    const auto closed = HarlowePlugin::extract_blocks(nested, 0);
    ASSERT_EQ(closed.size(), 3000u);
    EXPECT_EQ(tolm_core::passage::block_span(closed[0]).end, nested.size());
}

}  // namespace
}  // namespace tolm_formats::harlowe
