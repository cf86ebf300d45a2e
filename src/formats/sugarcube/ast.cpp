/*
 * Gives the syntax tree its comparison, copying, moving and, above all, a destructor that doesn't
 * recurse with the depth of nesting. ~AstNode moves the children of a node onto a worklist and
 * releases nodes from there one by one, each after its own children have been moved out.
 * has_children and detach_children must recognise the same child lists: one that only
 * detach_children knew could make the destructor return early and leave that list to recursive
 * destruction.
 */
#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::ast {

bool TableCell::operator==(const TableCell&) const = default;
bool TableRow::operator==(const TableRow&) const = default;

namespace node {
bool Macro::operator==(const Macro&) const = default;
bool InlineStyle::operator==(const InlineStyle&) const = default;
bool TextFormat::operator==(const TextFormat&) const = default;
bool Heading::operator==(const Heading&) const = default;
bool ListItem::operator==(const ListItem&) const = default;
bool Blockquote::operator==(const Blockquote&) const = default;
bool BlockquoteBlock::operator==(const BlockquoteBlock&) const = default;
bool Table::operator==(const Table&) const = default;
}  // namespace node

namespace {

// Moving the nodes keeps their subtrees intact and copies nothing. The clear leaves the owner with
// an empty list, so its destructor finds no children there.
void take_list(NodeList& list, NodeList& out) {
    for (auto& child : list) out.push_back(std::move(child));
    list.clear();
}

void take_row(TableRow& row, NodeList& out) {
    for (auto& cell : row.cells) take_list(cell.children, out);
}

// Moves every child list of `n` onto `out`, leaving `n` without children.
void detach_children(AstNode& n, NodeList& out) {
    std::visit(
        [&out](auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Macro and Table need branches of their own because their nodes sit in an optional
            // body or in the cells of rows. Types with a `children` member share the last branch,
            // and leaf types match none. A new type that holds nodes elsewhere needs a branch here
            // and in has_children.
            if constexpr (std::is_same_v<T, node::Macro>) {
                if (v.body) take_list(*v.body, out);
            } else if constexpr (std::is_same_v<T, node::Table>) {
                for (auto& row : v.rows) take_row(row, out);
                if (v.header_row) take_row(*v.header_row, out);
                if (v.footer_row) take_row(*v.footer_row, out);
            } else if constexpr (requires { v.children; }) {
                take_list(v.children, out);
            }
        },
        n.value);
}

bool list_has_children(const NodeList& l) { return !l.empty(); }

bool row_has_children(const TableRow& r) {
    for (const auto& c : r.cells)
        if (!c.children.empty()) return true;
    return false;
}

bool has_children(const AstNode& n) {
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, node::Macro>) {
                // A body may be present yet empty, as after detach_children, so its presence alone
                // doesn't count as having children.
                return v.body && list_has_children(*v.body);
            } else if constexpr (std::is_same_v<T, node::Table>) {
                for (const auto& row : v.rows)
                    if (row_has_children(row)) return true;
                return (v.header_row && row_has_children(*v.header_row)) ||
                       (v.footer_row && row_has_children(*v.footer_row));
            } else if constexpr (requires { v.children; }) {
                return list_has_children(v.children);
            } else {
                return false;
            }
        },
        n.value);
}

}  // namespace

AstNode::AstNode() : value(node::Text{}) {}
AstNode::AstNode(const AstNode&) = default;
AstNode::AstNode(AstNode&&) noexcept = default;
AstNode& AstNode::operator=(const AstNode&) = default;

AstNode& AstNode::operator=(AstNode&& other) noexcept {
    // Without this test, self-assignment would move the node's own value into `old` and lose it.
    if (this != &other) {
        // Release the old subtree through the iterative path first.
        AstNode old(std::move(*this));
        // `old` lives until the end of this block, so the previous subtree is released only after
        // the new value has been taken from `other`.
        value = std::move(other.value);
    }
    return *this;
}

AstNode::~AstNode() {
    // Ends the nested destructor calls: a leaf or an already detached node returns here without
    // building a worklist.
    if (!has_children(*this)) return;
    NodeList pending;
    detach_children(*this, pending);
    // For A holding B holding C, the list starts as B; taking B out adds C, B dies childless, then
    // C follows. The call depth stays the same however long the chain is.
    while (!pending.empty()) {
        AstNode n = std::move(pending.back());
        pending.pop_back();
        detach_children(n, pending);
        // `n` now has no children and is released without recursion.
    }
}

ByteSpan AstNode::span() const {
    // The lambda is compiled for every alternative of the variant, so each node type must have a
    // `span`.
    return std::visit([](const auto& v) { return v.span; }, value);
}

// Nodes are equal only if they hold the same alternative with equal contents. For the types
// defaulted above, that includes the span, so equal markup at different positions compares
// unequal.
bool AstNode::operator==(const AstNode& other) const { return value == other.value; }

}  // namespace tolm_formats::sugarcube::ast
