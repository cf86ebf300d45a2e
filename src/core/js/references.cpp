// Scopes are read from the parser's own node kinds here, beside node.cpp:
// the ECMAScript view leaves out the declarations a scope needs (classes,
// catch parameters, the declarations of for-in loops).
#include "core/js/references.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tolm_core::js {

namespace {

// Finds what each name in a syntax tree refers to. One pre-order walk builds a tree of scopes and
// gathers declarations and uses. The uses are matched to declarations only after the walk, since a
// hoisted function or `var` may be used above the line that declares it. Scopes link to their
// parent by index, and scope 0 is the root, its own parent. Names are views into the parsed
// source, which must outlive the resolver.
struct Scope {
    std::size_t parent = 0;
    bool function = false;  // a function's scope (or the program's), where `var` goes
    std::size_t end = 0;
    std::unordered_map<std::string_view, ByteRange> names;
};

struct Pending {
    // Index of the innermost scope open at the use, where the later lookup starts.
    std::size_t scope = 0;
    ByteRange bytes;
    std::string_view name;
    bool shorthand = false;
    // For a property of the page's global object, the object's name: the
    // property is a global where that name is one.
    std::string_view through;
};

bool names_global_object(std::string_view name) { return name == "window" || name == "globalThis" || name == "self"; }

bool opens_function(std::string_view kind) {
    return kind == "function_declaration" || kind == "generator_function_declaration" ||
           kind == "function_expression" || kind == "generator_function" || kind == "arrow_function" ||
           kind == "method_definition";
}

// A function's or catch clause's body is a statement_block with a scope of its own, nested in the
// one that holds the parameters. Lookups climb from one to the other.
bool opens_block(std::string_view kind) {
    return kind == "statement_block" || kind == "switch_body" || kind == "for_statement" ||
           kind == "for_in_statement" || kind == "catch_clause" || kind == "class" || kind == "class_static_block";
}

class Resolver {
public:
    // The root scope counts as a function so that a top-level `var` has a place to go.
    explicit Resolver(const JsNode& root) { scopes_.push_back({0, true, root.end_byte(), {}}); }

    // Called for every node in pre-order.
    bool visit(const JsNode& node) {
        // Scopes are closed by position: a node starting at or past a scope's end lies outside it,
        // so a scope ending at byte 20 is closed by a node starting at 20. This depends on
        // pre-order visiting. The root scope stays open throughout.
        const std::size_t start = node.start_byte();
        while (open_.size() > 1 && start >= scopes_[open_.back()].end) open_.pop_back();
        const std::string_view kind = node.kind();
        if (kind == "identifier" || kind == "shorthand_property_identifier" ||
            kind == "shorthand_property_identifier_pattern") {
            // A declaring node is visited before the names inside it, so a declared name is
            // already recorded when the walk reaches it and is not counted again as a use.
            if (!declared_.contains(start)) {
                pending_.push_back({open_.back(), node.range(), node.text(), kind != "identifier", {}});
            }
            return false;
        }
        if (kind == "member_expression") {
            const JsNode object = node.field("object");
            const JsNode property = node.field("property");
            if (object.kind() == "identifier" && names_global_object(object.text()) &&
                property.kind() == "property_identifier") {
                // For `window.foo` this records `foo`, to be judged by what `window` means here.
                // The walk still descends, so `window` itself becomes a use of its own.
                pending_.push_back({open_.back(), property.range(), property.text(), false, object.text()});
            }
        }
        if (kind == "function_declaration" || kind == "generator_function_declaration" ||
            kind == "class_declaration") {
            // The name belongs to the scope around: a function's to the
            // nearest function, a class's to the nearest block.
            declare(node.field("name"), kind == "class_declaration" ? open_.back() : nearest_function());
        }
        // The order matters: a declaration's own name is placed before its scope opens, its
        // parameters after. In `function f(a) {}`, f lands outside and a inside.
        if (opens_function(kind) || opens_block(kind)) {
            scopes_.push_back({open_.back(), opens_function(kind), node.end_byte(), {}});
            open_.push_back(scopes_.size() - 1);
        }
        if (opens_function(kind)) {
            // The name of a function expression is visible only within the function itself.
            if (kind == "function_expression" || kind == "generator_function") {
                declare(node.field("name"), open_.back());
            }
            // An arrow function with one bare parameter, `x => x`, keeps it in `parameter`; a
            // parenthesised list is in `parameters`. The absent one is null and declares nothing.
            declare_pattern(node.field("parameter"), open_.back());
            declare_pattern(node.field("parameters"), open_.back());
        } else if (kind == "class") {
            declare(node.field("name"), open_.back());
        } else if (kind == "catch_clause") {
            declare_pattern(node.field("parameter"), open_.back());
        } else if (kind == "variable_declaration" || kind == "lexical_declaration") {
            // In `{ var a; let b; }`, a goes to the enclosing function and b stays in the block.
            const std::size_t scope = kind == "variable_declaration" ? nearest_function() : open_.back();
            for (const JsNode& declarator : node.named_children()) {
                if (declarator.kind() == "variable_declarator") declare_pattern(declarator.field("name"), scope);
            }
        } else if (kind == "for_in_statement") {
            // `for (const k of o)` declares; `for (k of o)` assigns.
            const JsNode declaration = node.field("kind");
            if (declaration) {
                // The loop's own scope is already open, so `const k` is confined to the loop while
                // `var k` passes over it to the function.
                declare_pattern(node.field("left"), declaration.kind() == "var" ? nearest_function() : open_.back());
            }
        }
        return true;
    }

