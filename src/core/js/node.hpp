#pragma once
// A thin, copyable view over one node of a JavaScript syntax tree. Every
// later JavaScript analysis reads node kinds, fields and texts through this
// view, so the parser library appears in this folder only.
#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// ---------------------------------------------------------------------------
// ECMAScript view. The analyses of the story formats read constructs through
// these operations and never name the parser's node kinds or fields, which
// live in node.cpp alone. The view also closes the distance between the
// parser's tree and the ECMAScript constructs: the parentheses of an if or
// while condition are not an expression, array holes are counted from the
// commas, template text parts are the gaps between substitutions, tagged
// templates and dynamic import() are not calls, literals are decoded, and
// comments among a node's children are skipped everywhere.

enum class JsSyntax : uint8_t {
    Other = 0,  // anything the view does not distinguish (this, super, class, BigInt, errors ...)
    Comment,
    // statements
    Program,
    Block,
    ExpressionStatement,
    For,  // the three-clause for; for-in and for-of are Other
    If,
    Return,
    Try,
    While,
    VariableDeclaration,
    FunctionDeclaration,  // also generator declarations
    // expressions
    Identifier,  // also `undefined` and the name of a shorthand property
    BooleanLiteral,
    NullLiteral,
    NumberLiteral,  // not BigInt
    StringLiteral,
    RegexLiteral,
    TemplateLiteral,  // untagged
    ArrayLiteral,
    ObjectLiteral,
    ArrowFunction,
    FunctionExpression,  // also generator expressions
    Assignment,          // `=` and every compound assignment
    Await,
    Binary,   // arithmetic, bitwise, comparison, in, instanceof (not `#x in o`)
    Logical,  // && || ??
    Call,     // not tagged templates, not import()
    Conditional,
    New,
    Parenthesized,
    Sequence,
    Unary,
    Update,
    Yield,
    StaticMember,    // a.b (not a.#b)
    ComputedMember,  // a[k]
    Spread,
    // destructuring targets
    ArrayPattern,   // [a, , b = 1, ...r] on the left of an assignment or loop
    ObjectPattern,  // {k: a, b, c = 1, ...r}
    // names
    PropertyName,  // the name after a dot, an identifier key
    PrivateName,
};

JsSyntax syntax_of(const JsNode& node);
bool is_comment(const JsNode& node);

// Statements of a program or block, in order.
std::vector<JsNode> statements_of(const JsNode& node);
// The one inner part of an expression statement, parenthesised expression,
// await, yield, spread, return (null when bare) or else clause.
JsNode inner_of(const JsNode& node);

// If and while: the test without the statement's own parentheses;
// conditional expression: the test.
JsNode condition_of(const JsNode& node);
// If: the then branch and the else branch (null when absent);
// conditional expression: the two results.
JsNode consequent_of(const JsNode& node);
JsNode alternate_of(const JsNode& node);
// For and while: the loop body.
JsNode loop_body_of(const JsNode& node);
// For-in and for-of loops: what each round assigns (`k` in `for (k in o)`);
// null for a declaration (`for (const k of o)`) and for any other node.
JsNode for_in_target_of(const JsNode& node);

struct JsTryParts {
    JsNode block;
    JsNode handler_body;    // null without a catch clause
    JsNode finalizer_body;  // null without a finally clause
};
JsTryParts try_parts(const JsNode& node);

// "var", "let" or "const".
std::string_view declaration_keyword(const JsNode& node);
struct JsDeclarator {
    JsNode binding;
    JsNode init;  // null when absent
};
std::vector<JsDeclarator> declarators_of(const JsNode& node);

struct JsFunctionParts {
    JsNode name;                 // null when anonymous
    std::vector<JsNode> params;  // the formal parameters
    JsNode body;                 // a block, or an expression for an arrow function
    bool expression_body = false;
};
// Function declarations and expressions, generators, arrow functions and methods.
JsFunctionParts function_parts(const JsNode& node);
// A parameter or binding that is a plain name.
bool is_simple_binding(const JsNode& node);

struct JsOperation {
    JsNode left;
    std::string_view op;  // "=", "+=", "&&", "instanceof" ...
    JsNode right;
};
// Assignments, binary and logical expressions.
JsOperation operation_of(const JsNode& node);

struct JsUnary {
    std::string_view op;  // "!", "typeof", "++" ...
    JsNode argument;
    bool prefix = true;
};
// Unary and update expressions.
JsUnary unary_of(const JsNode& node);

struct JsCall {
    JsNode callee;
    std::vector<JsNode> arguments;
    bool optional = false;  // f?.()
};
// Calls and `new` expressions.
JsCall call_of(const JsNode& node);

struct JsMember {
    JsNode object;
    JsNode property;  // the name (static) or the key expression (computed)
    bool optional = false;  // written with ?.
};
JsMember member_of(const JsNode& node);
// True when the member or call, or one of the members and calls it is
// built on (through objects and callees, not parentheses), is written with
// ?.: the node is then part of an optional chain.
bool has_optional_link(const JsNode& node);

// Elements of an array literal by position; a hole is a null node.
std::vector<JsNode> elements_of(const JsNode& node);
// Expressions of a sequence expression.
std::vector<JsNode> sequence_of(const JsNode& node);

// One element of an array pattern or one property of an object pattern:
// what it assigns to, and the default it assigns when the value is undefined.
struct JsPatternElement {
    JsNode target;         // a name, a member or a nested pattern; null for a hole
    JsNode default_value;  // the expression after `=`; null when none
    JsNode key;            // an object pattern's key (the key expression when computed); null in an array pattern
    bool computed = false;
    bool rest = false;       // `...target`
    bool shorthand = false;  // `{a}` or `{a = 1}`: the key is the name it binds
};
// Elements of an array pattern by position (a hole has a null target), or
// properties of an object pattern in order; empty for any other node.
std::vector<JsPatternElement> pattern_elements_of(const JsNode& node);

enum class JsPropertyForm : uint8_t { KeyValue, Shorthand, Method, Spread };
struct JsProperty {
    JsPropertyForm form = JsPropertyForm::KeyValue;
    JsNode key;    // the key expression when computed; the name for Shorthand; null for Spread
    JsNode value;  // the value; the name for Shorthand; the whole method for Method; the argument for Spread
    bool computed = false;
};
std::vector<JsProperty> properties_of(const JsNode& node);

struct JsTemplate {
    // The text parts, one more than the substitutions (possibly empty).
    std::vector<ByteRange> texts;
    std::vector<JsNode> substitutions;
};
JsTemplate template_of(const JsNode& node);

// The value of a string literal with its escapes decoded (UTF-8).
std::string decode_string_literal(const JsNode& node);
// The same for a string literal as written, its quotes included; a literal
// missing its closing quote is read to the end of the text.
std::string decode_string_literal(std::string_view literal);
// What a string literal opened and closed by `quote` (' " or `) holds
// between its quotes so that its value is `value`: backslashes, that quote,
// line breaks and, between backquotes, a "${" escaped. The inverse of
// decode_string_literal: every text the server writes into a string
// argument goes through it.
std::string escape_string_content(std::string_view value, char quote);
// The value of a number literal; none when it cannot be read.
std::optional<double> decode_number_literal(const JsNode& node);

}  // namespace tolm_core::js
