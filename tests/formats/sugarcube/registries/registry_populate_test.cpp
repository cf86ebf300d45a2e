#include "formats/sugarcube/registries/registry_populate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/sugarcube/js/js_annotate.hpp"
#include "formats/sugarcube/js/segment_spans.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"

namespace sc = tolm_formats::sugarcube;
namespace rp = sc::registries::registry_populate;
using sc::ast::AstNode;
using sc::ast::ByteSpan;
using sc::registries::SugarCubeRegistry;
using sc::registries::variable_tree::VarAccessKind;

namespace {

sc::classifier::ClassifiedPassage passage(const std::string& name, const std::string& body, bool seeding = false) {
    sc::classifier::ClassifiedPassage p;
    p.header.name = name;
    p.body = body;
    if (seeding) {
        tolm_core::passage::SpecialPassageDef def;
        def.name = name;
        def.behavior.kind = tolm_core::passage::SpecialPassageBehaviorKind::Startup;
        p.special = def;
    }
    return p;
}

sc::ast::VarRef var(const std::string& name, std::size_t start, const std::string& path = "") {
    sc::ast::VarRef v;
    v.name = name;
    v.path = path;
    v.span = {start, start + name.size() + (path.empty() ? 0 : path.size() + 1)};
    v.is_temporary = name[0] == '_';
    return v;
}

AstNode macro(const std::string& name, const std::string& args, ByteSpan span,
              std::optional<sc::ast::NodeList> body = std::nullopt) {
    AstNode::Macro m;
    m.name = name;
    m.args = args;
    m.span = span;
    m.open_span = span;
    m.body = std::move(body);
    return AstNode(std::move(m));
}

AstNode text(const std::string& t, std::vector<sc::ast::VarRef> vars = {}) {
    AstNode::Text n;
    n.text = t;
    n.vars = std::move(vars);
    return AstNode(std::move(n));
}

// <<set $name to 5>> with the target at 6.
AstNode set_macro(const std::string& target, sc::ast::AssignmentOperator op, bool js_holds_write) {
    AstNode node = macro("set", target + " to 5", {0, 20});
    auto& m = *node.get_if<AstNode::Macro>();
    sc::ast::SetAssignment assignment;
    assignment.target = var(target, 6);
    assignment.op = op;
    m.set_assignment = assignment;
    m.vars = {var(target, 6)};
    if (js_holds_write) {
        sc::ast::JsAnalysis js;
        sc::ast::AnalyzedVarOp op_write;
        op_write.name = target;
        op_write.span = assignment.target.span;
        op_write.is_write = 1;
        op_write.segment_spans = {assignment.target.span};
        js.var_ops.push_back(op_write);
        m.js_analysis = js;
    }
    return node;
}

const sc::registries::variable_tree::VarArenaNode* var_node(const SugarCubeRegistry& reg, const std::string& key) {
    auto found = reg.variable_tree.path_index().find(key);
    return found == reg.variable_tree.path_index().end() ? nullptr
                                                          : &reg.variable_tree.arena().get(found->second);
}

}  // namespace

TEST(RegistryPopulate, ArgsIndexScan) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> expect;
    };
    const std::vector<Case> cases = {
        {"<<print _args[0]>> $args[3]", 3},
        {"no index here", std::nullopt},
        {"_args[007]", 7},
        {"_args[] _args[x] _args[1", std::nullopt},
        {"x_args[2]", 2},
        {"_args[99999999999999999999]", std::nullopt},
        {"_args[5]_args[2]", 5},
    };
    for (const auto& c : cases) {
        std::optional<std::uint64_t> max;
        rp::scan_for_args_index(c.text, max);
        EXPECT_EQ(max, c.expect) << c.text;
    }
}

