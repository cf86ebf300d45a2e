/*
 * Turns a story's known variables, their properties and its custom macros into completion items
 * for an editor. The builders append to the caller's vector and take names, kinds and child names
 * from the registry's variable tree, or macro names from its custom macros. Sort texts open with a
 * digit for the group, so the order of the list is settled here. The closing filter is meant to
 * run on a vector already filled: it drops names that exist only because they are being typed, and
 * it knows items by the "type", "name", "parent_path" and "property" keys in their `data`, so
 * builders and filter must agree on these keys.
 */
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "formats/sugarcube/lsp/completion_items.hpp"

#include "core/document.hpp"
#include "core/workspace/workspace.hpp"

namespace tolm_formats::sugarcube {

namespace {

using types::PropertyKind;
using Tree = registries::variable_tree::VariableTree;
using registries::variable_tree::NodeId;

// `entry` starts with a dot and, for a method, ends in "()". The code that reads the table cuts
// the first character unseen and strips the "()" when comparing with a plain property name.
struct ArrayBuiltin {
    std::string_view entry;
    std::string_view detail;
    bool is_method;
};

// The position in the table goes into the sort text, so moving a row moves the item. The size must
// match the rows: a spare row would have an empty `entry`, and `substr(1)` on it throws.
constexpr std::array<ArrayBuiltin, 8> kArrayBuiltins{{
    {".length", "Array property", false},
    {".push()", "Array method", true},
    {".pop()", "Array method", true},
    {".shift()", "Array method", true},
    {".unshift()", "Array method", true},
    {".includes()", "Array method", true},
    {".indexOf()", "Array method", true},
    {".splice()", "Array method", true},
}};

// The digit leads the sort text, which puts objects first, then arrays, scalars and last the
// variables of unknown kind.
std::string_view kind_digit(PropertyKind kind) {
    switch (kind) {
        case PropertyKind::Object: return "0";
        case PropertyKind::Array: return "1";
        case PropertyKind::Scalar: return "2";
        case PropertyKind::Unknown: break;
    }
    return "3";
}

bool is_container(PropertyKind kind) { return kind == PropertyKind::Object || kind == PropertyKind::Array; }

// Stops at `count` names or at the end of the list, whichever comes first, so a count above the
// size is allowed: two names "a" and "b" with a count of 3 give "a, b".
std::string join(const std::vector<std::string>& names, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    return out;
}

// The children are used for objects and arrays alone, and `temporary` for the other kinds alone.
// An object with hp, mp, name and bag reads "Object { hp, mp, name, … } — 4 properties"; with
// three children or fewer all are listed and no count follows. The doubled braces are fmt's escape
// for single ones.
std::string variable_detail(PropertyKind kind, const std::vector<std::string>& children, bool temporary) {
    switch (kind) {
        case PropertyKind::Object:
            if (children.size() <= 3) return fmt::format("Object {{ {} }}", join(children, 3));
            return fmt::format("Object {{ {}, … }} — {} properties", join(children, 3), children.size());
        case PropertyKind::Array: return fmt::format("Array — {} element properties", children.size());
        case PropertyKind::Scalar: return temporary ? "Scalar — scoped to passage" : "Scalar";
        case PropertyKind::Unknown: break;
    }
    return temporary ? "Temp variable — scoped to passage" : "Story variable — persists across passages";
}

// Padding makes the order of text the order of numbers: "000002" sorts before "000010", while "10"
// would sort before "2". This holds up to 999999.
std::string six_digits(std::size_t i) { return fmt::format("{:06}", i); }

}  // namespace

// One call offers either temporary or story variables, as `temporary` says. `typed` is the name so
// far without its sigil, and an empty one lets all names of the chosen sort through.
void build_variable_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                                bool temporary, std::uint32_t line, std::uint32_t character, std::string_view typed,
                                std::optional<std::string_view> passage, std::string_view following,
                                bool with_sigil) {
    const Tree& tree = registry.variable_tree;
    for (const auto& name : tree.completion_names_for_passage(passage)) {
        const bool is_temp_name = name.starts_with('_');
        // Splits the names by sigil: a temporary call keeps "_i" and drops "$gold", a story call
        // the reverse. A name with two leading underscores is offered by neither.
        if (temporary ? (!is_temp_name || name.starts_with("__")) : is_temp_name) continue;
        // A name stored bare gets its sigil here ("gold" becomes "$gold"). The label therefore has
        // at least one character, which the `substr(1)` calls below rely on.
        const std::string label =
            (name.starts_with('_') || name.starts_with('$')) ? name : (temporary ? "_" : "$") + name;
        // Only the names that begin with the whole name typed ("my_go" of
        // "$my_go" offers "$my_gold", not "$gold"): an editor that matches
        // the word after the typed name's last "_" would else take one
        // for the other.
        if (!std::string_view(label).substr(1).starts_with(typed)) continue;
        // A name with no kind in the tree becomes Unknown: it sorts last and gets the general
        // description instead of being left out.
        const PropertyKind kind = tree.kind_at_path_for_passage(label, passage).value_or(PropertyKind::Unknown);
        std::vector<std::string> children;
        if (auto node = tree.get_node_by_path_for_passage(label, passage)) children = tree.child_names(node->handle);
        // The name after its one sigil: "$_this" is written "_this".
        const std::string written = with_sigil ? label : label.substr(1);

        FormatCompletionItem item;
        item.label = label;
        // A container is also committed by ".", so typing the dot accepts the item and goes
        // straight on to its properties.
        item.commit_characters = is_container(kind) ? std::vector<std::string>{".", " ", "\n"}
                                                    : std::vector<std::string>{" ", "\n"};
        item.detail = variable_detail(kind, children, temporary);
        // Built from the stored name and not the label: a scalar stored as "$gold" sorts as
        // "2_$gold".
        item.sort_text = fmt::format("{}_{}", kind_digit(kind), name);
        // No filter text: Neovim's omnifunc then writes over the edit's
        // range (from the sigil on) instead of its own word, which takes
        // in a "_". The insert text is what eglot matches and writes first,
        // from its own word on, which leaves out a "_" or "$".
        item.insert_text = editor_word_text(written, typed);
        item.text_edit = typed_text_edit(written, typed, line, character, following);
        // At most ten names are carried, while "child_count" below keeps the full number. The
        // `min` keeps the end iterator inside a shorter list.
        const std::vector<std::string> first_ten(children.begin(),
                                                 children.begin() + std::min<std::size_t>(children.size(), 10));
        // "name" holds the tree's own name, not the label, since leave_out_names_typed_only_here
        // compares it for equality with the name written at the cursor.
        item.data = nlohmann::json{{"type", "variable"},
                                   {"name", name},
                                   {"is_temp", temporary},
                                   {"inferred_kind", types::to_string(kind)},
                                   {"child_count", children.size()},
                                   {"child_names", first_ten}};
        item.kind = is_container(kind) ? completion_kind::Module : completion_kind::Variable;
        out.push_back(std::move(item));
    }
}

