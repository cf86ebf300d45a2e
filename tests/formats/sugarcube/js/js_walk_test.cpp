#include "formats/sugarcube/js/js_walk.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/sugarcube/js/js_annotate.hpp"

namespace {

using tolm_formats::sugarcube::ast::AnalyzedVarOp;
using tolm_formats::sugarcube::ast::ByteSpan;
using tolm_formats::sugarcube::ast::JsAnalysis;
using tolm_formats::sugarcube::ast::KindedSpan;
using tolm_formats::sugarcube::js::js_annotate::analyze_js_snippet;

JsAnalysis script(const std::string& text) { return analyze_js_snippet(text, 0, true); }
JsAnalysis expr(const std::string& text) { return analyze_js_snippet(text, 0, false); }

std::string at(const std::string& text, ByteSpan s) { return text.substr(s.start, s.end - s.start); }
std::string at(const std::string& text, const KindedSpan& s) { return text.substr(s.start, s.end - s.start); }

std::string describe(const std::string& text, const AnalyzedVarOp& op) {
    std::string out = (op.is_write ? "W " : "R ") + op.name;
    if (!op.path.empty()) out += "." + op.path;
    if (op.is_temporary) out += " tmp";
    out += " @" + at(text, op.span);
    return out;
}

std::vector<std::string> ops(const std::string& text, const JsAnalysis& a) {
    std::vector<std::string> out;
    for (const auto& op : a.var_ops) out.push_back(describe(text, op));
    return out;
}

using V = std::vector<std::string>;

struct AccessCase {
    const char* text;
    bool statement;
    V expected;
};

class AccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessTest, FindsVariableAccesses) {
    const AccessCase& c = GetParam();
    const std::string text = c.text;
    EXPECT_EQ(ops(text, c.statement ? script(text) : expr(text)), c.expected) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessTest,
    ::testing::Values(
        AccessCase{"$gold to $gold + 5", false, V{"W $gold @$gold", "R $gold @$gold"}},
        AccessCase{"State.variables.x = [1, [2, 3], {a: 4}]", true,
                   V{"W $x.0 @1", "W $x.1.0 @2", "W $x.1.1 @3", "W $x.2.a @a: 4"}},
        AccessCase{"State.variables.x = []", true, V{"W $x @State.variables.x"}},
        AccessCase{"State.variables['x'] = 1", true, V{"W $x @State.variables['x']"}},
        AccessCase{"SugarCube.State.variables.x = 1", true, V{"W $x @SugarCube.State.variables.x"}},
        AccessCase{"SugarCube.State.variables['x'] = 1", true, V{"W $x @SugarCube.State.variables['x']"}},
        AccessCase{"State.temporary.x", true, V{"R _x tmp @State.temporary.x"}},
        AccessCase{"SugarCube.State.variables.x++", true, V{"W $x @SugarCube.State.variables.x"}},
        // The state API and the store functions.
        AccessCase{"State.setVar(\"$m\", {}); State.getVar('_t')", true, V{"W $m @\"$m\"", "R _t tmp @'_t'"}},
        AccessCase{"variables().bag = {}; temporary().t", true, V{"W $bag @variables().bag", "R _t tmp @temporary().t"}},
        // A key no `$name` can write is SugarCube's own.
        AccessCase{"variables()[\"#actions\"] = {}", true, V{}},
        AccessCase{"State.variables[type].push(1); State.variables[''] = 1", true, V{}},
        // Elements and properties written through a variable write it; an
        // element's index written as a whole number goes on with the path,
        // as the names after it do, read or written.
        AccessCase{"$m[7] = true", true, V{"W $m.7 @$m[7]"}},
        AccessCase{"$m[_i] = $m[_i] + 1", true, V{"W $m @$m", "R _i tmp @_i", "R $m @$m", "R _i tmp @_i"}},
        AccessCase{"$h.stats[0].hp += 1", true, V{"W $h.stats.0.hp @$h.stats[0].hp"}},
        AccessCase{"$inv[0].qty = $inv[1].qty + $inv[0][_i].n", true,
                   V{"W $inv.0.qty @$inv[0].qty", "R $inv.1.qty @$inv[1].qty", "R $inv.0 @$inv[0]", "R _i tmp @_i"}},
        AccessCase{"State.variables.inv[2] = _t[0]; $inv[_i].qty", true,
                   V{"W $inv.2 @State.variables.inv[2]", "R _t.0 tmp @_t[0]", "R $inv @$inv", "R _i tmp @_i"}},
        AccessCase{"$inv[0].use(); $inv[0].push(1); $inv['0'] = 1; $inv[0.5] = 1", true,
                   V{"R $inv.0 @$inv[0]", "R $inv.0.push @$inv[0].push", "W $inv @$inv", "W $inv @$inv"}},
        AccessCase{"($m ??= []).push(1)", true, V{"W $m @$m"}},
        AccessCase{"for (_k in $o) {}", true, V{"W _k tmp @_k", "R $o @$o"}},
        AccessCase{"State.variables.gold", true, V{"R $gold @State.variables.gold"}},
        AccessCase{"State.variables.n++", true, V{"W $n @State.variables.n"}},
        AccessCase{"$n++", false, V{"W $n @$n"}},
        // Exact names through the recorded rewrite: underscores stay in the name.
        AccessCase{"$player.stats.hp", false, V{"R $player.stats.hp @$player.stats.hp"}},
        AccessCase{"$my_var", false, V{"R $my_var @$my_var"}},
        AccessCase{"_item", false, V{"R _item tmp @_item"}}, AccessCase{"_my_var", false, V{"R _my_var tmp @_my_var"}},
        // A method's name is no property, but for those that tell an array.
        AccessCase{"$list.push(1)", false, V{"R $list.push @$list.push"}},
        AccessCase{"$my_list.pop()", false, V{"R $my_list.pop @$my_list.pop"}},
        AccessCase{"$my_list.sort()", false, V{"R $my_list @$my_list"}},
        AccessCase{"_my_fn()", false, V{"R _my_fn tmp @_my_fn"}},
        // A temporary variable's members after a plain dot are no path of it.
        AccessCase{"_list.push(1)", false, V{"R _list tmp @_list"}},
        // An identifier the author wrote in mangled form keeps the fixed rule.
        AccessCase{"State_variables_a_b", false, V{"R $a.b @State_variables_a_b"}},
        AccessCase{"def $x", false, V{"R $x @$x"}}, AccessCase{"ndef _tmp.a", false, V{"R _tmp.a tmp @_tmp.a"}},
        AccessCase{"$a.b = 5", false, V{"W $a.b @$a.b"}},
        AccessCase{"_t = {k: [1, ,3], 'q': 2, 7: 1, [c]: 5, ...o}", false,
                   V{"W _t.k.0 tmp @1", "W _t.k.2 tmp @3", "W _t.q tmp @'q': 2", "W _t.7 tmp @7: 1"}},
        AccessCase{"f('a', 5, $x)", false, V{"R $x @$x"}},
        AccessCase{"for (let i = 0; i < $n; i++) { $m = 1; }", true, V{"R $n @$n", "W $m @$m"}},
        AccessCase{"while ($x < 3) { $y = 2 }", true, V{"R $x @$x", "W $y @$y"}},
        AccessCase{"if ($x) { $y = [] }", true, V{"R $x @$x", "W $y @$y"}},
        // Destructuring writes every target; defaults and computed keys are read.
        AccessCase{"[$a, $b] = [$b, $a]", true, V{"W $a @$a", "W $b @$b", "R $b @$b", "R $a @$a"}},
        AccessCase{"[$x = $d, , ...$r] = []", true, V{"W $x @$x", "W $r @$r", "R $d @$d"}},
        AccessCase{"[_t, [$n], {k: $o.p}] = v", true, V{"W _t tmp @_t", "W $n @$n", "W $o.p @$o.p"}},
        AccessCase{"[State.variables.x, $m[_i]] = [1]", true, V{"W $x @State.variables.x", "W $m @$m", "R _i tmp @_i"}},
        AccessCase{"({a: $x, [$k]: $y = 1, ...$rest} = o)", true,
                   V{"W $x @$x", "W $y @$y", "W $rest @$rest", "R $k @$k"}},
        // `{$x}` is `{State.variables.x}` once rewritten, which JavaScript refuses.
        AccessCase{"({$s} = o)", true, V{}},
        AccessCase{"for ([$k, {v: $v}] of $pairs) {}", true, V{"W $k @$k", "W $v @$v", "R $pairs @$pairs"}},
        // A binding declared in a pattern is the code's own name.
        AccessCase{"for (const [k, v] of $pairs) {}", true, V{"R $pairs @$pairs"}},
        // A write that decomposes a literal keeps off the variables read inside it.
        AccessCase{"$o to {a: $b, n: {m: $b}, c: 1}", false, V{"W $o.a @a", "W $o.n.m @m", "W $o.c @c: 1", "R $b @$b", "R $b @$b"}},
        AccessCase{"$arr to [1, $c, [f($c)], {k: _i + 1}]", false,
                   V{"W $arr.0 @1", "W $arr.1 @$arr", "W $arr.2.0 @$arr", "W $arr.3.k @k", "R $c @$c", "R $c @$c",
                     "R _i tmp @_i"}},
        AccessCase{"$h.x = [State.variables.y]", true, V{"W $h.x.0 @$h.x", "R $y @State.variables.y"}},
        AccessCase{"$o ?\?= {a: 1}; $p ||= [$q]; $r &&= {}", true,
                   V{"R $o @$o", "W $o.a @a: 1", "R $p @$p", "W $p.0 @$p", "R $q @$q", "W $r @$r"}},
        // Text in a string is no variable.
        AccessCase{"setup.greeting = \"Hello $name\"; window.label = '$cost coins'", true, V{}},
        AccessCase{"alert(\"$gold\")", true, V{}},
        AccessCase{"\"$flag\" === \"x\" && `$t ${'$u'}`", false, V{}},
        // State.setVar and State.getVar read their name as an assignment target.
        AccessCase{"State.setVar(\" $t \", 1); State.getVar('_u.v')", true, V{"W $t @\" $t \"", "R _u.v tmp @'_u.v'"}},
        AccessCase{"State.setVar(\"$h . x\", 1); State.setVar('$m[0].y', 2); State.setVar('$n[\"]\"]', 3)", true,
                   V{"W $h.x @\"$h . x\"", "W $m @'$m[0].y'", "W $n @'$n[\"]\"]'"}},
        AccessCase{"State.setVar(\"$a + $b\", 1); State.setVar('$a.', 1); State.setVar('$a[0', 1); "
                   "State.setVar('$1', 1); State.setVar('a', 1); State.getVar('$a $b')",
                   true, V{}}));