TEST(RegistryPopulate, WidgetNameContainerFlagArgCountAndOffset) {
    struct Case {
        std::string args;
        bool name_span;
        std::string name;
        bool container;
    };
    const std::vector<Case> cases = {
        {"\"greet\" container", false, "greet", true},
        {"\"containerBox\"", false, "containerBox", false},
        {"\"a\" \"container\"", false, "a", false},
        {"greet", true, "greet", false},
        {"'single'\tcontainer", false, "single", true},
        {"  spaced  ", false, "spaced", false},
    };
    for (const auto& c : cases) {
        SugarCubeRegistry reg;
        AstNode w = macro("Widget", c.args, {4, 30}, sc::ast::NodeList{text("_args[0]")});
        if (c.name_span) w.get_if<AstNode::Macro>()->widget_name_span = ByteSpan{13, 18};
        AstNode::PrintShorthand print;
        print.expression = "$args[3]";
        w.get_if<AstNode::Macro>()->body->push_back(AstNode(print));
        sc::ast::PassageAst ast;
        ast.nodes.push_back(w);
        rp::populate_registries_from_unified_ast(reg, ast, passage("W", ""), "f", 100);
        const auto* m = reg.custom_macros.find(c.name);
        ASSERT_NE(m, nullptr) << c.args;
        EXPECT_TRUE(m->is_widget);
        EXPECT_EQ(m->is_container, c.container) << c.args;
        EXPECT_EQ(m->arg_count, 4u);
        EXPECT_EQ(m->offset, c.name_span ? 113u : 104u);
        EXPECT_EQ(m->signature, std::nullopt);
    }
    // No index in the body, and no body at all: no argument count; an empty name registers nothing.
    SugarCubeRegistry reg;
    sc::ast::PassageAst ast;
    ast.nodes = {macro("widget", "\"plain\"", {0, 5}, sc::ast::NodeList{text("hello")}),
                 macro("widget", "\"bare\"", {0, 5}), macro("widget", "   ", {0, 5})};
    rp::populate_registries_from_unified_ast(reg, ast, passage("W", ""), "f", 0);
    EXPECT_EQ(reg.custom_macros.find("plain")->arg_count, std::nullopt);
    EXPECT_EQ(reg.custom_macros.find("bare")->arg_count, std::nullopt);
    EXPECT_EQ(reg.custom_macros.entries().size(), 2u);
}

TEST(RegistryPopulate, FirstDefinitionOwnsANameWhateverTheReadingOrder) {
    SugarCubeRegistry reg;
    sc::ast::PassageAst ast;
    ast.nodes = {macro("widget", "\"w\"", {0, 5})};
    // The first by file and position owns the name, in whichever order the
    // files are read; removing it hands the name to the other definition.
    rp::populate_registries_from_unified_ast(reg, ast, passage("B", ""), "fb", 0);
    rp::populate_registries_from_unified_ast(reg, ast, passage("A", ""), "fa", 0);
    EXPECT_EQ(reg.custom_macros.find("w")->passage, "A");
    reg.remove_passage("A");
    ASSERT_NE(reg.custom_macros.find("w"), nullptr);
    EXPECT_EQ(reg.custom_macros.find("w")->passage, "B");
    rp::populate_registries_from_unified_ast(reg, ast, passage("A", ""), "fa", 0);
    EXPECT_EQ(reg.custom_macros.find("w")->passage, "A");
    reg.remove_file("fa");
    reg.remove_passage("B");
    EXPECT_EQ(reg.custom_macros.find("w"), nullptr);

    // Macro.add "x" and a widget x: the script's macro wins, as SugarCube runs
    // scripts before it registers widgets.
    sc::ast::PassageAst script;
    sc::ast::JsAnalysis js;
    js.macro_defs.push_back({"x", 7, 1});
    js.template_defs.push_back({"tpl", 30, 0});
    js.function_defs.push_back({2u, "setup.fn", 50});
    script.js_analysis = js;
    script.nodes = {macro("widget", "\"x\"", {60, 70})};
    rp::populate_registries_from_unified_ast(reg, script, passage("S", ""), "fs", 10);
    EXPECT_FALSE(reg.custom_macros.find("x")->is_widget);
    EXPECT_EQ(reg.templates.find("tpl")->offset, 40u);
    EXPECT_EQ(reg.functions.find("setup.fn")->offset, 60u);
    EXPECT_EQ(reg.functions.find("setup.fn")->param_count, 2u);
    reg.remove_file("fs");
    EXPECT_TRUE(reg.custom_macros.entries().empty());
    EXPECT_TRUE(reg.templates.entries().empty());
    EXPECT_TRUE(reg.functions.entries().empty());
}

