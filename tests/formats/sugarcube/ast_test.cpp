/*
 * Checks the ownership and value behavior of the syntax tree's nodes: releasing very deep trees,
 * moving a node out of its own tree, copying, and the order of the variant's alternatives. A
 * helper builds the deep chains that the release and move tests use.
 */
#include "formats/sugarcube/ast.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace tolm_formats::sugarcube::ast;

// A chain of macros, each the only child of the one before.
AstNode deep_chain(std::size_t depth) {
    AstNode root = AstNode::Macro{};
    AstNode* cur = &root;
    for (std::size_t i = 0; i < depth; ++i) {
        // Never null, since cur points at a macro at the start of each round.
        auto* m = cur->get_if<AstNode::Macro>();
        m->body.emplace();
        // Alternate container kinds so every child-list shape is released.
        if (i % 3 == 0) {
            AstNode::Heading h;
            h.children.push_back(AstNode::Macro{});
            m->body->push_back(std::move(h));
            // The pointer is taken after the move, through the parent's body, because h is a local
            // that has just been moved from.
            cur = &m->body->back().get_if<AstNode::Heading>()->children.back();
        } else if (i % 3 == 1) {
            AstNode::Table t;
            t.rows.emplace_back();
            t.rows.back().cells.emplace_back();
            t.rows.back().cells.back().children.push_back(AstNode::Macro{});
            m->body->push_back(std::move(t));
            cur = &m->body->back().get_if<AstNode::Table>()->rows.back().cells.back().children.back();
        } else {
            m->body->push_back(AstNode::Macro{});
            cur = &m->body->back();
        }
    }
    return root;
}

TEST(Ast, DeepTreesAreReleasedWithoutRecursion) {
    // Far deeper than any stack could hold with recursive destructors.
    AstNode root = deep_chain(100000);
    EXPECT_TRUE(root.is<AstNode::Macro>());
    // Destruction at scope end must not overflow; also through move assignment.
    AstNode other = deep_chain(100000);
    // Replacing the root with a leaf releases the whole old chain inside the assignment, not at
    // scope end.
    other = AstNode::Text{"x", {}, {0, 1}, 1};
    EXPECT_TRUE(other.is<AstNode::Text>());
}

// The source lives inside the tree being overwritten, so the assignment must take its value out
// before releasing the old contents. With depth 4 the root macro becomes its own first child, a
// heading.
TEST(Ast, MoveAssignFromOwnDescendant) {
    AstNode root = deep_chain(4);
    auto& body = *root.get_if<AstNode::Macro>()->body;
    // Copied beforehand, as the assignment destroys the vector that body refers to.
    AstNode expected = body[0];
    root = std::move(body[0]);
    EXPECT_EQ(root, expected);
}

// Edits made through the copy, both in its script analysis and in its child list, must leave the
// source as it was.
TEST(Ast, CopiesAreDeepAndIndependent) {
    JsAnalysis js;
    js.macro_defs.push_back({"greet", 4, 1});
    js.keyword_spans.push_back({"let", 0, 3});
    AstNode::Macro m;
    m.name = "run";
    m.js_analysis = js;
    m.body.emplace();
    m.body->push_back(AstNode::Text{"inner", {}, {0, 5}, 1});
    AstNode a = m;
    AstNode b = a;
    b.get_if<AstNode::Macro>()->js_analysis->macro_defs[0].name = "other";
    b.get_if<AstNode::Macro>()->body->front().get_if<AstNode::Text>()->text = "changed";
    const auto& am = *a.get_if<AstNode::Macro>();
    EXPECT_EQ(am.js_analysis->macro_defs[0].name, "greet");
    EXPECT_EQ(am.body->front().get_if<AstNode::Text>()->text, "inner");
    EXPECT_NE(a, b);
}

// Pins the numeric index of four alternatives, so inserting or reordering one ahead of them fails
// here.
TEST(Ast, VariantOrderAndSpans) {
    EXPECT_EQ(AstNode(AstNode::Text{}).index(), 0u);
    EXPECT_EQ(AstNode(AstNode::Macro{}).index(), 1u);
    EXPECT_EQ(AstNode(AstNode::Table{}).index(), 14u);
    EXPECT_EQ(AstNode(AstNode::Verbatim{}).index(), 17u);
    AstNode::CloseTag close;
    close.span = {3, 12};
    EXPECT_EQ(AstNode(close).span(), (ByteSpan{3, 12}));
}

}  // namespace
