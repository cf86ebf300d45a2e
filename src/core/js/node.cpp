/*
 * Gives a null-tolerant view of a tree-sitter JavaScript tree and, on top of it, an ECMAScript
 * reading of the nodes. A JsNode pairs a tree node with the source text; an empty one gives empty
 * answers, so lookups can be chained. raw_syntax maps grammar symbols to constructs through a
 * table built once, syntax_of refines that by looking at the children, and the readers after it
 * split a node into its parts by field name. The last functions decode string and number literals
 * and escape text for a literal. Nodes and text views borrow the tree and the source, which must
 * outlive them.
 */
#include "core/js/node.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/text.hpp"

extern "C" const TSLanguage* tree_sitter_javascript(void);

namespace tolm_core::js {

namespace {

// Visits the children of `node` in order until `visit` answers true.
template <typename Visit>
void visit_children(TSNode node, std::string_view source, Visit visit) {
    // The cursor owns heap memory, so an early stop breaks out of the loop rather than returning,
    // to reach the delete below. Anonymous tokens such as "," are visited as well.
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            if (visit(JsNode(ts_tree_cursor_current_node(&cursor), source))) break;
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
}

// The grammar's id of a field name (0 for none), looked up once: the
// runtime compares the name with every field's name at each lookup.
TSFieldId field_id(std::string_view name) {
    // Initialised at the first call, which C++ makes thread-safe. The keys are views of the
    // language's own static strings, so they stay valid.
    static const std::unordered_map<std::string_view, TSFieldId> ids = [] {
        std::unordered_map<std::string_view, TSFieldId> out;
        const TSLanguage* lang = tree_sitter_javascript();
        const uint32_t count = ts_language_field_count(lang);
        for (uint32_t id = 1; id <= count; ++id) {
            if (const char* field = ts_language_field_name_for_id(lang, static_cast<TSFieldId>(id))) {
                out.emplace(field, static_cast<TSFieldId>(id));
            }
        }
        return out;
    }();
    const auto it = ids.find(name);
    return it == ids.end() ? 0 : it->second;
}

}  // namespace

// For an anonymous token the kind is its spelling, which is how the readers below recognise ","
// and get operators such as "&&".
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
    // substr throws when the start lies past the end, so that case is answered first; an end
    // beyond the source is cut back. With 10 bytes of source, a node at 8 to 14 gives the last
    // two.
    if (start > source_.size()) return {};
    if (end > source_.size()) end = source_.size();
    return end > start ? source_.substr(start, end - start) : std::string_view();
}

JsNode JsNode::parent() const {
    return is_null() ? JsNode() : JsNode(ts_node_parent(node_), source_);
}

std::size_t JsNode::child_count() const { return is_null() ? 0 : ts_node_child_count(node_); }

JsNode JsNode::child(std::size_t index) const {
    // child_count is 0 for an empty node, so this test covers that too. It also has to precede the
    // cast, since a large index cut to 32 bits could name an existing child.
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
    visit_children(node_, source_, [&](const JsNode& child) {
        out.push_back(child);
        return false;
    });
    return out;
}

std::vector<JsNode> JsNode::named_children() const {
    std::vector<JsNode> out;
    for (const JsNode& c : children()) {
        if (c.is_named()) out.push_back(c);
    }
    return out;
}

// Gives the first child under that field. An unknown name, an absent field and an empty node all
// give an empty node, which lets try_parts chain two lookups.
JsNode JsNode::field(std::string_view name) const {
    const TSFieldId id = field_id(name);
    if (is_null() || id == 0) return JsNode();
    return JsNode(ts_node_child_by_field_id(node_, id), source_);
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
    JsNode found;
    if (is_null()) return found;
    visit_children(node_, source_, [&](const JsNode& child) {
        if (!child.is_named() || child.kind() == "comment") return false;
        found = child;
        return true;
    });
    return found;
}

