#include "formats/sugarcube/js_snippets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/sugarcube/parser/macro_parser.hpp"

namespace {

using namespace tolm_formats::sugarcube::ast;
namespace mp = tolm_formats::sugarcube::parser::macro_parser;

// Parses consecutive tags of `text` into a flat node list (no nesting).
NodeList tags(const std::string& text) {
    NodeList out;
    std::size_t i = 0;
    while ((i = text.find("<<", i)) != std::string::npos) {
        std::size_t start = i;
        i += 2;
        out.push_back(mp::parse_macro(text, i, 0, start));
    }
    return out;
}

std::vector<JsSnippet> collect(const NodeList& nodes) {
    std::vector<JsSnippet> out;
    collect_js_snippets_recursive(nodes, out);
    return out;
}

TEST(JsSnippets, CodeTakingMacrosAreStatementLists) {
    // SugarCube evaluates the whole argument text of set, run, print and the
    // print shorthands as code: several statements are valid.
    auto s = collect(tags("<<set $a to  $b + 1 >><<set   >><<set _i++>><<= $hp + 1>><<-  $x >>"));
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], (JsSnippet{"$a to  $b + 1", "set", 6, 1, 0}));
    EXPECT_EQ(s[1], (JsSnippet{"_i++", "set", 38, 1, 0}));
    EXPECT_EQ(s[2], (JsSnippet{"$hp + 1", "=", 48, 1, 0}));
    EXPECT_EQ(s[3], (JsSnippet{"$x", "=", 62, 1, 0}));

    auto many = collect(tags("<<set $a to 1; $b to 2>><<unset $a, $b $c;$d>>"));
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many[0], (JsSnippet{"$a to 1; $b to 2", "set", 6, 1, 0}));
    // unset's separators before each variable become statement breaks.
    EXPECT_EQ(many[1], (JsSnippet{"$a;;$b;$c;$d", "unset", 32, 1, 0}));

    // The "into" form is not JavaScript: its value is an expression.
    auto into = collect(tags("<<set \"a\" into $x>>"));
    ASSERT_EQ(into.size(), 1u);
    EXPECT_EQ(into[0], (JsSnippet{"\"a\"", "set", 6, 0, 0}));
}

TEST(JsSnippets, OtherMacrosTakeArgumentLists) {
    // User-defined and unknown macros (a capitalised Set included) and the
    // variable lists of capture: only backquoted arguments are code.
    auto s = collect(tags("<<mywidget $x 'a'>><<decay $x true>><<capture _i _j>><<for _i, $list>><<Set $a to 1>>"
                          "<<w \"`no`\" `$a + 1` [[A|`x`]] ` `>>"));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], (JsSnippet{"$a + 1", "w", 97, 0, 0}));
}

TEST(JsSnippets, DescendsOnlyIntoMacroBodies) {
    AstNode::Macro outer;
    outer.name = "mymacro";
    outer.body.emplace();
    AstNode::Macro inner;
    inner.name = "print";
    inner.args = "$deep";
    inner.open_span = {10, 25};
    outer.body->push_back(inner);
    AstNode::Heading heading;
    heading.children.push_back(inner);
    NodeList nodes{outer, heading};
    auto s = collect(nodes);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], (JsSnippet{"$deep", "print", 18, 1, 0}));
}

TEST(JsSnippets, DeepBodiesDoNotExhaustTheStack) {
    AstNode root = AstNode::Macro{};
    AstNode* cur = &root;
    for (int i = 0; i < 100000; ++i) {
        auto* m = cur->get_if<AstNode::Macro>();
        m->name = "w";
        m->body.emplace();
        m->body->push_back(AstNode::Macro{});
        cur = &m->body->back();
    }
    cur->get_if<AstNode::Macro>()->name = "print";
    cur->get_if<AstNode::Macro>()->args = "$v";
    cur->get_if<AstNode::Macro>()->open_span = {0, 12};
    NodeList nodes;
    nodes.push_back(std::move(root));
    auto s = collect(nodes);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].macro_name, "print");
}

TEST(JsSnippets, ScriptBodyAndInlineMacros) {
    auto s = collect(tags("<<script>>a();\nb();<</script>><<script>><</script>><<run $x = 1>><<if $y>>"
                          "<<script TwineScript>>$a to 1<</script>>"));
    ASSERT_EQ(s.size(), 4u);
    // A script body is plain JavaScript unless the macro names TwineScript.
    EXPECT_EQ(s[0], (JsSnippet{"a();\nb();", "script", 10, 1, 1}));
    EXPECT_EQ(s[1], (JsSnippet{"$x = 1", "run", 57, 1, 0}));
    EXPECT_EQ(s[2], (JsSnippet{"$y", "if", 70, 1, 0}));
    EXPECT_EQ(s[3].is_plain, 0);
    // A built-in that takes no JavaScript yields nothing even with a variable.
    EXPECT_TRUE(collect(tags("<<goto $dest>>")).empty());
}

}  // namespace
