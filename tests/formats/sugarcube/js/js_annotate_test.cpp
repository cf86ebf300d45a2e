/*
 * Checks the analysis attached to macro and print nodes, and the diagnostics reported for the
 * JavaScript they hold. The earlier tests build nodes by hand with the helpers below, so spans and
 * argument text must agree with the source string; the later ones let the real body parser make
 * the tree. Annotation writes its result into the nodes it is given, while validation returns a
 * list and takes a base offset that is added to the reported ranges. Spans are checked by cutting
 * the source text with them.
 */
#include "formats/sugarcube/js/js_annotate.hpp"

#include <gtest/gtest.h>

#include "formats/sugarcube/js/js_validate.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"

namespace {

using namespace tolm_formats::sugarcube;
using ast::AstNode;
using ast::ByteSpan;
using V = std::vector<std::string>;

// Spans are half-open: `e` is one past the last byte.
std::string at(const std::string& text, std::uint64_t s, std::uint64_t e) { return text.substr(s, e - s); }

// A macro tag «<<name args>>» at the start of `text`.
AstNode::Macro macro(const std::string& text, const std::string& name) {
    AstNode::Macro m;
    m.name = name;
    // The text must contain ">>", and the first one ends the tag, so arguments passed to this
    // helper cannot hold ">>" themselves.
    const std::size_t end = text.find(">>") + 2;
    m.open_span = {0, end};
    m.span = m.open_span;
    m.name_span = {2, 2 + name.size()};
    // The blank after the name stays in the arguments, because offsets are counted from the end of
    // the name. "<<print $x +>>" gives " $x +", which starts at byte 7.
    m.args = text.substr(2 + name.size(), end - 2 - (2 + name.size()));
    return m;
}

// Builds a set macro with its assignment already split, finding target, operator and value by text
// search. In "<<set $x to 5>>" the target is 6 to 8, the operator 9 to 11, and the value " 5" is
// 11 to 13, its leading blank included.
AstNode::Macro set_macro(const std::string& text, const std::string& target, const std::string& op_text,
                         ast::AssignmentOperator op) {
    AstNode::Macro m = macro(text, "set");
    ast::SetAssignment a;
    const std::size_t t = text.find(target);
    a.target = ast::VarRef{target, "", {t, t + target.size()}, 0, 1};
    // Searching only after the target keeps letters of the target's own name from being taken for
    // the operator.
    const std::size_t o = text.find(op_text, t + target.size());
    a.operator_span = ByteSpan{o, o + op_text.size()};
    a.op = op;
    const std::size_t v = o + op_text.size();
    const std::size_t end = text.find(">>");
    // Value and span stay unset when nothing but blanks follows the operator. In "<<set $n++>>"
    // the operator ends at 10, where ">>" starts, so there is no value.
    if (end > v && text.find_first_not_of(' ', v) < end) {
        a.value = text.substr(v, end - v);
        a.value_span = ByteSpan{v, end};
    }
    m.set_assignment = a;
    return m;
}

// Lists the writes in order as "name.path@source text" and leaves the reads out, so one comparison
// checks name, path and span together.
std::vector<std::string> writes(const std::string& text, const ast::JsAnalysis& a) {
    std::vector<std::string> out;
    for (const auto& op : a.var_ops) {
        if (op.is_write) out.push_back(op.name + (op.path.empty() ? "" : "." + op.path) + "@" + at(text, op.span.start, op.span.end));
    }
    return out;
}

// A literal value is broken into one write per leaf, with object keys and array indexes joined
// into the path. Here `bag: [2, 3]` gives bag.0 and bag.1, and no separate write of bag or of $inv
// itself.
TEST(JsAnnotate, SetDecomposesLiteralValues) {
    const std::string text = "<<set $inv to {sword: 1, bag: [2, 3]}>>";
    ast::NodeList nodes{set_macro(text, "$inv", "to", ast::AssignmentOperator::To)};
    js::js_annotate::annotate_inline_js(nodes);
    const auto& m = *nodes[0].get_if<AstNode::Macro>();
    ASSERT_TRUE(m.js_analysis);
    EXPECT_EQ(writes(text, *m.js_analysis), (V{"$inv.sword@sword: 1", "$inv.bag.0@2", "$inv.bag.1@3"}));
    ASSERT_EQ(m.js_analysis->operator_spans.size(), 1u);
    EXPECT_EQ(at(text, m.js_analysis->operator_spans[0].start, m.js_analysis->operator_spans[0].end), "to");
    EXPECT_EQ(m.js_analysis->operator_spans[0].kind, 0);
    // The value spans start with the whole assignment.
    EXPECT_EQ(at(text, m.js_analysis->var_ops[0].value_spans[0].start, m.js_analysis->var_ops[0].value_spans[0].end),
              "$inv to {sword: 1, bag: [2, 3]}");
}

// With no parts that can be named there is a single write, spanning the target. A plain 5 has no
// parts, and a computed key or a spread has no name known from the text.
TEST(JsAnnotate, SetFallsBackToOneTargetWrite) {
    for (const std::string text : {"<<set $x to 5>>", "<<set $x to {[k]: 1, ...o}>>"}) {
        ast::NodeList nodes{set_macro(text, "$x", "to", ast::AssignmentOperator::To)};
        js::js_annotate::annotate_inline_js(nodes);
        const auto& m = *nodes[0].get_if<AstNode::Macro>();
        EXPECT_EQ(writes(text, *m.js_analysis), (V{"$x@$x"})) << text;
    }
    const std::string inc = "<<set $n++>>";
    ast::NodeList nodes{set_macro(inc, "$n", "++", ast::AssignmentOperator::Increment)};
    js::js_annotate::annotate_inline_js(nodes);
    const auto& m = *nodes[0].get_if<AstNode::Macro>();
    EXPECT_EQ(writes(inc, *m.js_analysis), (V{"$n@$n"}));
    ASSERT_EQ(m.js_analysis->operator_spans.size(), 1u);
    EXPECT_EQ(at(inc, m.js_analysis->operator_spans[0].start, m.js_analysis->operator_spans[0].end), "++");
}

TEST(JsAnnotate, ForHeaderTokens) {
    const std::string text = "<<for _i to 0; _i lt 5; _i++>>";
    ast::NodeList nodes{macro(text, "for")};
    js::js_annotate::annotate_inline_js(nodes);
    const auto& a = *nodes[0].get_if<AstNode::Macro>()->js_analysis;
    V ops;
    // The kind is put before the operator's text so that one string checks both: "2lt" is kind 2
    // over the source word `lt`, not over its JavaScript form.
    for (const auto& o : a.operator_spans) ops.push_back(std::to_string(o.kind) + at(text, o.start, o.end));
    EXPECT_EQ(ops, (V{"0to", "2lt", "4++"}));
    V nums;
    for (const auto& l : a.literal_spans) nums.push_back(at(text, l.start, l.end));
    EXPECT_EQ(nums, (V{"0", "5"}));
    // The init and post parts run as code: both write the loop variable.
    EXPECT_EQ(writes(text, a), (V{"_i@_i", "_i@_i"}));
}

TEST(JsAnnotate, OnlyCodeTakingBuiltinsHaveTheirArgumentsAnalysed) {
    // A user-defined or unknown macro takes an argument list, whatever is
    // registered; neither it nor a navigation built-in gets an analysis.
    ast::NodeList nodes{macro("<<mymacro $a + 1>>", "mymacro"), macro("<<goto $dest>>", "goto"),
                        macro("<<run $a.push(1)>>", "run")};
    js::js_annotate::annotate_inline_js(nodes);
    EXPECT_FALSE(nodes[0].get_if<AstNode::Macro>()->js_analysis);
    EXPECT_FALSE(nodes[1].get_if<AstNode::Macro>()->js_analysis);
    ASSERT_TRUE(nodes[2].get_if<AstNode::Macro>()->js_analysis);
    EXPECT_EQ(nodes[2].get_if<AstNode::Macro>()->js_analysis->var_ops.size(), 1u);
}

TEST(JsAnnotate, ScriptPassageAndPrintShorthand) {
    ast::PassageAst passage;
    // Text of blanks alone leaves the analysis unset, which is different from an analysis that
    // found nothing.
    js::js_annotate::annotate_js(passage, "  \n ", true, true);
    EXPECT_FALSE(passage.js_analysis);
    js::js_annotate::annotate_js(passage, "State.variables.a = 1;", true, true);
    ASSERT_TRUE(passage.js_analysis);
    EXPECT_EQ(passage.js_analysis->var_ops.size(), 1u);

    const std::string text = "xx<<=  $gold>>";
    AstNode::PrintShorthand p;
    p.expression = "  $gold";
    // The span starts at the tag's "<<", 2 bytes into the text. Adding 3 for "<<=" and 2 for the
    // blanks puts $gold at 7, so the result is right only if both are counted.
    p.span = {2, text.size()};
    ast::NodeList nodes{p};
    js::js_annotate::annotate_inline_js(nodes);
    const auto& a = *nodes[0].get_if<AstNode::PrintShorthand>()->js_analysis;
    ASSERT_EQ(a.var_ops.size(), 1u);
    EXPECT_EQ(at(text, a.var_ops[0].span.start, a.var_ops[0].span.end), "$gold");
}

TEST(JsValidate, InlineDiagnosticsCarryPrefixesAndRanges) {
    const std::string text = "<<print $x +>>";
    AstNode::PrintShorthand p;
    p.expression = " $x +";
    // Stands for "<<= $x +>>", which is 10 bytes long. Its expression starts at 3 and `$x` at 4,
    // hence the lower bound of 104 below with the base of 100.
    p.span = {0, 10};
    ast::NodeList nodes{macro(text, "print"), p};
    const auto diags = js::js_validate::validate_inline_js(nodes, 100);
    ASSERT_EQ(diags.size(), 2u);
    EXPECT_EQ(diags[0].code, "sc-js");
    // A reverse search limited to position 0 matches only at the start, so this tests for a prefix
    // and leaves the parser's own wording open.
    EXPECT_EQ(diags[0].message.rfind("In <<print>> macro: ", 0), 0u) << diags[0].message;
    EXPECT_GE(diags[0].start, 108u);  // within «$x +» at body offset 8
    EXPECT_LE(diags[0].end, 113u);
    EXPECT_GT(diags[0].end, diags[0].start);
    EXPECT_EQ(diags[0].severity, 0);
    EXPECT_EQ(diags[1].message.rfind("In <<=>> expression: ", 0), 0u) << diags[1].message;
    EXPECT_GE(diags[1].start, 104u);
    EXPECT_GT(diags[1].end, diags[1].start);

    EXPECT_TRUE(js::js_validate::validate_inline_js({macro("<<print $x + 1>>", "print")}, 0).empty());
}

TEST(JsValidate, ScriptPassageDiagnostics) {
    EXPECT_TRUE(js::js_validate::validate_script_passage(" \n\t", 0, true).empty());
    // Script passages are plain JavaScript: operator words are names there,
    // and TwineScript operators are not understood.
    EXPECT_TRUE(js::js_validate::validate_script_passage("const o = { is : f, to: 1 }; let eq = 1;", 0, true).empty());
    EXPECT_FALSE(js::js_validate::validate_script_passage("if ($a is 1) { $b = 2 }", 0, true).empty());
    // The first line takes 9 bytes with its line break, so the second starts at 50 + 9 = 59. The
    // doubled semicolon is a valid empty statement and must not be reported.
    const std::string text = "$a = 1;;\nvar = ;";
    const auto diags = js::js_validate::validate_script_passage(text, 50, true);
    ASSERT_FALSE(diags.empty());
    EXPECT_EQ(diags[0].code, "sc-js");
    EXPECT_GE(diags[0].start, 59u);  // on the second line
    EXPECT_GE(diags[0].end, diags[0].start + 1);
}

}  // namespace