    std::vector<NameUse> finish() {
        std::vector<NameUse> out;
        out.reserve(pending_.size() + declarations_.size());
        out.insert(out.end(), declarations_.begin(), declarations_.end());
        for (const Pending& use : pending_) {
            if (!use.through.empty()) {
                // When the object's name resolves to a declaration, as with a parameter called
                // `self`, the property is an ordinary one and is dropped. Otherwise it is reported
                // as a global.
                if (!resolve(use.scope, use.through)) out.push_back({use.bytes, std::nullopt, false});
                continue;
            }
            out.push_back({use.bytes, resolve(use.scope, use.name), use.shorthand});
        }
        // Declarations and uses were appended as two groups; sorting by start offset merges them
        // into source order.
        std::sort(out.begin(), out.end(),
                  [](const NameUse& a, const NameUse& b) { return a.bytes.start < b.bytes.start; });
        return out;
    }

private:
    // The declaration that `name` names from `scope`; none for a global.
    std::optional<ByteRange> resolve(std::size_t scope, std::string_view name) const {
        // The test for scope 0 must come before the climb: the root is its own parent, so the loop
        // would otherwise never end for a global.
        for (;; scope = scopes_[scope].parent) {
            if (auto found = scopes_[scope].names.find(name); found != scopes_[scope].names.end()) return found->second;
            if (scope == 0) return std::nullopt;
        }
    }

    std::size_t nearest_function() const {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (scopes_[*it].function) return *it;
        }
        return 0;
    }

    void declare(const JsNode& name, std::size_t scope) {
        const std::string_view kind = name.kind();
        if (kind != "identifier" && kind != "shorthand_property_identifier_pattern") return;
        const ByteRange bytes = name.range();
        // Recording the start byte is also what makes visit skip this name later.
        if (!declared_.insert(bytes.start).second) return;
        // A name declared again in one scope is the same binding: its uses,
        // and the later declarations, name the first.
        const auto first = scopes_[scope].names.emplace(name.text(), bytes).first;
        // emplace keeps an existing entry. In `var a = 1; var a = 2;` the second a, at byte 15, is
        // reported as naming the first, at byte 4.
        declarations_.push_back({bytes, first->second, kind != "identifier"});
    }

    // The names a binding pattern declares; its defaults and computed keys
    // are expressions, visited as any other.
    void declare_pattern(const JsNode& pattern, std::size_t scope) {
        // A work list replaces recursion, so deep nesting cannot exhaust the stack. For `{a, k: [b
        // = c]}` it declares a and b; c is left for the walk to record as a use.
        std::vector<JsNode> todo;
        if (pattern) todo.push_back(pattern);
        while (!todo.empty()) {
            const JsNode node = todo.back();
            todo.pop_back();
            const std::string_view kind = node.kind();
            if (kind == "identifier" || kind == "shorthand_property_identifier_pattern") {
                declare(node, scope);
            } else if (kind == "object_pattern" || kind == "array_pattern" || kind == "formal_parameters" ||
                       kind == "rest_pattern") {
                for (const JsNode& child : node.named_children()) todo.push_back(child);
            } else if (kind == "pair_pattern") {
                todo.push_back(node.field("value"));
            } else if (kind == "assignment_pattern" || kind == "object_assignment_pattern") {
                todo.push_back(node.field("left"));
            }
            // Field lookups above may answer null for an incomplete pattern; those entries are
            // removed before the next round.
            std::erase_if(todo, [](const JsNode& n) { return n.is_null(); });
        }
    }

    std::vector<Scope> scopes_;
    // Indices of the scopes now open, innermost last. Closing a scope only removes it here;
    // scopes_ never shrinks, so the indices held by pending uses stay valid.
    std::vector<std::size_t> open_{0};
    std::vector<Pending> pending_;
    std::vector<NameUse> declarations_;
    std::unordered_set<std::size_t> declared_;
};

// Also holds words such as `let`, `static`, `eval` and `arguments`, which only strict code,
// modules included, refuses as binding names.
constexpr std::string_view kReservedWords[] = {
    "arguments", "await",   "break",     "case",   "catch",   "class",      "const",   "continue",
    "debugger",  "default", "delete",    "do",     "else",    "enum",       "eval",    "export",
    "extends",   "false",   "finally",   "for",    "function", "if",        "implements", "import",
    "in",        "instanceof", "interface", "let", "new",     "null",       "package", "private",
    "protected", "public",  "return",    "static", "super",   "switch",     "this",    "throw",
    "true",      "try",     "typeof",    "var",    "void",    "while",      "with",    "yield",
};

}  // namespace

// Works on single bytes, so the UTF-8 bytes of a letter such as é do not pass, although JavaScript
// itself allows it.
bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Answers the reason for refusal, or nothing when the name can be used. The empty case must come
// first because front() needs a character. `2x` fails on its digit and `class` as reserved, while
// `Class` passes since the comparison is case-sensitive.
std::optional<std::string> why_not_binding_name(std::string_view name) {
    if (name.empty()) return "the new name is empty";
    if ((name.front() >= '0' && name.front() <= '9') || !std::all_of(name.begin(), name.end(), is_identifier_char)) {
        return "'" + std::string(name) +
               "' is no JavaScript identifier: it takes letters of the English alphabet, digits, '_' and '$', and "
               "does not start with a digit";
    }
    if (std::find(std::begin(kReservedWords), std::end(kReservedWords), name) != std::end(kReservedWords)) {
        return "'" + std::string(name) + "' is a reserved word of JavaScript";
    }
    return std::nullopt;
}

std::vector<NameUse> name_uses(const JsNode& root) {
    if (!root) return {};
    Resolver resolver(root);
    // The visitor's answer steers the walk: it stops at identifiers and descends into everything
    // else.
    walk_preorder(root, [&](const JsNode& node) { return resolver.visit(node); });
    return resolver.finish();
}

}  // namespace tolm_core::js
