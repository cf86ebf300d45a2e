#include "core/js/syntax_errors.hpp"

#include <algorithm>
#include <string_view>

#include "core/text.hpp"

namespace tolm_core::js {
namespace {

constexpr std::size_t kMaxTokenInMessage = 40;

// The token text as it appears in a message: cut at a line break or after
// a few dozen bytes, on a character boundary.
std::string quote_token(std::string_view token) {
    std::size_t cut = token.find_first_of("\r\n");
    bool shortened = cut != std::string_view::npos;
    if (!shortened) cut = token.size();
    if (cut > kMaxTokenInMessage) {
        cut = text::floor_char_boundary(token, kMaxTokenInMessage);
        shortened = true;
    }
    std::string out = "`";
    out += text::sanitize_utf8(token.substr(0, cut));
    if (shortened) out += "…";
    out += "`";
    return out;
}

// The grammar's name for a node kind, in words: "statement_block" ->
// "statement block".
std::string kind_in_words(std::string_view kind) {
    std::string out(kind);
    for (char& c : out) {
        if (c == '_') c = ' ';
    }
    return out;
}

JsNode first_leaf(JsNode node) {
    while (node.child_count() > 0) node = node.child(0);
    return node;
}

// Moves over the tree from the node a cursor stands on. Cursors step to a
// sibling or a parent in constant time, where the runtime's node functions
// search from the root each time (quadratic over many error regions).
class CursorCopy {
public:
    explicit CursorCopy(const TSTreeCursor& at) : cursor_(ts_tree_cursor_copy(&at)) {}
    ~CursorCopy() { ts_tree_cursor_delete(&cursor_); }
    CursorCopy(const CursorCopy&) = delete;
    CursorCopy& operator=(const CursorCopy&) = delete;
    TSTreeCursor* get() { return &cursor_; }

private:
    TSTreeCursor cursor_;
};

// The first real token after the node under the cursor (comments and
// inserted missing tokens are passed over); null at the end of the text.
JsNode next_token(const TSTreeCursor& at, std::string_view source) {
    CursorCopy c(at);
    for (;;) {
        if (!ts_tree_cursor_goto_next_sibling(c.get())) {
            if (!ts_tree_cursor_goto_parent(c.get())) return JsNode();
            continue;
        }
        JsNode leaf = first_leaf(JsNode(ts_tree_cursor_current_node(c.get()), source));
        if (leaf.kind() == "comment" || leaf.is_missing() || leaf.start_byte() == leaf.end_byte()) continue;
        return leaf;
    }
}

// The parent of the node under the cursor; null at the cursor's root.
JsNode parent_of(const TSTreeCursor& at, std::string_view source) {
    CursorCopy c(at);
    if (!ts_tree_cursor_goto_parent(c.get())) return JsNode();
    return JsNode(ts_tree_cursor_current_node(c.get()), source);
}

bool is_closer(std::string_view kind) {
    return kind == ")" || kind == "]" || kind == "}" || kind == ";";
}

// A token inside the caller's text, not one of the parentheses added
// around an expression.
bool in_content(const JsNode& token, const ContentRange& content) {
    return token.start_byte() >= content.begin && token.end_byte() <= content.end;
}

SyntaxError unexpected(const JsNode& token) {
    return {"Unexpected token " + quote_token(token.text()), token.start_byte(), token.end_byte()};
}

bool is_quote(std::string_view kind) { return kind == "\"" || kind == "'"; }

// Where a string or other literal left open stops being meaningful: the end
// of its line, but never past `limit`.
std::size_t end_of_line(std::string_view source, std::size_t from, std::size_t limit) {
    std::size_t lf = source.find('\n', from);
    if (lf == std::string_view::npos || lf > limit) return limit;
    return lf;
}

// `at` stands on the error node.
SyntaxError describe_error_region(const JsNode& error, const TSTreeCursor& at, const ContentRange& content) {
    std::string_view source = error.source();
    const std::vector<JsNode> children = error.children();

    // A string broken by a line end: the error sits inside the string.
    JsNode parent = parent_of(at, source);
    if (parent.kind() == "string") {
        return {"Unterminated string literal", parent.start_byte(),
                end_of_line(source, parent.start_byte(), parent.end_byte())};
    }

    // A literal or comment left open: its opening token is a direct child.
    for (std::size_t i = 0; i < children.size(); ++i) {
        const JsNode& child = children[i];
        if (child.is_named()) continue;
        std::string_view kind = child.kind();
        if (is_quote(kind)) {
            return {"Unterminated string literal", child.start_byte(),
                    end_of_line(source, child.start_byte(), error.end_byte())};
        }
        if (kind == "`") {
            return {"Unterminated template literal", child.start_byte(), error.end_byte()};
        }
        if (kind == "/" && i + 1 < children.size() && children[i + 1].kind() == "regex_pattern" &&
            children[i + 1].start_byte() == child.end_byte()) {
            if (children[i + 1].text().substr(0, 1) == "*") {
                return {"Unterminated comment", child.start_byte(), error.end_byte()};
            }
            return {"Unterminated regular expression literal", child.start_byte(),
                    end_of_line(source, child.start_byte(), error.end_byte())};
        }
    }

    // A closing bracket or a semicolon the parser skipped is itself the
    // token that did not fit.
    for (const JsNode& child : children) {
        if (!child.is_named() && is_closer(child.kind()) && child.end_byte() > child.start_byte() &&
            in_content(child, content)) {
            return unexpected(child);
        }
    }
    const JsNode last = children.empty() ? error : children.back();
    // Otherwise the region holds syntax waiting for more (an operator, an
    // opening bracket, a complete operand) and the token after it is the
    // one that did not fit. When that is a closing token, the lone operand
    // in the region is the stray one.
    const JsNode next = next_token(at, source);
    const bool next_in_content = next && in_content(next, content);
    if ((!next_in_content || is_closer(next.kind())) && children.size() == 1 && last.is_named()) {
        return unexpected(first_leaf(last));
    }
    if (!next_in_content) {
        return {"Unexpected end of input", error.start_byte(), error.end_byte()};
    }
    return unexpected(next);
}

SyntaxError describe_missing(const JsNode& node) {
    std::string_view kind = node.kind();
    std::string message = node.is_named() ? "Expected " + kind_in_words(kind) : "Expected " + quote_token(kind);
    return {std::move(message), node.start_byte(), node.start_byte()};
}

bool is_jsx_root(std::string_view kind) {
    return kind == "jsx_element" || kind == "jsx_self_closing_element";
}

// Whether a byte of `source` within the node is "<", with which every JSX
// element starts; `angles` holds the offsets of those bytes, ascending.
bool holds_angle(const JsNode& node, const std::vector<std::size_t>& angles) {
    auto it = std::lower_bound(angles.begin(), angles.end(), node.start_byte());
    return it != angles.end() && *it < node.end_byte();
}

}  // namespace

std::vector<SyntaxError> collect_syntax_errors(const JsNode& root, ContentRange content) {
    // Error regions can nest; only the innermost ones are reported, since
    // an outer region merely encloses the recovery of the inner one.
    struct Found {
        SyntaxError error;
        bool superseded = false;
    };
    struct OpenRegion {
        std::size_t depth;
        std::size_t index;
    };
    std::vector<Found> found;
    std::vector<OpenRegion> open;

    if (root.is_null()) return {};
    const std::string_view source = root.source();
    // A subtree without errors and without a "<" has nothing to report:
    // it is not entered.
    std::vector<std::size_t> angles;
    for (std::size_t at = source.find('<'); at != std::string_view::npos; at = source.find('<', at + 1)) {
        angles.push_back(at);
    }
    TSTreeCursor cursor = ts_tree_cursor_new(root.raw());
    std::size_t depth = 0;
    for (;;) {
        const JsNode node(ts_tree_cursor_current_node(&cursor), source);
        bool descend = true;
        if (node.is_error() || node.is_missing() || is_jsx_root(node.kind())) {
            for (const OpenRegion& region : open) found[region.index].superseded = true;
            if (node.is_error()) {
                found.push_back({describe_error_region(node, cursor, content)});
                open.push_back({depth, found.size() - 1});
            } else if (node.is_missing()) {
                found.push_back({describe_missing(node)});
                descend = false;
            } else {
                found.push_back({{"JSX is not supported: expected a standard JavaScript expression",
                                  node.start_byte(), node.end_byte()}});
                descend = false;
            }
        }
        if (descend && !node.has_error() && !holds_angle(node, angles)) descend = false;
        if (descend && ts_tree_cursor_goto_first_child(&cursor)) {
            ++depth;
            continue;
        }
        bool moved = false;
        for (;;) {
            while (!open.empty() && open.back().depth >= depth) open.pop_back();
            if (ts_tree_cursor_goto_next_sibling(&cursor)) {
                moved = true;
                break;
            }
            if (!ts_tree_cursor_goto_parent(&cursor)) break;
            --depth;
        }
        if (!moved) break;
    }
    ts_tree_cursor_delete(&cursor);

    std::vector<SyntaxError> errors;
    for (Found& f : found) {
        if (!f.superseded) errors.push_back(std::move(f.error));
    }
    return errors;
}

}  // namespace tolm_core::js