TEST(RegistryPopulate, SeedingPassagesMarkTheirWrites) {
    using Op = sc::ast::AssignmentOperator;
    SugarCubeRegistry reg;
    sc::ast::PassageAst init;
    init.nodes = {set_macro("$gold", Op::To, false), text("$hp", {var("$hp", 0)})};
    rp::populate_registries_from_unified_ast(reg, init, passage("StoryInit", "<<set $gold to 5>>", true), "f", 0);
    EXPECT_TRUE(var_node(reg, "$gold")->seeded);
    EXPECT_FALSE(var_node(reg, "$hp")->seeded);

    SugarCubeRegistry plain;
    sc::ast::PassageAst ordinary;
    ordinary.nodes = {set_macro("$gold", Op::To, false)};
    rp::populate_registries_from_unified_ast(plain, ordinary, passage("Room", "<<set $gold to 5>>"), "f", 0);
    EXPECT_FALSE(var_node(plain, "$gold")->seeded);
}

TEST(RegistryPopulate, SetTargetsAreSynthesizedOnlyWhenTheAnalysisLacksTheWrite) {
    using Op = sc::ast::AssignmentOperator;
    {
        SugarCubeRegistry reg;
        sc::ast::PassageAst ast;
        ast.nodes = {set_macro("$x", Op::Assign, true)};
        rp::populate_registries_from_unified_ast(reg, ast, passage("P", ""), "f", 0);
        ASSERT_EQ(var_node(reg, "$x")->meta.accesses.size(), 1u);
        EXPECT_EQ(var_node(reg, "$x")->meta.accesses[0].kind, VarAccessKind::Write);
    }
    {
        SugarCubeRegistry reg;
        sc::ast::PassageAst ast;
        ast.nodes = {set_macro("$x", Op::AddAssign, true)};
        // The analysis of the code gives the kind of its writes.
        ast.nodes[0].get_if<AstNode::Macro>()->js_analysis->var_ops[0].is_write = 2;
        rp::populate_registries_from_unified_ast(reg, ast, passage("P", ""), "f", 0);
        ASSERT_EQ(var_node(reg, "$x")->meta.accesses.size(), 1u);
        EXPECT_EQ(var_node(reg, "$x")->meta.accesses[0].kind, VarAccessKind::CompoundAssign);
    }
    {
        SugarCubeRegistry reg;
        sc::ast::PassageAst ast;
        ast.nodes = {set_macro("$x", Op::Increment, false)};
        rp::populate_registries_from_unified_ast(reg, ast, passage("P", ""), "f", 0);
        const auto& accesses = var_node(reg, "$x")->meta.accesses;
        ASSERT_EQ(accesses.size(), 1u);  // the target's own reference is skipped, the synthesized pair stays
        EXPECT_EQ(accesses[0].kind, VarAccessKind::Update);
        EXPECT_EQ(accesses[0].segment_spans, (std::vector<ByteSpan>{{6, 8}}));
    }
}

