#include "formats/sugarcube/parser/macro_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/sugarcube/markup_describe.hpp"

namespace {

namespace tb = tolm_formats::sugarcube::parser::tree_builder;
using markup_test::describe;
using markup_test::scan;
using tolm_formats::sugarcube::ast::AstNode;
using tolm_formats::sugarcube::ast::ByteSpan;
using tolm_formats::sugarcube::ast::kMaxNestingDepth;
using tolm_formats::sugarcube::ast::NodeList;

NodeList tree(const std::string& text) { return tb::build_tree(scan(text)); }

struct Case {
    std::string text;
    std::string expected;
};

TEST(MacroTree, Pairing) {
    const std::vector<Case> cases = {
        {"<<if $x>>a<</if>>b", "<if>{'a'}/ 'b'"},
        {"<<if $x>>a<</IF>>", "<if>{'a'}/"},
        {"<<if $x>>a<<elseif $y>>b<<else>>c<</if>>", "<if>{'a' <elseif> 'b' <else> 'c'}/"},
        {"<<switch $x>> <<case 1>>one<<case 2>>two<<default>>none<</switch>>",
         "<switch>{' ' <case>{'one'} <case>{'two'} <default>{'none'}}/"},
        // Only the outer opener is closed: the inner one is a sibling in its body.
        {"<<if 1>>a<<for>>b<</if>>c", "<if>{'a' <for>{'b'}}/ 'c'"},
        // Neither is closed: both at the top level, not nested.
        {"<<if 1>>a<<for>>b", "<if>{'a'} <for>{'b'}"},
        {"<<if 1>>", "<if>"},
        {"<<if 1>><</if>>", "<if>{}/"},
        {"<<mywidget>>rest of the passage", "<mywidget>{'rest of the passage'}"},
        {"a<<set $x to 1>>b<<print $x>>", "'a' <set> 'b' <print>"},
        {"<<script>>x<</script>><</script>>", "<script>{'x'}/ E:Unexpected close tag: <</script>>"},
        {"<<if 1>><<for>>a<</for>>b<</if>>", "<if>{<for>{'a'}/ 'b'}/"},
        {"<<if 1>><<if 2>>a<</if>>b<</if>>", "<if>{<if>{'a'}/ 'b'}/"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(tree(c.text)), c.expected) << c.text;
}

TEST(MacroTree, UnexpectedCloseTags) {
    // The error goes to the top level, before the still-open if.
    EXPECT_EQ(describe(tree("<<if 1>>a<</for>>b")), "E:Unexpected close tag: <</for>> <if>{'a' 'b'}");
    EXPECT_EQ(describe(tree("<</Widget>>")), "E:Unexpected close tag: <</Widget>>");
    // A close tag without a name is text, as SugarCube reads it.
    EXPECT_EQ(describe(tree("<</ >>")), "'<</ >>'");
    // «<<endname>>» closes name.
    EXPECT_EQ(describe(tree("<<silently>>a<<endsilently>>b<<endif>>")), "<silently>{'a'}/ 'b' <endif>");
    // A child tag's clause takes no closing tag: SugarCube knows no
    // «<</case>>», and the clause runs on to the parent's closing tag.
    EXPECT_EQ(describe(tree("<<switch 1>><<case 1>>a<</case>>b<</switch>>")),
              "E:Unexpected close tag: <</case>> <switch>{<case>{'a' 'b'}}/");
    // Nor «<<enddefault>>», a call of an unknown macro there.
    EXPECT_EQ(describe(tree("<<switch 1>><<default>>a<<enddefault>>b<</switch>>")),
              "<switch>{<default>{'a'} <enddefault>{'b'}}/");
    const NodeList nodes = tree("ab<</x>>");
    EXPECT_EQ(nodes[1].span(), (ByteSpan{2, 8}));
}

TEST(MacroTree, ClosedSpans) {
    const NodeList nodes = tree("<<if $x>>a<</if  >>z");
    const auto& m = *nodes[0].get_if<AstNode::Macro>();
    EXPECT_EQ(m.open_span, (ByteSpan{0, 9}));
    EXPECT_EQ(m.span, (ByteSpan{0, 19}));
    EXPECT_EQ(m.close_span, (ByteSpan{10, 19}));
    EXPECT_EQ(m.close_name_span, (ByteSpan{13, 15}));

    const NodeList open = tree("<<if $x>>a");
    const auto& o = *open[0].get_if<AstNode::Macro>();
    EXPECT_FALSE(o.close_span);
    EXPECT_EQ(o.span, o.open_span);
}

TEST(MacroTree, IntoNodeWithCatalog) {
    tb::StackEntry open;
    open.node.name = "print";
    open.children.push_back(AstNode::Text{"lost", {}, {}, 1});
    EXPECT_FALSE(tb::StackEntry::into_node_with_catalog(open).get_if<AstNode::Macro>()->body);

    tb::StackEntry closed;
    closed.node.name = "if";
    closed.node.span = ByteSpan{0, 5};
    closed.closed = 1;
    closed.close_span = ByteSpan{7, 14};
    closed.full_end = 14;
    const AstNode node = tb::StackEntry::into_node_with_catalog(closed);
    const auto& m = *node.get_if<AstNode::Macro>();
    ASSERT_TRUE(m.body);
    EXPECT_TRUE(m.body->empty());
    EXPECT_EQ(m.span, (ByteSpan{0, 14}));
}

bool prose_of(const NodeList& nodes, const std::string& text) {
    // Finds the Text with `text` anywhere below `nodes`.
    std::vector<const NodeList*> work{&nodes};
    while (!work.empty()) {
        const NodeList* list = work.back();
        work.pop_back();
        for (const auto& n : *list) {
            if (const auto* t = n.get_if<AstNode::Text>(); t && t->text == text) return t->is_prose == 1;
            if (const auto* m = n.get_if<AstNode::Macro>(); m && m->body) work.push_back(&*m->body);
            if (const auto* h = n.get_if<AstNode::Heading>()) work.push_back(&h->children);
        }
    }
    ADD_FAILURE() << "no text " << text;
    return false;
}

TEST(MacroTree, ProseMarking) {
    const NodeList nodes = tree("a<<SILENT>>b<<if 1>>c<</if>>\n!d\n<</silent>><<done>>e<</done>><<nobr>>f<</nobr>>");
    EXPECT_TRUE(prose_of(nodes, "a"));
    EXPECT_FALSE(prose_of(nodes, "b"));
    EXPECT_FALSE(prose_of(nodes, "c"));
    EXPECT_TRUE(prose_of(nodes, "d"));  // inside a heading
    EXPECT_FALSE(prose_of(nodes, "e"));
    EXPECT_TRUE(prose_of(nodes, "f"));
    EXPECT_FALSE(prose_of(tree("<<silently>>g"), "g"));

    NodeList list = scan("x<<if 1>>y");
    list = tb::build_tree(std::move(list));
    tb::mark_non_prose(list);
    EXPECT_FALSE(prose_of(list, "x"));
    EXPECT_FALSE(prose_of(list, "y"));
}

std::size_t macro_depth(const NodeList& nodes) {
    std::size_t deepest = 0;
    std::vector<std::pair<const NodeList*, std::size_t>> work{{&nodes, 1}};
    while (!work.empty()) {
        auto [list, depth] = work.back();
        work.pop_back();
        for (const auto& n : *list) {
            if (const auto* m = n.get_if<AstNode::Macro>()) {
                deepest = std::max(deepest, depth);
                if (m->body) work.emplace_back(&*m->body, depth + 1);
            }
        }
    }
    return deepest;
}

TEST(MacroTree, NestingIsCapped) {
    std::string open;
    for (int i = 0; i < 5000; ++i) open += "<<if 1>>";
    // Unclosed openers do not nest; the ones past the cap are leaves in the
    // body of the last opener.
    const NodeList unclosed = tree(open + "x");
    EXPECT_EQ(unclosed.size(), kMaxNestingDepth);
    EXPECT_EQ(macro_depth(unclosed), 2u);

    std::string closed = open + "x";
    for (int i = 0; i < 5000; ++i) closed += "<</if>>";
    const NodeList nodes = tree(closed);
    EXPECT_EQ(macro_depth(nodes), kMaxNestingDepth + 1);
    // The leaves past the cap take their close tags by count: the story is
    // well formed, and the only finding is the one note about the cap.
    std::size_t errors = 0, leaves = 0;
    std::vector<const NodeList*> work{&nodes};
    while (!work.empty()) {
        const NodeList* list = work.back();
        work.pop_back();
        for (const auto& n : *list) {
            errors += n.is<AstNode::ParseError>() ? 1 : 0;
            if (const auto* m = n.get_if<AstNode::Macro>()) {
                leaves += m->beyond_nesting_limit ? 1 : 0;
                if (m->body) work.push_back(&*m->body);
            }
        }
    }
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(leaves, 5000 - kMaxNestingDepth);

    // Many unmatched close tags under a deep stack stay cheap.
    std::string many = open;
    for (int i = 0; i < 100000; ++i) many += "<</x>>";
    EXPECT_EQ(tree(many).size(), 100000u + kMaxNestingDepth);
}

}  // namespace