// Works without a typed name or a passage: story variables of the whole tree come first under
// "1_", then custom macros under "2_". Narrowing the list is left to the editor, through the
// filter text.
void build_default_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                               std::optional<CompletionTextEdit> range, bool macros) {
    std::size_t position = 0;
    for (const auto& name : registry.variable_tree.completion_names()) {
        // The index moves on for skipped names too, so an item keeps its place in the tree's list
        // with gaps: "$a", "_t", "$b" give 000000 and 000002.
        const std::size_t index = position++;
        if (name.starts_with('_')) continue;
        // Without the sigils, a bare word such as "go" matches "$gold".
        std::string_view filter = name;
        while (filter.starts_with('$')) filter.remove_prefix(1);
        FormatCompletionItem item;
        item.label = name.starts_with('$') ? name : "$" + name;
        item.detail = "Story variable";
        item.sort_text = "1_" + six_digits(index);
        item.filter_text = std::string(filter);
        item.insert_text = item.label;
        // All items share the caller's range and differ only in the new text. With no range the
        // item carries just its insert text.
        if (range) {
            item.text_edit = range;
            item.text_edit->new_text = item.label;
        }
        item.data = nlohmann::json{{"type", "variable"}, {"name", name}, {"is_temp", false}};
        item.kind = completion_kind::Variable;
        out.push_back(std::move(item));
    }
    if (!macros) return;
    for (const auto& [name, entry] : registry.custom_macros.entries()) {
        FormatCompletionItem item;
        // The angle brackets are for display; the filter text, the insert text and the edit hold
        // the bare name.
        item.label = fmt::format("<<{}>>", name);
        item.detail = "Custom macro";
        item.sort_text = fmt::format("2_{}", name);
        item.filter_text = name;
        item.insert_text = name;
        if (range) {
            item.text_edit = range;
            item.text_edit->new_text = name;
        }
        item.data = nlohmann::json{{"type", "macro"}, {"name", name}};
        item.kind = completion_kind::Function;
        out.push_back(std::move(item));
    }
}