TEST(RegistryPopulate, UnsetAndCapture) {
    SugarCubeRegistry reg;
    AstNode unset = macro("unset", "$gone", {40, 55});
    sc::ast::JsAnalysis js;
    sc::ast::AnalyzedVarOp op;
    op.name = "$gone";
    op.span = {48, 53};
    op.is_write = 1;
    js.var_ops.push_back(op);
    unset.get_if<AstNode::Macro>()->js_analysis = js;

    AstNode capture = macro("capture", "_c", {60, 70});
    capture.get_if<AstNode::Macro>()->capture_var = var("_c", 70);

    sc::ast::PassageAst ast;
    ast.nodes = {unset, capture};
    rp::populate_registries_from_unified_ast(reg, ast, passage("P", ""), "f", 0);
    const auto& tree = reg.variable_tree;
    const auto& temps = tree.iter_temp_for_passage("P");
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(tree.arena().get(temps[0].second).meta.accesses.size(), 1u);
    EXPECT_EQ(tree.arena().get(temps[0].second).meta.accesses[0].kind, VarAccessKind::Capture);
    EXPECT_EQ(var_node(reg, "$gone")->meta.accesses[0].kind, VarAccessKind::Unset);
}

TEST(RegistryPopulate, TargetSegmentSpans) {
    using sc::js::js_annotate::compute_target_segment_spans;
    EXPECT_EQ(compute_target_segment_spans("$a", "", {10, 12}), (std::vector<ByteSpan>{{10, 12}}));
    EXPECT_EQ(compute_target_segment_spans("$a", "b..cd", {10, 18}),
              (std::vector<ByteSpan>{{10, 12}, {13, 14}, {15, 15}, {16, 18}}));
}

TEST(RegistryPopulate, PassagePositionsComeFromTheProviderTexts) {
    struct Provider : tolm_formats::plugin::SourceTextProvider {
        std::optional<std::string> get_source_text(std::string_view uri) const override {
            if (uri == "known") return std::string("::P\n$a\n");
            return std::nullopt;
        }
    };
    SugarCubeRegistry reg;
    EXPECT_TRUE(reg.compute_passage_positions(Provider{}).empty());
    sc::ast::PassageAst ast;
    ast.nodes = {text("$a", {var("$a", 0)})};
    rp::populate_registries_from_unified_ast(reg, ast, passage("P", "$a\n"), "known", 0);
    rp::populate_registries_from_unified_ast(reg, ast, passage("Q", "$a\n"), "unknown", 0);
    const auto positions = reg.compute_passage_positions(Provider{});
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions.begin()->second.body_start, 4u);
}

// A passage's accesses, read from its text as the pipeline reads it under
// the story's `version` of SugarCube: "w:" for a write, "r:" for a read, the
// name and path, where it starts, "t" for a temporary variable.
std::string accesses(const std::string& body,
                     std::optional<tolm_core::workspace::FormatVersion> version = std::nullopt) {
    sc::ast::PassageAst ast = sc::parser::parse_passage_body(body, sc::ast::PassageBodyKind::Story);
    sc::js::js_annotate::annotate_js(ast, body, false, true, version);
    std::string out;
    for (const auto& pair : rp::collect_passage_var_ops(ast)) {
        const auto& o = pair.op;
        if (!out.empty()) out += " ";
        out += (rp::is_write(pair) ? "w:" : "r:") + o.name + (o.path.empty() ? "" : "." + o.path) + "@" +
               std::to_string(o.span.start) + (o.is_temporary ? "t" : "");
    }
    return out;
}

