/*
 * Turns the variable tree into plain records for its users: state variables with their reads and
 * writes, the references of one passage, summaries of its temporary variables, and property
 * shapes. Two subtree walkers do the collecting, one for locations and one for references with
 * full path names, and the public functions run them over the children of the persistent root or
 * over a passage's temporary variables. Accesses hold offsets relative to a passage body, so both
 * walkers pass them through convert_access with the caller's position map. The tree is only read,
 * and the results own their strings.
 */
#include "formats/sugarcube/registries/var_extract.hpp"

#include <algorithm>
#include <utility>

#include "formats/sugarcube/registries/position_conversion.hpp"

namespace tolm_formats::sugarcube::registries::var_extract {

using namespace variable_tree;

std::map<std::string, types::StateVariable> build_state_variable_registry_impl(const VariableTree& tree,
                                                                               const PassagePositionMap& positions) {
    std::map<std::string, types::StateVariable> out;
    const VarArena& arena = tree.arena();
    arena.for_each_child(tree.root(), [&](NodeId v) {
        const VarArenaNode& node = arena.get(v);
        const std::string& name = node.name;
        // The sigil decides the two names in the record: "_i" is shown as "_i" and named "i",
        // while a bare "gold" is shown as "$gold" and named "gold". The map key stays the node's
        // own name in either case.
        const bool has_sigil = !name.empty() && (name.front() == '_' || name.front() == '$');
        types::StateVariable record;
        record.display_name = has_sigil ? name : "$" + name;
        record.name = has_sigil ? name.substr(1) : name;
        collect_locations_from_arena_node(tree, v, positions, record.writes, record.reads);
        // Only direct children count as properties; deeper segments appear through the locations,
        // which cover the whole subtree.
        arena.for_each_child(v, [&](NodeId c) { record.properties.insert(arena.get(c).name); });
        record.initialized_at_start = node.seeded;
        // If two nodes share a name, the later one in chain order replaces the whole record; the
        // two are not merged.
        out.insert_or_assign(name, std::move(record));
    });
    return out;
}

// The map's keys are views of the node names, valid here because the tree does not change during
// the call. The result comes out sorted by name. A name seeded on its first node but not on its
// last is left out.
std::vector<std::string> seeded_variable_names(const VariableTree& tree) {
    // Keyed as the registry is: the last node of a name decides.
    std::map<std::string_view, bool> seeded;
    const VarArena& arena = tree.arena();
    arena.for_each_child(tree.root(), [&](NodeId v) {
        const VarArenaNode& node = arena.get(v);
        seeded.insert_or_assign(node.name, node.seeded);
    });
    std::vector<std::string> out;
    for (const auto& [name, is_seeded] : seeded) {
        if (is_seeded) out.emplace_back(name);
    }
    return out;
}

void collect_locations_from_arena_node(const VariableTree& tree, NodeId h, const PassagePositionMap& positions,
                                       std::vector<types::VarLocation>& writes,
                                       std::vector<types::VarLocation>& reads) {
    const VarArena& arena = tree.arena();
    // A handle outside the arena yields nothing instead of the exception arena.get would throw.
    if (!arena.contains(h)) return;
    // Pre-order over the subtree without recursion.
    std::vector<NodeId> stack{h};
    std::vector<NodeId> kids;
    while (!stack.empty()) {
        const NodeId cur = stack.back();
        stack.pop_back();
        const VarArenaNode& node = arena.get(cur);
        for (const VarAccess& a : node.meta.accesses) {
            types::VarLocation loc;
            const bool write = is_write_kind(a.kind);
            // Copies placed on an ancestor are reported along with the direct accesses of its
            // descendants, so one occurrence can appear more than once; the inherited kinds let a
            // consumer tell them apart.
            loc.kind = a.inherited ? (write ? types::VarLocationKind::InheritedWrite
                                            : types::VarLocationKind::InheritedRead)
                                   : (write ? types::VarLocationKind::DirectWrite : types::VarLocationKind::DirectRead);
            // Fixed values, not positions: the place of the access is carried by `span` alone.
            loc.line = 0;
            loc.column = 1;
            loc.depth = 0;
            loc.passage_name = tree.text(a.passage);
            loc.file_uri = tree.text(a.file);
            // Without a converted span the access's own span is used, which is still relative to
            // the passage body.
            loc.span = convert_access(tree, positions, a).span.value_or(a.span);
            (write ? writes : reads).push_back(std::move(loc));
        }
        kids.clear();
        for (NodeId c = node.first_child; c != NO_NODE; c = arena.get(c).next_sibling) {
            // A node whose parent link is cleared, as free_subtree leaves it, is passed over
            // together with its subtree.
            if (arena.get(c).parent != NO_NODE) kids.push_back(c);
        }
        // Reverse order puts the first child on top of the stack, so locations come out in chain
        // order, a node before its descendants.
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
}

std::vector<types::PassageVarRef> extract_passage_variable_refs_impl(const VariableTree& tree,
                                                                     std::string_view passage,
                                                                     const PassagePositionMap& positions) {
    std::vector<types::PassageVarRef> list;
    const VarArena& arena = tree.arena();
    arena.for_each_child(tree.root(), [&](NodeId v) {
        collect_refs_from_arena_node(tree, v, arena.get(v).name, passage, positions, list);
    });
    return list;
}

void collect_refs_from_arena_node(const VariableTree& tree, NodeId h, std::string_view text,
                                  std::string_view passage, const PassagePositionMap& positions,
                                  std::vector<types::PassageVarRef>& list) {
    const VarArena& arena = tree.arena();
    if (!arena.contains(h)) return;
    // Each stack entry carries its full path, because a node knows only its own segment: from
    // "$player" the walk reaches "$player.stats" and then "$player.stats.hp".
    std::vector<std::pair<NodeId, std::string>> stack{{h, std::string(text)}};
    std::vector<NodeId> kids;
    while (!stack.empty()) {
        // Moved out before the pop, since the string would otherwise be destroyed with its stack
        // entry while the loop still needs it.
        auto [cur, cur_text] = std::move(stack.back());
        stack.pop_back();
        const VarArenaNode& node = arena.get(cur);
        for (const VarAccess& a : node.meta.accesses) {
            // Filters single accesses, not nodes: children are visited even if their parent has no
            // access in this passage. Inherited copies pass as well and are listed under the
            // ancestor's path.
            if (tree.text(a.passage) != passage) continue;
            const ConvertedPosition pos = convert_access(tree, positions, a);
            types::PassageVarRef ref;
            ref.variable_name = cur_text;
            ref.is_write = is_write_kind(a.kind);
            ref.line = pos.line;
            ref.file_uri = tree.text(a.file);
            ref.passage_name = tree.text(a.passage);
            // With no converted span the span fields keep their defaults, yet the reference is
            // still listed with its line.
            if (pos.span) {
                ref.span_start = pos.span->start;
                ref.span_end = pos.span->end;
            }
            list.push_back(std::move(ref));
        }
        kids.clear();
        for (NodeId c = node.first_child; c != NO_NODE; c = arena.get(c).next_sibling) {
            if (arena.get(c).parent != NO_NODE) kids.push_back(c);
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            stack.emplace_back(*it, cur_text + "." + arena.get(*it).name);
        }
    }
}

std::vector<types::PassageTempVarSummary> extract_passage_temp_variables_impl(const VariableTree& tree,
                                                                              std::string_view passage,
                                                                              const PassagePositionMap& positions) {
    std::vector<types::PassageTempVarSummary> out;
    for (const auto& [name, handle] : tree.iter_temp_for_passage(passage)) {
        std::vector<types::PassageVarRef> refs;
        collect_refs_from_arena_node(tree, handle, name, passage, positions, refs);
        // A variable whose subtree has no access in the passage gets no summary.
        if (refs.empty()) continue;
        types::PassageTempVarSummary summary;
        summary.name = name;
        // The conditional yields the counter itself, so the increment lands in the summary. The
        // counts cover the whole subtree: a write to "_a.x" counts as a write of "_a".
        for (const auto& r : refs) (r.is_write ? summary.write_count : summary.read_count)++;
        std::stable_sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) {
            if (a.line != b.line) return a.line < b.line;
            return a.variable_name < b.variable_name;
        });
        summary.references = std::move(refs);
        out.push_back(std::move(summary));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

// Judges each variable by the names of its direct children. None gives Unknown, an array marker
// among them gives Array, and other names give Object; so one marker outweighs any number of plain
// properties.
std::map<std::string, types::PropertyMapEntry> build_shape_aware_property_map_impl(const VariableTree& tree) {
    std::map<std::string, types::PropertyMapEntry> out;
    const VarArena& arena = tree.arena();
    arena.for_each_child(tree.root(), [&](NodeId v) {
        std::vector<std::string> names = tree.child_names(v);
        types::PropertyMapEntry entry;
        if (names.empty()) {
            entry.kind = types::PropertyKind::Unknown;
        } else if (std::any_of(names.begin(), names.end(),
                               [](const std::string& n) { return variable_tree::is_array_marker(n); })) {
            // For an array the names, marker included, move into the element shape, and the
            // entry's own `properties` stays empty. Readers must look in `element_shape`.
            types::PropertyMapEntry element;
            element.properties = std::move(names);
            element.kind = types::PropertyKind::Object;
            entry.element_shape = std::move(element);
            entry.kind = types::PropertyKind::Array;
        } else {
            entry.properties = std::move(names);
            entry.kind = types::PropertyKind::Object;
        }
        // emplace keeps the first node of a name, whereas the state variable registry above keeps
        // the last.
        out.emplace(arena.get(v).name, std::move(entry));
    });
    return out;
}

}  // namespace tolm_formats::sugarcube::registries::var_extract