// Works in two stages. The first gathers the value's own properties in `children` and those of its
// elements in `element_children`; the second emits the array built-ins, the element properties as
// "[0].name" and then the own properties. A path the tree does not know adds nothing.
void build_variable_dot_completions(std::vector<FormatCompletionItem>& out,
                                    const registries::SugarCubeRegistry& registry, std::string_view path,
                                    std::uint32_t line, std::uint32_t character, std::string_view typed,
                                    std::optional<std::string_view> passage, std::string_view following) {
    const Tree& tree = registry.variable_tree;
    auto node = tree.get_node_by_path_for_passage(path, passage);
    if (!node) return;
    // An index is no name to write after a dot ("$list.0" does not parse):
    // children named by indices are the value's elements, and make it an
    // array.
    using registries::variable_tree::is_element_index;
    // The value's own members, and the properties of its elements, each
    // name once, in chain order.
    std::vector<std::pair<std::string, PropertyKind>> children;
    std::vector<std::pair<std::string, PropertyKind>> element_children;
    // Adds the properties of an element (no index among them) to `list`,
    // each name once.
    auto add_properties = [&](std::vector<std::pair<std::string, PropertyKind>>& list, NodeId element) {
        tree.arena().for_each_child(element, [&](NodeId e) {
            const std::string& property = tree.arena().get(e).name;
            // A linear search keeps the order of first sight, and the first kind found for a name
            // stays. Elements {name, hp} and {hp, mp} give name, hp, mp, with the kind of hp taken
            // from the first.
            const bool seen =
                std::any_of(list.begin(), list.end(), [&](const auto& known) { return known.first == property; });
            if (!is_element_index(property) && !seen) list.emplace_back(property, tree.infer_kind_from_children(e));
        });
    };
    // Set by any child named by an index, even one without properties, so that such a value still
    // gets the array built-ins.
    bool indexed = false;
    tree.arena().for_each_child(node->handle, [&](NodeId c) {
        const std::string& name = tree.arena().get(c).name;
        if (!is_element_index(name)) {
            children.emplace_back(name, tree.infer_kind_from_children(c));
            return;
        }
        indexed = true;
        add_properties(element_children, c);
    });
    // An element takes the properties the story gives any element of its
    // array: those of the element named first, then the others'. The
    // element named may be no more than the one being typed ("$inv[1].q").
    const std::size_t last_dot = path.rfind('.');
    const NodeId array_node = tree.arena().get(node->handle).parent;
    // An element's path has its index after the last dot, as in "$inv.1". The npos test must come
    // first: npos + 1 wraps to 0, and the whole path would be tested as an index.
    if (last_dot != std::string_view::npos && is_element_index(path.substr(last_dot + 1)) &&
        array_node != registries::variable_tree::NO_NODE) {
        // The node itself is skipped because its properties were taken above. With "$inv.1"
        // holding q and "$inv.0" holding name and count, the list for "$inv.1" is q, name, count.
        tree.arena().for_each_child(array_node, [&](NodeId element) {
            if (element != node->handle && is_element_index(tree.arena().get(element).name)) {
                add_properties(children, element);
            }
        });
    }
    // The second test catches an array of which the story writes no single element, known only by
    // its kind.
    const bool array = indexed || tree.kind_at_path_for_passage(path, passage) == PropertyKind::Array;
    const std::string parent(path);
    // `plain` is the wording for values that are no container, such as "Property of $player"; an
    // object or array replaces it with its own.
    auto container_detail = [&](PropertyKind kind, std::string_view plain) {
        if (kind == PropertyKind::Object) return fmt::format("Object property of {}", parent);
        if (kind == PropertyKind::Array) return fmt::format("Array property of {}", parent);
        return fmt::format("{} of {}", plain, parent);
    };
    // Only the names that begin with the whole name typed, as for
    // variables; the insert text is what eglot matches from its own word.
    auto offered = [&](std::string_view name) { return name.starts_with(typed); };

    if (array) {
        for (std::size_t j = 0; j < kArrayBuiltins.size(); ++j) {
            const auto& builtin = kArrayBuiltins[j];
            // Only the dot goes, so the label and the inserted text keep the parentheses: "pu"
            // offers "push()".
            const std::string name(builtin.entry.substr(1));
            if (!offered(name)) continue;
            FormatCompletionItem item;
            item.label = name;
            item.detail = fmt::format("{} of {}", builtin.detail, parent);
            item.sort_text = fmt::format("0_{}_{}", six_digits(j), builtin.entry);
            item.filter_text = name;
            item.insert_text = editor_word_text(name, typed);
            item.text_edit = typed_text_edit(name, typed, line, character, following);
            item.data = nlohmann::json{{"type", "variable_property"},
                                       {"parent_path", parent},
                                       {"property", name},
                                       {"is_method", builtin.is_method}};
            item.kind = builtin.is_method ? completion_kind::Method : completion_kind::Property;
            out.push_back(std::move(item));
        }
        // The array's own "length", "push" and the rest are its built-ins
        // above, never an element's property.
        std::erase_if(children, [](const auto& c) {
            return std::any_of(kArrayBuiltins.begin(), kArrayBuiltins.end(), [&](const ArrayBuiltin& builtin) {
                const std::string_view name = builtin.entry.substr(1);
                // The parentheses are cut before comparing, so the child "push" is matched by the
                // entry ".push()". `children` may by now hold names from sibling elements, and
                // these are dropped as well.
                return c.first == (name.ends_with("()") ? name.substr(0, name.size() - 2) : name);
            });
        });
        for (std::size_t i = 0; i < element_children.size(); ++i) {
            const auto& [name, kind] = element_children[i];
            if (!offered(name)) continue;
            FormatCompletionItem item;
            item.label = fmt::format("[0].{}", name);
            if (is_container(kind)) item.commit_characters = {"."};
            item.detail = container_detail(kind, "Element property");
            item.sort_text = fmt::format("1_{}_{}", six_digits(i), name);
            // The text being replaced starts at the dot, so the filter text does too: ".na" is
            // matched against ".[0].name".
            item.filter_text = "." + item.label;
            item.insert_text = item.label;
            // An element's property is reached by its index, not after the
            // dot: the item writes over the dot ("$inv[0].name").
            item.text_edit = typed_text_edit(item.label, "." + std::string(typed), line, character, following);
            item.data = nlohmann::json{
                {"type", "variable_property"}, {"parent_path", parent}, {"property", name}, {"is_method", false}};
            item.kind = completion_kind::Property;
            out.push_back(std::move(item));
        }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& [name, kind] = children[i];
        if (!offered(name)) continue;
        FormatCompletionItem item;
        item.label = name;
        if (is_container(kind)) item.commit_characters = {"."};
        item.detail = container_detail(kind, "Property");
        // Shares the "0_" group with the built-ins, so an array's two lists interleave by index:
        // "0_000000_.length", "0_000000_hp", "0_000001_.push()". Element properties follow under
        // "1_".
        item.sort_text = fmt::format("0_{}_{}", six_digits(i), name);
        item.filter_text = name;
        item.insert_text = editor_word_text(name, typed);
        item.text_edit = typed_text_edit(name, typed, line, character, following);
        item.data = nlohmann::json{{"type", "variable_property"},
                                   {"parent_path", parent},
                                   {"property", name},
                                   {"inferred_kind", types::to_string(kind)},
                                   {"is_method", false}};
        item.kind = is_container(kind) ? completion_kind::Module : completion_kind::Field;
        out.push_back(std::move(item));
    }
}