TEST(RegistryPopulate, PassageAccessesAreWhatSugarCubeRuns) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"$a and _b.c", "r:$a@0 r:_b.c@7t"},
        {"<<set $x to $x + 1>>", "w:$x@6 r:$x@12"},
        {"<<set _t++>>", "w:_t@6t"},
        {"<<capture $c>>x<</capture>>", "w:$c@10"},
        {"<<print $p>><<= $q>>", "r:$p@8 r:$q@16"},
        {"<<if $c>>$d<</if>>$e", "r:$c@5 r:$d@9 r:$e@18"},
        // Code: one statement list, every assignment a write.
        {"<<set $a to 1, $b to 2>>", "w:$a@6 w:$b@15"},
        {"<<set $a to 1; $m to 2>>", "w:$a@6 w:$m@15"},
        {"<<set $a to 1\n$m to 2>>", "w:$a@6 w:$m@14"},
        {"<<run $a = 1; $m = 2>>", "w:$a@6 w:$m@14"},
        {"<<set $a++, $m to 1>>", "w:$a@6 w:$m@12"},
        {"<<set $m[_i] = $m[_i] + 1>>", "w:$m@6 r:_i@9t r:$m@15 r:_i@18t"},
        {"<<run ($m ??= []).push(1)>>", "w:$m@7"},
        {"<<run $m = [...$z]>>", "w:$m@6 r:$z@15"},
        {"<<run $m = {}>>", "w:$m@6"},
        {"<<set $o to {a: 1, b: [2]}>>", "w:$o.a@13 w:$o.b.0@23"},
        {"<<set $h.name to 'x'>>", "w:$h.name@6"},
        // Input macros write the variable their first argument names.
        {"<<textbox \"$name\" \"\">>", "w:$name@11"},
        {"<<checkbox '_t' false true>>", "w:_t@12t"},
        {"<<cycle \"$hero.name\">><<option 'a'>><</cycle>>", "w:$hero.name@9"},
        // Loops write their variables.
        {"<<for $i to 0; $i lt 3; $i++>><</for>>", "w:$i@6 r:$i@15 w:$i@24"},
        {"<<for _k, $v range $list>><</for>>", "w:_k@6t w:$v@10 r:$list@19"},
        {"<<for $v range $list>><</for>>", "w:$v@6 r:$list@15"},
        // Markup that SugarCube wikifies runs its macros and prints its variables.
        {"!$h\n* $l\n|$t|\n> $q", "r:$h@1 r:$l@6 r:$t@10 r:$q@16"},
        {"''<<set $b to 1>>'' //<<set $i to 1>>", "w:$b@8 w:$i@28"},
        // Setters run when the link is clicked.
        {"[[Go][$s to 1]]", "w:$s@6"},
        {"[[Go|Hall][$s to $s + 1]]", "w:$s@11 r:$s@17"},
        {"<<actions [[A][$s to 1]] [[B][$t to 2]]>>", "w:$s@15 w:$t@30"},
        {"<<link [[A][$s to 1]]>><</link>>", ""},
        {"<a data-passage=\"A\" data-setter=\"$s to 1\">a</a>", "w:$s@33"},
        // The state API in a script macro; `$el` there is JavaScript's.
        {"<<script>>State.setVar('$v', 1); var $el = State.getVar(\"_t\");<</script>>",
         "w:$v@23 r:_t@56t"},
        {"<<script>>State.variables.inv = []; variables().bag = {}; $el.x = 1;<</script>>",
         "w:$inv@10 w:$bag@36"},
        // Destructuring writes its targets.
        {"<<set [$a, $b] to [1, 2]>>", "w:$a@7 w:$b@11"},
        {"<<set [$x = $d] to []>>", "w:$x@7 r:$d@12"},
        {"<<set [_t, ...$r] to [1, 2, 3]>>", "w:_t@7t w:$r@14"},
        {"<<run [$x] = [1]>><<run [State.variables.y] = [1]>>", "w:$x@7 w:$y@25"},
        {"<<run ({a: $x, b: [$y]} = $o)>>", "w:$x@11 w:$y@19 r:$o@26"},
        {"<<run for ([$k, $v] of $pairs) {}>>", "w:$k@12 w:$v@16 r:$pairs@23"},
        // A literal's decomposed writes keep off the variables read in it.
        {"<<set $o to {a: $b, n: {m: $b}}>>", "w:$o.a@13 w:$o.n.m@24 r:$b@16 r:$b@27"},
        {"<<set $arr to [1, $c]>>", "w:$arr.0@15 w:$arr.1@6 r:$c@18"},
        // A logical assignment reads what it tests; the literal's parts are only written.
        {"<<set $o ?\?= {a: 1}>><<set $p ||= [2]>>", "r:$o@6 w:$o.a@14 r:$p@27 w:$p.0@35"},
        {"<<set $n.k &&= {a: {b: 1}}>>", "r:$n.k@6 w:$n.k.a.b@20"},
        // Text in a string is no variable, unless SugarCube prints it.
        {"<<set setup.greeting to \"Hello $name\">>", ""},
        {"<<set window.label to '$cost coins'>><<run alert(\"$gold\")>>", ""},
        {"<<if \"$flag\" === \"x\">>y<</if>>", ""},
        {"<<print \"Gold: $gold\">><<= 'a ' + $x + ' $y'>><<- `$z`>>", "r:$gold@15 r:$x@34 r:$y@41 r:$z@51"},
        {"<<print setup.f(\"$no\")>>", ""},
        // <<capture>> runs no code: it finds its variables in its text, quoted ones too.
        {"<<capture \"$c\">>x<</capture>>", "w:$c@11"},
        // State.setVar writes the assignment target its name text is.
        {"<<run State.setVar(\" $t\", 1); State.setVar(\"$a + $b\", 1); State.setVar('$h.x', 1)>>",
         "w:$t@19 w:$h.x@71"},
    };
    for (const auto& c : cases) EXPECT_EQ(accesses(c.text), c.expected) << c.text;
}