// A printed expression's strings are wikified: their naked variables are read.
TEST(JsWalk, PrintedStringsReadTheirNakedVariables) {
    using tolm_formats::sugarcube::js::js_preprocess::Dialect;
    using tolm_formats::sugarcube::js::js_walk::ValueUse;
    struct Case {
        std::string text;
        V expected;
    };
    const std::vector<Case> cases = {
        {"\"Gold: $gold\"", V{"R $gold @$gold"}},
        {"$a + ' has $b.c and $$d'", V{"R $a @$a", "R $b.c @$b.c"}},
        {"_x ? 'a $y' : `b $z ${\"_w\"}`", V{"R _x tmp @_x", "R $y @$y", "R $z @$z", "R _w tmp @_w"}},
        {"[\"$e\", ($f, '$g')]", V{"R $e @$e", "R $f @$f", "R $g @$g"}},
        {"$h = \"$i\"", V{"W $h @$h", "R $i @$i"}},
        // Strings that are not what is printed.
        {"setup.f(\"$no\") + $n[\"$key\"]", V{"R $n @$n"}},
        {"\"$no\" === $x ? 1 : 2", V{"R $x @$x"}},
    };
    for (const Case& c : cases) {
        const JsAnalysis a = analyze_js_snippet(c.text, 0, false, Dialect::TwineScript, ValueUse::Printed);
        EXPECT_EQ(ops(c.text, a), c.expected) << c.text;
    }
    // The same code evaluated for its value alone reads no string.
    EXPECT_EQ(ops("\"Gold: $gold\"", expr("\"Gold: $gold\"")), V{});
}