// Runs in two steps, first for the variable at the cursor, then for a property name typed after a
// dot. Both need a variable recorded at the cursor; without one, or without the document, the
// items stay as they are. `offset` counts bytes in `text`.
void leave_out_names_typed_only_here(std::vector<FormatCompletionItem>& items,
                                     const registries::SugarCubeRegistry& registry,
                                     const tolm_core::workspace::Workspace& workspace, std::string_view uri,
                                     std::string_view text, std::size_t offset) {
    const auto* doc = workspace.get_document(uri);
    if (!doc) return;
    // The variable written at the cursor (the cursor at its end included).
    const tolm_core::passage::Passage* here = nullptr;
    const tolm_core::passage::VarOp* typed = nullptr;
    for (const auto& passage : doc->passages) {
        for (const auto& op : passage.var_ops) {
            // Spans are relative to the passage's base and both ends count: with base 100 and span
            // 5 to 9, offsets 105 to 109 match. Where two variables touch at the offset, the later
            // one in the list is taken.
            if (passage.base_offset + op.span.start <= offset && offset <= passage.base_offset + op.span.end) {
                here = &passage;
                typed = &op;
            }
        }
        if (typed) break;
    }
    if (!typed) return;
    const Tree& tree = registry.variable_tree;
    const std::string_view name = typed->name;
    // Whether its passage names it nowhere else, and no other passage or
    // file does.
    const bool typed_only_here = [&] {
        for (const auto& op : here->var_ops) {
            // Compared by address, since another use of the same variable has an equal name and is
            // just what is looked for.
            if (&op != typed && std::string_view(op.name) == name) return false;
        }
        const auto node = tree.get_node_by_path_for_passage(name, std::string_view(here->name));
        if (node) {
            for (const auto& access : node->node->meta.accesses) {
                // One access from another file or passage proves the name real. A name without a
                // node in the tree counts as typed only here.
                if (tree.text(access.file) != uri || tree.text(access.passage) != here->name) return false;
            }
        }
        return true;
    }();
    if (typed_only_here) {
        // Items without data and items of another type stay, so a macro that shares the name is
        // not removed.
        std::erase_if(items, [&](const FormatCompletionItem& item) {
            return item.data && item.data->value("type", "") == "variable" && item.data->value("name", "") == name;
        });
    }
    // So is a property name typed after a dot ("na" of "$player.na") that
    // no other place reads or writes.
    const std::size_t at = std::min(offset, text.size());
    const std::size_t word = property_name_start(text.substr(0, at));
    if (word == 0 || text[word - 1] != '.') return;
    // Takes the whole name around the cursor: with the cursor after "na" in "$player.name" the
    // property is "name", not "na".
    const std::string property(text.substr(word, at - word + identifier_length(text.substr(at))));
    if (property.empty()) return;
    std::erase_if(items, [&](const FormatCompletionItem& item) {
        if (!item.data || item.data->value("type", "") != "variable_property" ||
            item.data->value("property", "") != property) {
            return false;
        }
        const auto node = tree.get_node_by_path_for_passage(item.data->value("parent_path", "") + "." + property,
                                                            std::string_view(here->name));
        // A property that has properties of its own is kept, however few its uses.
        if (!node || node->node->first_child != registries::variable_tree::NO_NODE) return false;
        std::size_t uses = 0;
        for (const auto& access : node->node->meta.accesses) {
            // Inherited accesses neither count as a use nor prove the name real.
            if (access.inherited) continue;
            if (tree.text(access.file) != uri || tree.text(access.passage) != here->name) return false;
            ++uses;
        }
        // The one use allowed is the name being typed; a second one in the same passage keeps the
        // item.
        return uses <= 1;
    });
}

}  // namespace tolm_formats::sugarcube