// Input macros as their handlers run them: a refused call writes nothing;
// a taken one writes the variable its trimmed first argument names, where
// State.setVar can assign it, and reads it for autocheck and autoselect.
// The other arguments read what SugarCube's argument parser evaluates.
TEST(RegistryPopulate, InputMacrosTouchWhatTheirHandlersTouch) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Too few arguments for the handler.
        {"<<textbox \"$x\">>", ""},
        {"<<numberbox \"$x\">>", ""},
        {"<<textarea \"$x\">>", ""},
        {"<<checkbox \"$x\" false>>", ""},
        {"<<radiobutton \"$x\">>", ""},
        // An argument the handler does not know, or no options.
        {"<<cycle \"$x\" autoselct>><<option \"a\">><</cycle>>", ""},
        {"<<listbox \"$x\" 1>><<option \"a\">><</listbox>>", ""},
        {"<<listbox \"$x\">>\n<</listbox>>", ""},
        {"<<cycle \"$x\">><<option \"a\">>", ""},
        {"<<listbox \"$x\">><<option>><</listbox>>", ""},
        {"<<listbox \"$x\">><<optionsfrom>><</listbox>>", ""},
        {"<<cycle \"$x\" autoselect>><<option \"a\" \"a\" selected>><</cycle>>", ""},
        {"<<cycle \"$x\">><<option \"a\" 1 selected>><<option \"b\" 2 selected>><</cycle>>", ""},
        // A numberbox default that Number() makes NaN.
        {"<<numberbox \"$n\" \"ten\">>", ""},
        {"<<numberbox \"$n\" NaN>>", ""},
        {"<<numberbox \"$n\" undefined>>", ""},
        // A receiver that is no string, lacks its sigil, or is no assignment.
        {"<<textbox 5 \"\">>", ""},
        {"<<textbox \"x$y\" \"\">>", ""},
        {"<<textbox \"$a + $b\" \"\">>", ""},
        {"<<textbox \"$x is here\" \"\">>", ""},
        {"<<textbox \"$f()\" \"\">>", ""},
        // Arguments the lexer cannot read fail the call.
        {"<<textbox \"$x\" \"a\nb\">>", ""},
        {"<<textbox \"$x\" [1]>>", ""},
        // The parser still evaluates the bare arguments of a refused call;
        // a bare receiver names the variable to write only while playing.
        {"<<checkbox \"$x\" $off>>", "r:$off@16"},
        {"<<textbox $x \"\">>", "r:$x@10"},
        // Receivers SugarCube assigns, trimmed; what their brackets read.
        {"<<textbox \"$name\" \"\">>", "w:$name@11"},
        {"<<textbox \" $t \" \"\">>", "w:$t@12"},
        {"<<textarea '_t' \"\" autofocus>>", "w:_t@12t"},
        {"<<textbox \"$hero.name\" \"\">>", "w:$hero.name@11"},
        {"<<textbox \"$m[0]\" \"\">>", "w:$m@11"},
        {"<<textbox \"$m[$i].x\" \"\">>", "w:$m@11 r:$i@14"},
        {"<<numberbox \"$n\" \"0x1F\">> <<numberbox \"$k\" ' -2.5e3 '>> <<numberbox \"$z\" \"\">>",
         "w:$n@13 w:$k@39 w:$z@69"},
        // A quoted default is a string; bare variables and backquoted
        // expressions are read; the passage link's setter never runs.
        {"<<textbox \"$name\" \"Hello $x\">>", "w:$name@11"},
        {"<<textbox \"$name\" $default>>", "w:$name@11 r:$default@18"},
        {"<<textbox \"$name\" `$first + ' ' + $last`>>", "w:$name@11 r:$first@19 r:$last@34"},
        {"<<textbox \"$name\" \"\" [[Hall][$s to 1]]>>", "w:$name@11"},
        // Keywords that set the input from the variable read it first.
        {"<<checkbox \"$x\" false true autocheck>>", "r:$x@12 w:$x@12"},
        {"<<checkbox \"$x\" false true checked>>", "w:$x@12"},
        {"<<radiobutton \"$x\" 1 autocheck>>", "r:$x@15 w:$x@15"},
        {"<<radiobutton \"$x\" $v>>", "w:$x@15 r:$v@19"},
        {"<<cycle \"$x\" once \"autoselect\">><<option \"a\">><</cycle>>", "r:$x@9 w:$x@9"},
        {"<<listbox \"$x\" autoselect>><<optionsfrom $list>><</listbox>>", "r:$x@11 w:$x@11 r:$list@41"},
        // A cycle shows its labels as markup, a listbox as plain text; the
        // rest of their bodies is never rendered, and an option tag anywhere
        // else runs nothing.
        {"<<cycle \"$x\">><<option \"Hi $y\" $v>><</cycle>>", "w:$x@9 r:$y@27 r:$v@31"},
        {"<<listbox \"$x\">><<option \"Hi $y\" $v>><</listbox>>", "w:$x@11 r:$v@33"},
        {"<<cycle \"$x\">>$t<<set $s to 1>><<if $c>><<option \"a\">><</if>><</cycle>>", "w:$x@9"},
        {"<<cycle \"$x\">>$t<<option \"a\">>", "r:$t@14"},
        {"<<option \"a\" $v>> <<optionsfrom $list>>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(accesses(c.text), c.expected) << c.text;
}