namespace {

// Runs the real body parser first, so the argument text and spans are those it produces. The base
// is 0, which makes ranges relative to the body.
std::vector<tolm_formats::plugin::FormatDiagnostic> validate_body(const std::string& body) {
    const ast::PassageAst tree = parser::parse_passage_body(body, ast::PassageBodyKind::Story);
    return js::js_validate::validate_inline_js(tree.nodes, 0);
}

}  // namespace

TEST(JsValidate, CodeSugarCubeRunsGivesNoError) {
    for (const std::string body : {
             // Code-taking macros take statements.
             "<<set $a to 1; $b to 2>>", "<<run Engine.backward();>>", "<<unset $a; $b>>", "<<unset $a, $b $c>>",
             "<<set $x to 1;>>", "<<if $a; $b>>y<</if>>", "<<print $a; $b>>",
             // def and ndef test any operand.
             "<<if def setup.messages and ndef $x>>y<</if>>",
             // Arguments of user-defined and unknown macros are an argument list.
             "<<decay $x true>>", "<<newmeter _i 1>>", "<<capture _i _j>>x<</capture>>",
             "<<actorBox $a \"b\" 'c'>>", "<<w `$a + 1` [[Go|P]]>>",
             // A template literal holding the tag's closing characters.
             "<<= `<<b ` + _x + `>>`>>",
         }) {
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(validate_body(body).empty()) << body << ": " << validate_body(body).front().message;
    }
}

TEST(JsValidate, ErrorsNameTheCodeAsWritten) {
    const auto twice = validate_body("<<if $a && && $b>>y<</if>>");
    ASSERT_EQ(twice.size(), 1u);
    // The parser works on rewritten code, in which `$b` has a longer JavaScript name; the message
    // has to give the name as the author typed it.
    EXPECT_EQ(twice[0].message, "In <<if>> macro: Unexpected token `$b`");
    const auto target = validate_body("<<set inv() = $B.invBefore>>");
    // Without this check an empty list would let the loop below pass without testing a message.
    ASSERT_FALSE(target.empty());
    for (const auto& d : target) EXPECT_EQ(d.message.find("State_"), std::string::npos) << d.message;
    // A backquoted argument of a widget is an expression of its own.
    const auto arg = validate_body("<<mywidget \"a\" `$x +`>>");
    ASSERT_EQ(arg.size(), 1u);
    EXPECT_EQ(arg[0].message.rfind("In <<mywidget>> macro: ", 0), 0u);
}
