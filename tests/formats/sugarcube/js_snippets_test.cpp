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

std::vector<JsSnippet> collect(const NodeList& nodes, std::unordered_set<std::string> known = {}) {
    std::vector<JsSnippet> out;
    collect_js_snippets_recursive(nodes, out, known);
    return out;
}

TEST(JsSnippets, SetAndPrintShorthand) {
    auto s = collect(tags("<<set $a to  $b + 1 >><<set   >><<set _i++>><<= $hp + 1>><<-  $x >>"));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], (JsSnippet{"$b + 1", "set", 13, 0}));
    EXPECT_EQ(s[1], (JsSnippet{"$hp + 1", "=", 48, 0}));
    EXPECT_EQ(s[2], (JsSnippet{"$x", "=", 62, 0}));

    auto raw = collect(tags("<<set $a.push(1)>>"));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0], (JsSnippet{"$a.push(1)", "set", 6, 0}));
}

TEST(JsSnippets, UnknownMacrosWithVariables) {
    // A capitalised SET is not the set macro; an unknown name with a variable yields its arguments.
    auto s = collect(tags("<<mywidget $x 'a'>><<other 'quoted'>><<for _i, $list>><<Set $a to 1>>"));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (JsSnippet{"$x 'a'", "mywidget", 11, 0}));
    EXPECT_EQ(s[1].macro_name, "Set");
    EXPECT_EQ(s[1].text, "$a to 1");

    auto known = collect(tags("<<mywidget $x>>"), {"mywidget"});
    EXPECT_TRUE(known.empty());
}

TEST(JsSnippets, DescendsOnlyIntoMacroBodies) {
    AstNode::Macro outer;
    outer.name = "mymacro";
    outer.body.emplace();
    AstNode::Macro inner;
    inner.name = "inner";
    inner.args = "$deep";
    inner.open_span = {10, 25};
    outer.body->push_back(inner);
    AstNode::Heading heading;
    heading.children.push_back(inner);
    NodeList nodes{outer, heading};
    auto s = collect(nodes);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], (JsSnippet{"$deep", "inner", 18, 0}));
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
    cur->get_if<AstNode::Macro>()->name = "leaf";
    cur->get_if<AstNode::Macro>()->args = "$v";
    cur->get_if<AstNode::Macro>()->open_span = {0, 12};
    NodeList nodes;
    nodes.push_back(std::move(root));
    auto s = collect(nodes);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].macro_name, "leaf");
}

TEST(JsSnippets, ScriptBodyAndInlineMacros) {
    auto s = collect(tags("<<script>>a();\nb();<</script>><<script>><</script>><<run $x = 1>><<if $y>>"));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], (JsSnippet{"a();\nb();", "script", 10, 1}));
    EXPECT_EQ(s[1], (JsSnippet{"$x = 1", "run", 57, 0}));
    EXPECT_EQ(s[2], (JsSnippet{"$y", "if", 70, 0}));
    // A built-in that takes no JavaScript yields nothing even with a variable.
    EXPECT_TRUE(collect(tags("<<goto $dest>>")).empty());
}

}  // namespace