// SugarCube reads an HTML start tag whole and never wikifies its attribute
// values: only attribute directives are evaluated (when the element is
// rendered), and data-setter runs on a click of an element that links.
TEST(RegistryPopulate, AttributeValuesHoldOnlyTheCodeSugarCubeRuns) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Plain attribute values are text; the prose around the tag is not.
        {"$a <span title=\"Gold: $x\">$b</span>", "r:$a@0 r:$b@26"},
        {"<img alt=\"$x\" src='_t.png'> _u", "r:_u@28t"},
        {"<b title=\"/*\">$a</b> */ $c", "r:$a@14 r:$c@24"},
        // data-setter runs only where the element links.
        {"<span data-setter=\"$x to 1\">s</span>", ""},
        {"<a data-setter=\"$x to 1\">a</a>", ""},
        {"<a data-passage=\"\" data-setter=\"$x to 1\">a</a>", ""},
        {"<video data-passage=\"Clip\" data-setter=\"$x to 1\"></video><img data-passage=\"P\" data-setter=\"$y to 1\">",
         ""},
        {"<a data-passage=\"P\" data-setter=\"$s to $t + 1\">a</a>", "w:$s@33 r:$t@39"},
        {"<a @data-passage=\"$next\" data-setter=\"$s to 1\">a</a>", "r:$next@18 w:$s@38"},
        // Directives are run as TwineScript; one on data-setter is refused,
        // and SugarCube gives an error in place of the element: the
        // directives after it are not run, nor its setter.
        {"<span @title=\"$x\">t</span>", "r:$x@14"},
        {"<span SC-EVAL:title=\"'Gold: ' + $x\">t</span>", "r:$x@32"},
        {"<span @title=\"$x = 2\">t</span>", "w:$x@14"},
        {"<a data-passage=\"P\" @data-setter=\"$x to 1\">a</a>", ""},
        {"<a data-passage=\"P\" sc-eval:data-setter=\"$x to 1\">a</a>", ""},
        {"<a @id=\"$a\" data-passage=\"P\" @Data-Setter=\"$b\" @title=\"$c\" data-setter=\"$d to 1\">a</a>", "r:$a@8"},
        // The browser keeps the first attribute of a name.
        {"<span @title=\"$a\" @TITLE=\"$b\">t</span>", "r:$a@14"},
        // An element left unclosed is an error: nothing in its tag runs.
        {"<span @title=\"$x\">no end", ""},
        {"<<if 1>><span @title=\"$x\"><</if>></span>", ""},
        // Inside an <svg>, only its <a> and <image> elements that name a
        // passage are read; an <image> shows it and is not clicked.
        {"<svg><a data-passage=\"P\" @title=\"$t\" data-setter=\"$s to 1\"><text>x</text></a>"
         "<image data-passage=\"I\" @width=\"$w\" data-setter=\"$u to 1\"/><rect @x=\"$r\"/></svg>",
         "r:$t@33 r:$w@109 w:$s@50"},
        // Tags SugarCube does not read as markup run nothing.
        {"<<set _h to '<span @title=\"$x\">t</span>'>>", "w:_h@6t"},
        {"\"\"\"<span @title=\"$x\">t</span>\"\"\" /* <span @title=\"$y\">t</span> */", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(accesses(c.text), c.expected) << c.text;
}