// `??=`, `||=` and `&&=` read the target they test, where it is written,
// then give the parts of a literal as `=` does: each a plain write (kind
// 1), none read. A value they give whole and an arithmetic assignment stay
// one compound write (kind 2) of the target.
TEST(JsWalk, LogicalAssignmentsReadTheTargetAndWriteTheParts) {
    struct Case {
        std::string text;
        V expected;  // each op with its kind ("W1", "W2") and segments
    };
    const auto kinded = [](const std::string& text, const JsAnalysis& a) {
        V out;
        for (const auto& op : a.var_ops) {
            std::string d = describe(text, op);
            if (op.is_write) d.insert(1, std::to_string(op.is_write));
            for (const auto& s : op.segment_spans) d += " |" + at(text, s);
            out.push_back(d);
        }
        return out;
    };
    const std::vector<Case> cases = {
        {"$o = {a: 1, b: [2]}", V{"W1 $o.a @a: 1 |$o |a", "W1 $o.b.0 @2 |$o |b |2"}},
        {"$o ?\?= {a: 1, b: [2]}", V{"R $o @$o |$o", "W1 $o.a @a: 1 |$o |a", "W1 $o.b.0 @2 |$o |b |2"}},
        {"$o ||= [1, [2]]", V{"R $o @$o |$o", "W1 $o.0 @1 |$o |1", "W1 $o.1.0 @2 |$o |[2] |2"}},
        {"$o &&= {k: {j: 1}}", V{"R $o @$o |$o", "W1 $o.k.j @j: 1 |$o |k |j"}},
        // A property or a store member as the target.
        {"$n.k ?\?= {a: 1}", V{"R $n.k @$n.k |$n |k", "W1 $n.k.a @a: 1 |$n |k |a"}},
        {"State.variables.n ||= {a: 1}",
         V{"R $n @State.variables.n |State.variables.n", "W1 $n.a @a: 1 |State.variables.n |a"}},
        // The read of the test comes first; a variable read in the literal is itself.
        {"_t ?\?= [_u]", V{"R _t tmp @_t |_t", "W1 _t.0 tmp @_t |_t |_u", "R _u tmp @_u |_u"}},
        {"($m ?\?= {a: 1}).a", V{"R $m @$m |$m", "W1 $m.a @a: 1 |$m |a"}},
        // Nothing decomposed: one compound write.
        {"$o ?\?= {}", V{"W2 $o @$o |$o"}},
        {"$o ||= 5", V{"W2 $o @$o |$o"}},
        {"$o += {a: 1}", V{"W2 $o @$o |$o"}},
        {"$m[0] ?\?= {a: 1}", V{"W2 $m.0 @$m[0] |$m |0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(kinded(c.text, script(c.text)), c.expected) << c.text;
}

TEST(JsWalk, SegmentSpansFollowTheLevels) {
    const std::string text = "State.variables.x = [1, [2, 3], {a: 4}]";
    const JsAnalysis a = script(text);
    ASSERT_EQ(a.var_ops.size(), 4u);
    const AnalyzedVarOp& deep = a.var_ops[2];  // 1.1
    ASSERT_EQ(deep.segment_spans.size(), 3u);
    EXPECT_EQ(at(text, deep.segment_spans[0]), "State.variables.x");
    EXPECT_EQ(at(text, deep.segment_spans[1]), "[2, 3]");
    EXPECT_EQ(at(text, deep.segment_spans[2]), "3");
    ASSERT_EQ(deep.value_spans.size(), 3u);
    EXPECT_EQ(at(text, deep.value_spans[0]), text);
    const AnalyzedVarOp& key = a.var_ops[3];  // 2.a
    EXPECT_EQ(at(text, key.segment_spans[2]), "a");
    EXPECT_EQ(at(text, key.value_spans[2]), "a: 4");

    const std::string var = "$player.stats.hp";
    const JsAnalysis b = expr(var);
    ASSERT_EQ(b.var_ops.size(), 1u);
    ASSERT_EQ(b.var_ops[0].segment_spans.size(), 3u);
    EXPECT_EQ(at(var, b.var_ops[0].segment_spans[2]), "hp");
}

TEST(JsWalk, CallsThroughVariablesAndBuiltins) {
    const std::string text = "$list.push(1); _my_fn(); either(1, 2); f(x)";
    const JsAnalysis a = script(text);
    ASSERT_EQ(a.function_calls.size(), 3u);
    EXPECT_EQ(a.function_calls[0].name, "push");
    EXPECT_EQ(at(text, a.function_calls[0].span), "push");
    EXPECT_EQ(a.function_calls[1].name, "_my_fn");
    EXPECT_EQ(a.function_calls[2].name, "either");
    ASSERT_EQ(a.identifier_spans.size(), 1u);  // f; the argument x is not classified
    EXPECT_EQ(at(text, a.identifier_spans[0]), "f");
    EXPECT_TRUE(a.literal_spans.empty());  // call arguments are not coloured
}

TEST(JsWalk, NamespacesPropertiesAndGlobals) {
    const std::string text = "State.variables.gold; Config.debug; Math.max(1, 2); obj.prop";
    const JsAnalysis a = script(text);
    ASSERT_EQ(a.namespace_spans.size(), 3u);
    EXPECT_EQ(a.namespace_spans[0].name, "State");
    EXPECT_TRUE(a.namespace_spans[0].properties.empty());
    EXPECT_EQ(a.namespace_spans[1].name, "Config");
    ASSERT_EQ(a.namespace_spans[1].properties.size(), 1u);
    EXPECT_EQ(a.namespace_spans[1].properties[0].name, "debug");
    EXPECT_TRUE(a.namespace_spans[2].properties.empty());
    std::vector<std::string> props;
    for (auto s : a.property_spans) props.push_back(at(text, s));
    EXPECT_EQ(props, (V{"gold", "prop"}));
    ASSERT_EQ(a.function_name_spans.size(), 1u);
    EXPECT_EQ(at(text, a.function_name_spans[0]), "max");
    ASSERT_EQ(a.js_global_spans.size(), 1u);
    EXPECT_EQ(at(text, a.js_global_spans[0]), "Math");
    EXPECT_TRUE(a.literal_spans.empty());  // call arguments are not coloured
}

TEST(JsWalk, MacroAndTemplateDefinitions) {
    const std::string text =
        "Macro.add('greet', { tags: null, handler() {} });\n"
        "SugarCube.add('two', {tags: []});\n"
        "Macro.add(`plain`, { tags: undefined });\n"
        "SugarCube.Macro.add('bare');\n"
        "Macro.add(name, {});\n"
        "Template.add('t', 'text');\n"
        "SugarCube.Template.add('u', fn);\n";
    const JsAnalysis a = script(text);
    ASSERT_EQ(a.macro_defs.size(), 4u);
    EXPECT_EQ(a.macro_defs[0].name, "greet");
    EXPECT_EQ(a.macro_defs[0].flag, 1);
    EXPECT_EQ(a.macro_defs[0].offset, 10u);
    EXPECT_EQ(a.macro_defs[1].name, "two");
    EXPECT_EQ(a.macro_defs[1].flag, 1);
    EXPECT_EQ(a.macro_defs[2].name, "plain");
    EXPECT_EQ(a.macro_defs[2].flag, 0);
    EXPECT_EQ(a.macro_defs[3].name, "bare");
    ASSERT_EQ(a.template_defs.size(), 2u);
    EXPECT_EQ(a.template_defs[0].flag, 1);
    EXPECT_EQ(a.template_defs[1].flag, 0);
}

// Macro.add calls itself on each element of an array (arrays within
// arrays too); Template.add reads one level. Every name keeps its own
// string's start and the definition's body requirement.
TEST(JsWalk, DefinitionListsNameEachElement) {
    const std::string text =
        "Macro.add(['liveblock', \"lb\", [`deep`], x, , 'z'], { tags: null });\n"
        "Macro.add(['one'], {});\n"
        "Template.add(['t1', ['nested']], 'text');\n";
    const JsAnalysis a = script(text);
    ASSERT_EQ(a.macro_defs.size(), 5u);
    const std::vector<std::pair<std::string, std::uint64_t>> want = {
        {"liveblock", 11}, {"lb", 24}, {"deep", 31}, {"z", 45}, {"one", 79}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(a.macro_defs[i].name, want[i].first);
        EXPECT_EQ(a.macro_defs[i].offset, want[i].second) << want[i].first;
        EXPECT_EQ(a.macro_defs[i].flag, i < 4 ? 1 : 0) << want[i].first;
    }
    ASSERT_EQ(a.template_defs.size(), 1u);
    EXPECT_EQ(a.template_defs[0].name, "t1");
    EXPECT_EQ(a.template_defs[0].flag, 1);
}

// A name in place of a definition makes each name an alias of that macro,
// whose string is kept with it.
TEST(JsWalk, AliasesNameTheirMacro) {
    const std::string text = "Macro.add('clear', 'dropall', false);\nMacro.add(['x', 'y'], `run`);\nMacro.add('z', {});\n";
    const JsAnalysis a = script(text);
    ASSERT_EQ(a.macro_defs.size(), 4u);
    const std::vector<std::pair<std::string, std::uint64_t>> want = {{"dropall", 19}, {"run", 60}, {"run", 60}, {"", 0}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(a.macro_defs[i].alias_of, want[i].first) << a.macro_defs[i].name;
        EXPECT_EQ(a.macro_defs[i].alias_offset, want[i].second) << a.macro_defs[i].name;
    }
}

TEST(JsWalk, FunctionsKeywordsAndDeclarations) {
    const std::string text =
        "function show(a, {b}) { return a; }\n"
        "var $my_fn = function (x, y) {};\n"
        "const g = (p) => p * 2;\n"
        "let n = typeof x;\n"
        "if (n in o) { new Foo(); }\n";
    const JsAnalysis a = script(text);
    ASSERT_EQ(a.function_defs.size(), 3u);
    EXPECT_EQ(a.function_defs[0].name, "show");
    EXPECT_EQ(a.function_defs[0].param_count, 2u);
    EXPECT_EQ(a.function_defs[1].name, "$my_fn");
    EXPECT_EQ(at(text, ByteSpan{a.function_defs[1].name_start, a.function_defs[1].name_start + 6}), "$my_fn");
    EXPECT_EQ(a.function_defs[1].param_count, 2u);
    EXPECT_EQ(a.function_defs[2].name, "g");
    EXPECT_FALSE(a.function_defs[2].param_count.has_value());
    std::vector<std::string> keywords;
    for (const auto& k : a.keyword_spans) keywords.push_back(std::string(k.keyword) + "@" + at(text, ByteSpan{k.start, k.end}));
    EXPECT_EQ(keywords, (V{"function@function", "return@return", "var@var", "function@function", "const@const",
                           "let@let", "typeof@typeof", "if@if", "in@in", "new@new"}));
    std::vector<std::string> decls;
    for (auto s : a.declaration_spans) decls.push_back(at(text, s));
    EXPECT_EQ(decls, (V{"a", "x", "y", "g", "p", "n"}));
}

TEST(JsWalk, OperatorsLiteralsAndComments) {
    const std::string text = "// note\nlet s = `a${x}b` + `plain`; /* block */ $x to -1 eq true\n";
    const JsAnalysis a = script(text);
    std::vector<std::string> lits;
    for (const auto& l : a.literal_spans) lits.push_back(std::to_string(l.kind) + ":" + at(text, l));
    EXPECT_EQ(lits, (V{"0:a", "0:b", "0:`plain`", "1:1", "2:true"}));
    std::vector<std::string> opers;
    for (const auto& o : a.operator_spans) opers.push_back(std::to_string(o.kind) + ":" + at(text, o));
    // The + gap and the unary -, then the words from the rewrite record.
    EXPECT_EQ(opers, (V{"4: + ", "4:-", "0:to", "2:eq"}));
    std::vector<std::string> comments;
    for (const auto& c : a.comment_spans) comments.push_back(std::to_string(c.kind) + ":" + at(text, c));
    EXPECT_EQ(comments, (V{"4:// note", "3:/* block */"}));

    const std::string open = "x = 1; /* open";
    const JsAnalysis b = script(open);
    ASSERT_EQ(b.comment_spans.size(), 1u);
    EXPECT_EQ(at(open, b.comment_spans[0]), "/* open");
}

TEST(JsWalk, RegexAndQuotesHideCommentMarkers) {
    const std::string text = "var r = /\\/\\//g; var s = 'http://x'; f(/a\\/\\/b/)";
    const JsAnalysis a = script(text);
    EXPECT_EQ(a.regexp_spans.size(), 2u);
    EXPECT_TRUE(a.comment_spans.empty());
}

TEST(JsWalk, EmptyProgramGivesEmptyAnalysis) { EXPECT_EQ(script(""), JsAnalysis{}); }

TEST(JsWalk, OptionalChainsAndOddCallsDoNotCrash) {
    const std::string text = "a?.b.c; a?.[k]; a?.(1); tag`x${$y}`; import('m'); this.x; class C {}; #x in o;";
    const JsAnalysis a = script(text);
    EXPECT_TRUE(a.function_calls.empty());
}

TEST(JsWalk, DeepNestingIsCappedNotOverflowed) {
    std::string text = "x = ";
    for (int i = 0; i < 9000; ++i) text += "(";
    text += "$a";
    for (int i = 0; i < 9000; ++i) text += ")";
    std::string sum = "y = $b";
    for (int i = 0; i < 20000; ++i) sum += " + 1";
    JsAnalysis a = script(text + ";\n" + sum);
    SUCCEED();
}

}  // namespace
