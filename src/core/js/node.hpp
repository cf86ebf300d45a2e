#pragma once
// A thin, copyable view over one node of a JavaScript syntax tree. Every
// later JavaScript analysis reads node kinds, fields and texts through this
// view, so the parser library appears in this folder only.
#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_core::js {

class JsNode {
public:
    JsNode() = default;
    JsNode(TSNode node, std::string_view source) : node_(node), source_(source) {}

    // A default-constructed view, or the answer to a missing child or
    // field, is null; every other operation on it answers empty.
    bool is_null() const { return ts_node_is_null(node_); }
    explicit operator bool() const { return !is_null(); }

    // The grammar's name for the node: "call_expression", "string", "(" ...
    std::string_view kind() const;
    // Named nodes are syntax (expressions, statements); unnamed ones are
    // punctuation and keywords.
    bool is_named() const;
    // A region the parser could not fit into the grammar.
    bool is_error() const;
    // A zero-width token the parser inserted to recover ("Expected `)`").
    bool is_missing() const;
    // True when this node or any node below it is an error or missing node.
    bool has_error() const;

    std::size_t start_byte() const;
    std::size_t end_byte() const;
    ByteRange range() const { return ByteRange{start_byte(), end_byte()}; }
    // The node's bytes in the parsed source.
    std::string_view text() const;

    JsNode parent() const;
    std::size_t child_count() const;
    JsNode child(std::size_t index) const;
    std::size_t named_child_count() const;
    JsNode named_child(std::size_t index) const;
    std::vector<JsNode> children() const;
    std::vector<JsNode> named_children() const;

    // The child stored under a grammar field ("function", "arguments",
    // "key", "value" ...); null when the field is absent.
    JsNode field(std::string_view name) const;
    // Every child stored under a field, in source order.
    std::vector<JsNode> fields(std::string_view name) const;
    // The field name of the child at `index`, empty when it has none.
    std::string_view field_name_of_child(std::size_t index) const;

    // The first named child, skipping over comments; null when none.
    JsNode first_named_child_skipping_comments() const;

    bool operator==(const JsNode& other) const;

    TSNode raw() const { return node_; }
    std::string_view source() const { return source_; }

private:
    TSNode node_{};
    std::string_view source_;
};

// Pre-order walk over `root` and everything below it, without recursion, so
// any nesting depth is safe. The callback answers whether to descend into
// the node's children.
void walk_preorder(const JsNode& root, const std::function<bool(const JsNode&)>& visit);

}  // namespace tolm_core::js