TEST(RegistryPopulate, ScriptBodyAccessesAreThoseOfTheLanguageItRuns) {
    using tolm_core::workspace::FormatVersion;
    const std::optional<FormatVersion> newest;
    const std::optional<FormatVersion> v2_37 = FormatVersion{2, 37, 3};
    const std::optional<FormatVersion> v2_36 = FormatVersion{2, 36, 1};
    struct Case {
        std::string text;
        std::string from_2_37;
        std::string before_2_37;
    };
    const std::vector<Case> cases = {
        // TwineScript: $name and _name are variables, `to` assigns.
        {"<<script \"twinescript\">>$gold = 5; $seen<</script>>", "w:$gold@24 r:$seen@35", ""},
        {"<<script 'TwineScript'>>$gold to _t<</script>>", "w:$gold@24 r:_t@33t", ""},
        {"<<script TWINESCRIPT>>State.variables.inv = $n<</script>>", "w:$inv@22 r:$n@44", "w:$inv@22"},
        // Plain JavaScript: `$el` is JavaScript's; the state API still counts.
        {"<<script>>var $el = $x; State.variables.inv = []<</script>>", "w:$inv@24", "w:$inv@24"},
        {"<<script JavaScript>>var $el = 1; State.getVar('$v')<</script>>", "r:$v@47", "r:$v@47"},
        // An unknown language fails the macro: its body does not run.
        {"<<script \"lua\">>$gold = 5; State.variables.inv = []<</script>>", "", "w:$inv@27"},
        // Inside other markup the same.
        {"<<if true>><<script 'twinescript'>>$gold = 1<</script>><</if>>", "w:$gold@35", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accesses(c.text, v2_37), c.from_2_37) << c.text;
        EXPECT_EQ(accesses(c.text, newest), c.from_2_37) << c.text;
        EXPECT_EQ(accesses(c.text, v2_36), c.before_2_37) << c.text;
    }
}