bool JsNode::operator==(const JsNode& other) const {
    if (is_null() || other.is_null()) return is_null() == other.is_null();
    return ts_node_eq(node_, other.node_);
}

// `visit` answers whether to descend: false skips the node's children, but the walk goes on with
// its siblings. One cursor replaces recursion, so deep nesting costs no call stack.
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
            // A cursor cannot leave the node it was created on, so this fails at the root and ends
            // the walk. In a(b(c), d), after c the cursor climbs to b and moves on to d.
            if (!ts_tree_cursor_goto_parent(&cursor)) break;
        }
        if (!moved) break;
    }
    ts_tree_cursor_delete(&cursor);
}

// ---------------------------------------------------------------------------
// ECMAScript view.

namespace {

// Named symbols of the grammar mapped to constructs, indexed by symbol id.
const std::vector<JsSyntax>& syntax_table() {
    static const std::vector<JsSyntax> table = [] {
        // Kinds that differ in the grammar but read alike share a construct, such as `var` and
        // `let` declarations. A kind left out here reads as Other, and a name the grammar lacks
        // has no effect.
        static const std::unordered_map<std::string_view, JsSyntax> by_name{
            {"comment", JsSyntax::Comment},
            {"html_comment", JsSyntax::Comment},
            {"program", JsSyntax::Program},
            {"statement_block", JsSyntax::Block},
            {"expression_statement", JsSyntax::ExpressionStatement},
            {"for_statement", JsSyntax::For},
            {"if_statement", JsSyntax::If},
            {"return_statement", JsSyntax::Return},
            {"try_statement", JsSyntax::Try},
            {"while_statement", JsSyntax::While},
            {"variable_declaration", JsSyntax::VariableDeclaration},
            {"lexical_declaration", JsSyntax::VariableDeclaration},
            {"function_declaration", JsSyntax::FunctionDeclaration},
            {"generator_function_declaration", JsSyntax::FunctionDeclaration},
            {"identifier", JsSyntax::Identifier},
            {"undefined", JsSyntax::Identifier},
            {"shorthand_property_identifier", JsSyntax::Identifier},
            {"true", JsSyntax::BooleanLiteral},
            {"false", JsSyntax::BooleanLiteral},
            {"null", JsSyntax::NullLiteral},
            {"number", JsSyntax::NumberLiteral},
            {"string", JsSyntax::StringLiteral},
            {"regex", JsSyntax::RegexLiteral},
            {"template_string", JsSyntax::TemplateLiteral},
            {"array", JsSyntax::ArrayLiteral},
            {"object", JsSyntax::ObjectLiteral},
            {"arrow_function", JsSyntax::ArrowFunction},
            {"function_expression", JsSyntax::FunctionExpression},
            {"generator_function", JsSyntax::FunctionExpression},
            {"assignment_expression", JsSyntax::Assignment},
            {"augmented_assignment_expression", JsSyntax::Assignment},
            {"await_expression", JsSyntax::Await},
            {"binary_expression", JsSyntax::Binary},
            {"call_expression", JsSyntax::Call},
            {"ternary_expression", JsSyntax::Conditional},
            {"new_expression", JsSyntax::New},
            {"parenthesized_expression", JsSyntax::Parenthesized},
            {"sequence_expression", JsSyntax::Sequence},
            {"unary_expression", JsSyntax::Unary},
            {"update_expression", JsSyntax::Update},
            {"yield_expression", JsSyntax::Yield},
            {"member_expression", JsSyntax::StaticMember},
            {"subscript_expression", JsSyntax::ComputedMember},
            {"spread_element", JsSyntax::Spread},
            {"array_pattern", JsSyntax::ArrayPattern},
            {"object_pattern", JsSyntax::ObjectPattern},
            {"property_identifier", JsSyntax::PropertyName},
            {"private_property_identifier", JsSyntax::PrivateName},
        };
        const TSLanguage* lang = tree_sitter_javascript();
        const uint32_t count = ts_language_symbol_count(lang);
        std::vector<JsSyntax> out(count, JsSyntax::Other);
        for (uint32_t i = 0; i < count; ++i) {
            const TSSymbol sym = static_cast<TSSymbol>(i);
            // Keyword and punctuation tokens are anonymous and stay Other, even where one is
            // spelled like a named kind.
            if (ts_language_symbol_type(lang, sym) != TSSymbolTypeRegular) continue;
            const char* name = ts_language_symbol_name(lang, sym);
            if (!name) continue;
            auto it = by_name.find(name);
            if (it != by_name.end()) out[i] = it->second;
        }
        return out;
    }();
    return table;
}

JsSyntax raw_syntax(const JsNode& node) {
    if (node.is_null() || !node.is_named()) return JsSyntax::Other;
    const TSSymbol sym = ts_node_symbol(node.raw());
    const auto& table = syntax_table();
    // The id of an ERROR node is the largest TSSymbol, far past the table, so the bounds test is
    // what turns it into Other.
    return sym < table.size() ? table[sym] : JsSyntax::Other;
}

bool is_named_content(const JsNode& c) { return c.is_named() && raw_syntax(c) != JsSyntax::Comment; }

std::vector<JsNode> content_children(const JsNode& node) {
    std::vector<JsNode> out;
    if (node.is_null()) return out;
    visit_children(node.raw(), node.source(), [&](const JsNode& c) {
        if (is_named_content(c)) out.push_back(c);
        return false;
    });
    return out;
}

bool is_logical_operator(std::string_view op) { return op == "&&" || op == "||" || op == "??"; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `count` hex digits at `i`; -1 when they are not all there.
long read_hex(std::string_view s, std::size_t i, std::size_t count) {
    if (i + count > s.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        int d = hex_digit(s[i + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

// Corrects the symbol table's answer where one grammar node covers constructs the view keeps
// apart. Helpers that need the plain shape call raw_syntax instead.
JsSyntax syntax_of(const JsNode& node) {
    JsSyntax syntax = raw_syntax(node);
    switch (syntax) {
        case JsSyntax::Call: {
            const JsNode callee = node.field("function");
            const JsNode args = node.field("arguments");
            // `import(x)` and a tagged template are call_expression nodes too. In the latter, the
            // `arguments` field is the template and not an argument list, so call_of would misread
            // it.
            if (callee.kind() == "import" || args.kind() == "template_string") return JsSyntax::Other;
            return syntax;
        }
        case JsSyntax::Binary: {
            if (raw_syntax(node.field("left")) == JsSyntax::PrivateName) return JsSyntax::Other;
            return is_logical_operator(node.field("operator").kind()) ? JsSyntax::Logical : JsSyntax::Binary;
        }
        case JsSyntax::StaticMember:
            return raw_syntax(node.field("property")) == JsSyntax::PrivateName ? JsSyntax::Other : syntax;
        case JsSyntax::NumberLiteral: {
            std::string_view t = node.text();
            // A trailing 'n' marks a BigInt. It cannot be mistaken for a hex digit, so "0x1n" is
            // caught as well.
            return !t.empty() && t.back() == 'n' ? JsSyntax::Other : syntax;
        }
        default:
            return syntax;
    }
}

bool is_comment(const JsNode& node) { return raw_syntax(node) == JsSyntax::Comment; }

std::vector<JsNode> statements_of(const JsNode& node) { return content_children(node); }

JsNode inner_of(const JsNode& node) { return node.first_named_child_skipping_comments(); }

JsNode condition_of(const JsNode& node) {
    switch (raw_syntax(node)) {
        case JsSyntax::If:
        case JsSyntax::While: {
            // The statement's own parentheses come as a parenthesised expression.
            const JsNode wrapped = node.field("condition");
            // Strips one pair, the one the syntax demands: `if ((a))` still answers the
            // parenthesised `(a)`.
            return raw_syntax(wrapped) == JsSyntax::Parenthesized ? inner_of(wrapped) : wrapped;
        }
        case JsSyntax::Conditional:
            return node.field("condition");
        default:
            return JsNode();
    }
}

JsNode consequent_of(const JsNode& node) { return node.field("consequence"); }

// In an `if`, the field holds a clause node wrapped round the statement, so `else if (b) …`
// answers the nested If. A ternary's field is the expression itself.
JsNode alternate_of(const JsNode& node) {
    const JsNode alt = node.field("alternative");
    if (raw_syntax(node) == JsSyntax::If && !alt.is_null()) return inner_of(alt);  // the else clause
    return alt;
}

JsNode loop_body_of(const JsNode& node) { return node.field("body"); }

JsNode for_in_target_of(const JsNode& node) {
    // A `kind` field is the declaring keyword: `for (x of xs)` answers x, an existing target being
    // assigned to, while `for (const x of xs)` answers an empty node.
    if (node.kind() != "for_in_statement" || !node.field("kind").is_null()) return {};
    return node.field("left");
}

JsTryParts try_parts(const JsNode& node) {
    JsTryParts parts;
    parts.block = node.field("body");
    // Without a `catch`, field("handler") is empty and so is what follows from it; the same goes
    // for `finally`.
    parts.handler_body = node.field("handler").field("body");
    parts.finalizer_body = node.field("finalizer").field("body");
    return parts;
}

std::string_view declaration_keyword(const JsNode& node) {
    if (node.kind() == "lexical_declaration") {
        return node.field("kind").kind() == "const" ? "const" : "let";
    }
    return "var";
}

std::vector<JsDeclarator> declarators_of(const JsNode& node) {
    std::vector<JsDeclarator> out;
    for (const JsNode& c : content_children(node)) {
        if (c.kind() != "variable_declarator") continue;
        out.push_back({c.field("name"), c.field("value")});
    }
    return out;
}

JsFunctionParts function_parts(const JsNode& node) {
    JsFunctionParts parts;
    parts.name = node.field("name");
    if (node.kind() == "arrow_function") {
        // `x => x` keeps its bare parameter in `parameter`, while `(x) => x` has a list in
        // `parameters`, which replaces the vector below.
        const JsNode single = node.field("parameter");
        if (!single.is_null()) parts.params.push_back(single);
        parts.name = JsNode();
    }
    const JsNode params = node.field("parameters");
    if (!params.is_null()) parts.params = content_children(params);
    parts.body = node.field("body");
    // An absent body is not a Block either, so broken code without one also reads as an expression
    // body; test `body` for being empty first.
    parts.expression_body = raw_syntax(parts.body) != JsSyntax::Block;
    return parts;
}

// Narrower than JsSyntax::Identifier, which also takes in `undefined` and shorthand property
// names.
bool is_simple_binding(const JsNode& node) { return node.kind() == "identifier"; }

JsOperation operation_of(const JsNode& node) {
    JsOperation op;
    op.left = node.field("left");
    op.right = node.field("right");
    const JsNode operator_node = node.field("operator");
    // A plain assignment has no `operator` field in the grammar, unlike `+=`; hence the default.
    op.op = operator_node.is_null() ? std::string_view("=") : operator_node.kind();
    return op;
}

JsUnary unary_of(const JsNode& node) {
    JsUnary u;
    u.argument = node.field("argument");
    const JsNode operator_node = node.field("operator");
    u.op = operator_node.kind();
    // Position tells `++i` from `i++`: in the latter the operator starts at byte 1 and the
    // argument at 0, so prefix is false. With either part absent the answer is true.
    u.prefix = operator_node.is_null() || u.argument.is_null() || operator_node.start_byte() < u.argument.start_byte();
    return u;
}

JsCall call_of(const JsNode& node) {
    JsCall call;
    const bool is_new = raw_syntax(node) == JsSyntax::New;
    call.callee = node.field(is_new ? "constructor" : "function");
    call.arguments = content_children(node.field("arguments"));
    call.optional = !is_new && !node.field("optional_chain").is_null();
    return call;
}

JsMember member_of(const JsNode& node) {
    JsMember m;
    m.object = node.field("object");
    m.property = node.field(raw_syntax(node) == JsSyntax::ComputedMember ? "index" : "property");
    m.optional = !node.field("optional_chain").is_null();
    return m;
}

// Follows the chain from its outer end inwards: `a?.b.c` goes from `.c` to `a?.b` and answers
// true. Parentheses stop it, so `(a?.b).c` is false, as in JavaScript, where they end the
// short-circuit. It reads raw_syntax because syntax_of calls `a?.#b` Other and would cut the walk
// short.
bool has_optional_link(const JsNode& node) {
    JsNode cur = node;
    for (;;) {
        const JsSyntax s = raw_syntax(cur);
        if (s == JsSyntax::StaticMember || s == JsSyntax::ComputedMember) {
            if (!cur.field("optional_chain").is_null()) return true;
            cur = cur.field("object");
        } else if (s == JsSyntax::Call) {
            if (!cur.field("optional_chain").is_null()) return true;
            cur = cur.field("function");
        } else {
            return false;
        }
    }
}

// An element is held in `pending` until its comma, so a comma with nothing before it records a
// hole as an empty node: `[a, , b]` gives a, empty, b. After the last comma an element is added if
// there is one, so `[a,]` gives one element and `[,]` one hole.
std::vector<JsNode> elements_of(const JsNode& node) {
    std::vector<JsNode> out;
    JsNode pending;
    for (const JsNode& c : node.children()) {
        if (!c.is_named() && c.kind() == ",") {
            out.push_back(pending);
            pending = JsNode();
        } else if (is_named_content(c)) {
            pending = c;
        }
    }
    if (!pending.is_null()) out.push_back(pending);
    return out;
}

std::vector<JsNode> sequence_of(const JsNode& node) { return content_children(node); }

// Reads one level: a target may itself be a pattern, to be passed in again. In `[a = 1, ...r]` the
// first element has target a and default 1, the second target r and rest set. Nodes other than the
// two patterns give an empty list.
std::vector<JsPatternElement> pattern_elements_of(const JsNode& node) {
    std::vector<JsPatternElement> out;
    // A default: `target = value` (in an object pattern also `name = value`).
    const auto with_default = [](JsPatternElement& e, const JsNode& n) {
        const std::string_view kind = n.kind();
        if (kind == "assignment_pattern" || kind == "object_assignment_pattern") {
            e.target = n.field("left");
            e.default_value = n.field("right");
        } else if (kind == "rest_pattern") {
            e.target = inner_of(n);
            e.rest = true;
        } else {
            e.target = n;
        }
    };
    const JsSyntax syntax = raw_syntax(node);
    if (syntax == JsSyntax::ArrayPattern) {
        for (const JsNode& element : elements_of(node)) {
            JsPatternElement e;
            // A hole is still pushed, with an empty target, so that an element's index stays its
            // array position.
            if (!element.is_null()) with_default(e, element);
            out.push_back(e);
        }
    } else if (syntax == JsSyntax::ObjectPattern) {
        for (const JsNode& c : content_children(node)) {
            JsPatternElement e;
            if (c.kind() == "pair_pattern") {
                e.key = c.field("key");
                // `{a: b = 1}` has key a, target b and default 1: the default sits inside the
                // pair's value.
                with_default(e, c.field("value"));
            } else {
                with_default(e, c);
                // Tested after with_default has unwrapped the default, so `{a = 1}` counts as
                // shorthand just like `{a}`. The name in `{...r}` is of another kind, so its key
                // stays empty.
                if (e.target.kind() == "shorthand_property_identifier_pattern") {
                    e.shorthand = true;
                    e.key = e.target;
                }
            }
            if (e.key.kind() == "computed_property_name") {
                e.computed = true;
                e.key = inner_of(e.key);
            }
            out.push_back(e);
        }
    }
    return out;
}

std::vector<JsProperty> properties_of(const JsNode& node) {
    std::vector<JsProperty> out;
    for (const JsNode& c : content_children(node)) {
        JsProperty p;
        const std::string_view kind = c.kind();
        if (kind == "pair") {
            p.form = JsPropertyForm::KeyValue;
            p.key = c.field("key");
            p.value = c.field("value");
        } else if (kind == "shorthand_property_identifier") {
            p.form = JsPropertyForm::Shorthand;
            p.key = c;
            p.value = c;
        } else if (kind == "method_definition") {
            p.form = JsPropertyForm::Method;
            p.key = c.field("name");
            // The whole definition is the value, so function_parts can read its parameters and
            // body.
            p.value = c;
        } else if (kind == "spread_element") {
            p.form = JsPropertyForm::Spread;
            p.value = inner_of(c);
        } else {
            continue;
        }
        if (p.key.kind() == "computed_property_name") {
            p.computed = true;
            p.key = inner_of(p.key);
        }
        out.push_back(p);
    }
    return out;
}

// The texts are source ranges with escapes undecoded, one more than the substitutions, so texts[k]
// comes before substitutions[k]. For `a${b}c` starting at byte 0 they are 1 to 2 and 6 to 7, found
// round the substitution at 2 to 6. Adjacent substitutions leave an empty range between them.
JsTemplate template_of(const JsNode& node) {
    JsTemplate t;
    const std::size_t start = node.start_byte();
    const std::size_t end = node.end_byte();
    // Between the backquotes; the closing one may be missing in broken code.
    std::size_t cursor = start + 1;
    const bool closed = end > start + 1 && node.text().back() == '`';
    const std::size_t stop = closed ? end - 1 : end;
    for (const JsNode& c : node.children()) {
        if (c.kind() != "template_substitution") continue;
        t.texts.push_back(ByteRange{cursor, std::max(cursor, c.start_byte())});
        t.substitutions.push_back(inner_of(c));
        cursor = c.end_byte();
    }
    // For an empty node `stop` is 0 while `cursor` is 1; max keeps the range from running
    // backwards.
    t.texts.push_back(ByteRange{cursor, std::max(cursor, stop)});
    return t;
}

std::string decode_string_literal(const JsNode& node) { return decode_string_literal(node.text()); }

// Expects the literal with its quotes. Escapes name UTF-16 code units but the result is UTF-8, so
// surrogate halves are held back and joined before they are written.
std::string decode_string_literal(std::string_view s) {
    std::string out;
    if (s.empty()) return out;
    const char quote = s.front();
    std::size_t i = 1;
    std::size_t end = s.size();
    if (end >= 2 && s.back() == quote) --end;
    uint32_t pending_high = 0;  // a lead surrogate waiting for its partner
    auto flush_high = [&] {
        if (pending_high) text::append_utf8(out, 0xFFFD);
        pending_high = 0;
    };
    auto push_code_unit = [&](uint32_t cp) {
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            flush_high();
            pending_high = cp;
            return;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (pending_high) {
                text::append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (cp - 0xDC00));
                pending_high = 0;
            } else {
                text::append_utf8(out, 0xFFFD);
            }
            return;
        }
        flush_high();
        text::append_utf8(out, cp);
    };
    while (i < end) {
        const char c = s[i];
        if (c != '\\' || i + 1 >= end) {
            flush_high();
            out.push_back(c);
            ++i;
            continue;
        }
        const char e = s[i + 1];
        i += 2;
        switch (e) {
            case 'n': push_code_unit('\n'); break;
            case 't': push_code_unit('\t'); break;
            case 'r': push_code_unit('\r'); break;
            case 'b': push_code_unit('\b'); break;
            case 'f': push_code_unit('\f'); break;
            case 'v': push_code_unit('\v'); break;
            case '0': push_code_unit(0); break;
            case '\r':
                // CR LF counts as one line break, so both bytes go. Nothing is pushed, and a
                // waiting surrogate goes on waiting across the break.
                if (i < end && s[i] == '\n') ++i;
                break;  // line continuation
            case '\n': break;
            case 'x': {
                // read_hex is bounded by `s`, not by `end`, but the closing quote is no hex digit,
                // so a short escape fails there. `i` then stays put: `\xZ1` gives "xZ1".
                long v = read_hex(s, i, 2);
                if (v >= 0) {
                    push_code_unit(static_cast<uint32_t>(v));
                    i += 2;
                } else {
                    push_code_unit('x');
                }
                break;
            }
            case 'u': {
                if (i < end && s[i] == '{') {
                    std::size_t close = s.find('}', i);
                    long v = 0;
                    bool ok = close != std::string_view::npos && close < end && close > i + 1 && close - i - 1 <= 6;
                    if (ok) {
                        v = read_hex(s, i + 1, close - i - 1);
                        ok = v >= 0 && v <= 0x10FFFF;
                    }
                    if (ok) {
                        push_code_unit(static_cast<uint32_t>(v));
                        i = close + 1;
                    } else {
                        push_code_unit('u');
                    }
                } else {
                    long v = read_hex(s, i, 4);
                    if (v >= 0) {
                        push_code_unit(static_cast<uint32_t>(v));
                        i += 4;
                    } else {
                        push_code_unit('u');
                    }
                }
                break;
            }
            default:
                // Any other escaped character stands for itself (whole UTF-8 sequence follows as is).
                flush_high();
                out.push_back(e);
                break;
        }
    }
    flush_high();
    return out;
}

std::string escape_string_content(std::string_view value, char quote) {
    std::string out;
    out.reserve(value.size() + 2);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // In a template literal `${` would open a substitution; a '$' without '{' needs no escape.
        if (c == '\\' || c == quote || (quote == '`' && c == '$' && i + 1 < value.size() && value[i + 1] == '{')) {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            // A raw line break would end a quoted string, and a template literal reads a raw CR as
            // LF.
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<double> decode_number_literal(const JsNode& node) {
    std::string digits;
    for (char c : node.text()) {
        if (c != '_') digits.push_back(c);
    }
    // Nothing is returned for a BigInt, whose value a double may not hold exactly, or for an empty
    // node.
    if (digits.empty() || digits.back() == 'n') return std::nullopt;
    auto radix_value = [&](int radix) -> std::optional<double> {
        if (digits.size() <= 2) return std::nullopt;
        double v = 0;
        for (std::size_t i = 2; i < digits.size(); ++i) {
            int d = hex_digit(digits[i]);
            if (d < 0 || d >= radix) return std::nullopt;
            v = v * radix + d;
        }
        return v;
    };
    if (digits.size() > 1 && digits[0] == '0') {
        const char p = digits[1];
        if (p == 'x' || p == 'X') return radix_value(16);
        if (p == 'o' || p == 'O') return radix_value(8);
        if (p == 'b' || p == 'B') return radix_value(2);
        // "017" is 1 * 8 + 7 = 15. "089" holds digits that are not octal and "0.5" a point, so
        // both go on to strtod as decimals.
        if (digits.find_first_not_of("01234567") == std::string::npos) {
            double v = 0;
            for (char c : digits) v = v * 8 + (c - '0');
            return v;  // legacy octal
        }
    }
    char* end = nullptr;
    const double v = std::strtod(digits.c_str(), &end);
    // strtod stops at the first character it can't read; requiring it to reach the end rejects a
    // partly numeric text.
    if (end != digits.c_str() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace tolm_core::js
