#include "core/js/node.hpp"

#include <cstring>

namespace tolm_core::js {

std::string_view JsNode::kind() const {
    if (is_null()) return {};
    const char* type = ts_node_type(node_);
    return type ? std::string_view(type) : std::string_view();
}

bool JsNode::is_named() const { return !is_null() && ts_node_is_named(node_); }
bool JsNode::is_error() const { return !is_null() && kind() == "ERROR"; }
bool JsNode::is_missing() const { return !is_null() && ts_node_is_missing(node_); }
bool JsNode::has_error() const { return !is_null() && ts_node_has_error(node_); }

std::size_t JsNode::start_byte() const { return is_null() ? 0 : ts_node_start_byte(node_); }
std::size_t JsNode::end_byte() const { return is_null() ? 0 : ts_node_end_byte(node_); }

std::string_view JsNode::text() const {
    if (is_null()) return {};
    std::size_t start = start_byte();
    std::size_t end = end_byte();
    if (start > source_.size()) return {};
    if (end > source_.size()) end = source_.size();
    return end > start ? source_.substr(start, end - start) : std::string_view();
}

JsNode JsNode::parent() const {
    return is_null() ? JsNode() : JsNode(ts_node_parent(node_), source_);
}

std::size_t JsNode::child_count() const { return is_null() ? 0 : ts_node_child_count(node_); }

JsNode JsNode::child(std::size_t index) const {
    if (index >= child_count()) return JsNode();
    return JsNode(ts_node_child(node_, static_cast<uint32_t>(index)), source_);
}

std::size_t JsNode::named_child_count() const {
    return is_null() ? 0 : ts_node_named_child_count(node_);
}

JsNode JsNode::named_child(std::size_t index) const {
    if (index >= named_child_count()) return JsNode();
    return JsNode(ts_node_named_child(node_, static_cast<uint32_t>(index)), source_);
}

// Children are listed with a cursor: asking the node for child i is linear
// in i, which would make a list of n children quadratic.
std::vector<JsNode> JsNode::children() const {
    std::vector<JsNode> out;
    if (is_null()) return out;
    TSTreeCursor cursor = ts_tree_cursor_new(node_);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            out.emplace_back(ts_tree_cursor_current_node(&cursor), source_);
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
    return out;
}

std::vector<JsNode> JsNode::named_children() const {
    std::vector<JsNode> out;
    for (const JsNode& c : children()) {
        if (c.is_named()) out.push_back(c);
    }
    return out;
}

JsNode JsNode::field(std::string_view name) const {
    if (is_null()) return JsNode();
    TSNode child = ts_node_child_by_field_name(node_, name.data(), static_cast<uint32_t>(name.size()));
    return JsNode(child, source_);
}

std::vector<JsNode> JsNode::fields(std::string_view name) const {
    std::vector<JsNode> out;
    if (is_null()) return out;
    TSTreeCursor cursor = ts_tree_cursor_new(node_);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            const char* field = ts_tree_cursor_current_field_name(&cursor);
            if (field && std::string_view(field) == name) {
                out.emplace_back(ts_tree_cursor_current_node(&cursor), source_);
            }
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
    return out;
}

std::string_view JsNode::field_name_of_child(std::size_t index) const {
    if (index >= child_count()) return {};
    const char* name = ts_node_field_name_for_child(node_, static_cast<uint32_t>(index));
    return name ? std::string_view(name) : std::string_view();
}

JsNode JsNode::first_named_child_skipping_comments() const {
    for (const JsNode& c : children()) {
        if (c.is_named() && c.kind() != "comment") return c;
    }
    return JsNode();
}

bool JsNode::operator==(const JsNode& other) const {
    if (is_null() || other.is_null()) return is_null() == other.is_null();
    return ts_node_eq(node_, other.node_);
}

void walk_preorder(const JsNode& root, const std::function<bool(const JsNode&)>& visit) {
    if (root.is_null()) return;
    std::string_view source = root.source();
    TSTreeCursor cursor = ts_tree_cursor_new(root.raw());
    for (;;) {
        JsNode node(ts_tree_cursor_current_node(&cursor), source);
        if (visit(node) && ts_tree_cursor_goto_first_child(&cursor)) continue;
        // Climb until a next sibling exists, never above the root.
        bool moved = false;
        for (;;) {
            if (ts_tree_cursor_goto_next_sibling(&cursor)) {
                moved = true;
                break;
            }
            if (!ts_tree_cursor_goto_parent(&cursor)) break;
        }
        if (!moved) break;
    }
    ts_tree_cursor_delete(&cursor);
}

}  // namespace tolm_core::js
