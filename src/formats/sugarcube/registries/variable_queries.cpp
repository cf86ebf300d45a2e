// Read-only questions answered from the variable tree: look-ups by path and
// passage, kind inference, name sets and the path under a cursor.
#include <algorithm>

#include "formats/sugarcube/registries/variable_tree.hpp"

namespace tolm_formats::sugarcube::registries::variable_tree {

// The direct children's names decide alone: no child gives Scalar, one name accepted by
// tells_array is enough for Array even among ordinary property names, and anything else gives
// Object.
PropertyKind VariableTree::infer_kind_from_children(NodeId h) const {
    const VarArenaNode& n = arena_.get(h);
    if (n.first_child == NO_NODE) return PropertyKind::Scalar;
    for (NodeId c = n.first_child; c != NO_NODE; c = arena_.get(c).next_sibling) {
        if (tells_array(arena_.get(c).name)) return PropertyKind::Array;
    }
    return PropertyKind::Object;
}

// Same scan as infer_kind_from_children, but a node without children gives Unknown instead of
// Scalar, so the two are not interchangeable for leaves.
PropertyKind VariableTree::infer_kind_from_arena_node(NodeId h) const {
    const VarArenaNode& n = arena_.get(h);
    if (n.first_child == NO_NODE) return PropertyKind::Unknown;
    for (NodeId c = n.first_child; c != NO_NODE; c = arena_.get(c).next_sibling) {
        if (tells_array(arena_.get(c).name)) return PropertyKind::Array;
    }
    return PropertyKind::Object;
}

// Persistent variables win over temporary ones of the same name. A temporary name that occurs in
// several passages resolves to the first match in the order of temp_roots_, so use a look-up that
// takes the passage when it matters.
std::optional<NodeRef> VariableTree::get_variable(std::string_view name) const {
    if (auto h = arena_.find_child_by_name(root_, name)) return NodeRef{*h, &arena_.get(*h)};
    for (const auto& [passage, temp] : temp_roots_) {
        if (auto h = arena_.find_child_by_name(temp, name)) return NodeRef{*h, &arena_.get(*h)};
    }
    return std::nullopt;
}

// Only direct children count: for a.b.c the answer for a is b. An unknown name and a variable
// without properties both give an empty set.
std::set<std::string> VariableTree::known_properties(std::string_view name) const {
    std::set<std::string> out;
    if (auto v = get_variable(name)) {
        arena_.for_each_child(v->handle, [&](NodeId c) { out.insert(arena_.get(c).name); });
    }
    return out;
}

std::optional<NodeRef> VariableTree::get_node_by_path(std::string_view path) const {
    // Temporary paths are indexed under a key that includes the passage, which this look-up does
    // not have, so a leading underscore is refused before the index is searched.
    if (!path.empty() && path.front() == '_') return std::nullopt;
    auto it = path_index_.find(path);
    if (it == path_index_.end()) return std::nullopt;
    return NodeRef{it->second, &arena_.get(it->second)};
}

// Splits off the variable name because a temporary one needs the passage put before it, then
// appends the rest with its dot. For _i.x in passage Shop, head is _i, rest is .x and the key is
// temp_key(Shop, _i) followed by .x, just as record_var builds it.
std::optional<NodeRef> VariableTree::get_node_by_path_for_passage(std::string_view path,
                                                                  std::optional<std::string_view> passage) const {
    const std::size_t dot = path.find('.');
    const std::string_view head = path.substr(0, dot);
    const std::string_view rest = dot == std::string_view::npos ? std::string_view{} : path.substr(dot);
    std::string key;
    if (!head.empty() && head.front() == '_') {
        key = temp_key(passage.value_or(std::string_view{}), head);
    } else {
        key = std::string(head);
    }
    key.append(rest);
    auto it = path_index_.find(key);
    if (it == path_index_.end()) return std::nullopt;
    return NodeRef{it->second, &arena_.get(it->second)};
}

std::optional<PropertyKind> VariableTree::kind_at_path(std::string_view path) const {
    auto found = get_node_by_path(path);
    if (!found) return std::nullopt;
    return infer_kind_from_children(found->handle);
}

std::optional<PropertyKind> VariableTree::kind_at_path_for_passage(std::string_view path,
                                                                   std::optional<std::string_view> passage) const {
    auto found = get_node_by_path_for_passage(path, passage);
    if (!found) return std::nullopt;
    return infer_kind_from_children(found->handle);
}

std::vector<std::pair<std::string, NodeId>> VariableTree::iter_temp_for_passage(std::string_view passage) const {
    std::vector<std::pair<std::string, NodeId>> out;
    auto it = temp_roots_.find(passage);
    if (it == temp_roots_.end()) return out;
    arena_.for_each_child(it->second, [&](NodeId c) { out.emplace_back(arena_.get(c).name, c); });
    return out;
}

std::set<std::string> VariableTree::completion_names() const {
    std::set<std::string> names;
    arena_.for_each_child(root_, [&](NodeId c) { names.insert(arena_.get(c).name); });
    for (const auto& [passage, temp] : temp_roots_) {
        arena_.for_each_child(temp, [&](NodeId c) { names.insert(arena_.get(c).name); });
    }
    return names;
}

// Unlike completion_names, this leaves out the temporaries of other passages; with no passage the
// result holds persistent names alone.
std::set<std::string> VariableTree::completion_names_for_passage(std::optional<std::string_view> passage) const {
    std::set<std::string> names;
    arena_.for_each_child(root_, [&](NodeId c) { names.insert(arena_.get(c).name); });
    if (passage) {
        if (auto it = temp_roots_.find(*passage); it != temp_roots_.end()) {
            arena_.for_each_child(it->second, [&](NodeId c) { names.insert(arena_.get(c).name); });
        }
    }
    return names;
}

std::map<std::string, std::set<std::string>> VariableTree::property_map() const {
    std::map<std::string, std::set<std::string>> out;
    arena_.for_each_child(root_, [&](NodeId v) {
        std::set<std::string> props;
        arena_.for_each_child(v, [&](NodeId c) { props.insert(arena_.get(c).name); });
        if (!props.empty()) out.emplace(arena_.get(v).name, std::move(props));
    });
    return out;
}

// Of all segments that touch the cursor, the one ending furthest right decides the path. The
// comparison is strict, so with equal ends the node that comes first in the sorted set wins.
std::optional<std::string> VariableTree::path_at_offset(std::string_view file, std::string_view passage,
                                                        std::uint64_t offset) const {
    const auto fid = texts_.find(file);
    const auto pid = texts_.find(passage);
    if (!fid || !pid || *pid >= passage_nodes_.size()) return std::nullopt;
    // Only the nodes that the passage touched can hold its accesses.
    const std::vector<NodeId> slots = passage_nodes_[*pid].sorted();

    std::optional<std::string> best;
    std::uint64_t best_end = 0;
    for (NodeId slot : slots) {
        // Node sets keep the handles of nodes that pruning has since released, so liveness is
        // tested before the accesses are read.
        if (!is_live(slot)) continue;
        for (const VarAccess& a : arena_.get(slot).meta.accesses) {
            if (a.file != *fid || a.passage != *pid || a.segment_spans.empty()) continue;
            const std::vector<Span> segs = a.segment_spans.to_vector();
            for (std::size_t j = 0; j < segs.size(); ++j) {
                // Both ends are inclusive, so a cursor right behind the last character still hits.
                // With spans 10 to 12 and 13 to 14, offset 12 picks segment 0 and offset 13 picks
                // segment 1.
                if (segs[j].start <= offset && offset <= segs[j].end) {
                    // Inherited copies carry the full segment list, so j can point deeper than the
                    // node that holds the access; build_path_for_segment therefore counts from the
                    // variable and not from the slot.
                    auto candidate = build_path_for_segment(slot, j, segs);
                    if (candidate && segs[j].end > best_end) {
                        best = std::move(candidate);
                        best_end = segs[j].end;
                    }
                }
            }
            const std::uint64_t last_end = segs.back().end;
            // A cursor up to five positions past the last segment still yields the full path: with
            // an end of 14, offsets 15 to 19 match.
            if (last_end < offset && offset <= last_end + 5) {
                auto candidate = build_path_for_segment(slot, segs.size() - 1, segs);
                if (candidate && last_end > best_end) {
                    best = std::move(candidate);
                    best_end = last_end;
                }
            }
        }
    }
    return best;
}

// Climbs from h to the variable directly under the scope root, then walks down again, picking at
// depth k a child with a reference or definition inside segment k. This relies on record_var
// placing references at the segment spans, one per node of the chain.
std::optional<std::string> VariableTree::build_path_for_segment(NodeId h, std::size_t segment,
                                                                std::span<const Span> segs) const {
    if (!arena_.contains(h)) return std::nullopt;
    NodeId top = h;
    while (true) {
        const NodeId parent = arena_.get(top).parent;
        if (parent == NO_NODE || is_scope_root(parent)) break;
        if (!arena_.contains(parent)) return std::nullopt;
        top = parent;
    }
    const std::string& base = arena_.get(top).name;
    if (segment == 0) return base;
    if (segment >= segs.size()) return build_path_for_segment_fallback(h, segment, base);

    std::string path = base;
    NodeId current = top;
    for (std::size_t k = 1; k <= segment; ++k) {
        const Span want = segs[k];
        const auto inside = [&](const SourceLocation& l) { return l.span.start >= want.start && l.span.end <= want.end; };
        NodeId next = NO_NODE;
        for (NodeId c = arena_.get(current).first_child; c != NO_NODE && next == NO_NODE;
             c = arena_.get(c).next_sibling) {
            const NavIndex& nav = arena_.get(c).meta.nav;
            if (std::any_of(nav.references.begin(), nav.references.end(), inside) ||
                std::any_of(nav.definitions.begin(), nav.definitions.end(), inside)) {
                next = c;
            }
        }
        if (next == NO_NODE) return build_path_for_segment_fallback(h, segment, base);
        path.push_back('.');
        path.append(arena_.get(next).name);
        current = next;
    }
    // A temporary variable's paths are indexed under its passage's key.
    const NodeId scope = arena_.get(top).parent;
    if (scope != NO_NODE && scope != root_) {
        const std::string& root_name = arena_.get(scope).name;  // "<temp:{}>"
        // The passage name is cut out of the root's name by position: the prefix takes 6
        // characters and the closing bracket one, so for passage Shop the name has 11 characters
        // and substr(6, 4) is taken.
        const std::string_view passage =
            root_name.size() >= 7 ? std::string_view(root_name).substr(6, root_name.size() - 7) : std::string_view{};
        if (path_index_.count(temp_key(passage, path))) return path;
    } else if (path_index_.count(path)) {
        return path;
    }
    return build_path_for_segment_fallback(h, segment, base);
}

// Joins names upwards from h without looking at spans. For h at c in a.b.c, segment 2 collects c,
// b, a and gives a.b.c; segment 1 collects c and b, and b.c is refused unless it is indexed or
// begins with the base name.
std::optional<std::string> VariableTree::build_path_for_segment_fallback(NodeId h, std::size_t segment,
                                                                         std::string_view base) const {
    if (!arena_.contains(h)) return std::nullopt;
    std::vector<const std::string*> names;
    NodeId cur = h;
    while (names.size() < segment + 1) {
        names.push_back(&arena_.get(cur).name);
        const NodeId parent = arena_.get(cur).parent;
        if (parent == NO_NODE || is_scope_root(parent)) break;
        if (!arena_.contains(parent)) return std::nullopt;
        cur = parent;
    }
    std::string joined;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) joined.push_back('.');
        joined.append(**it);
    }
    if (path_index_.count(joined)) return joined;
    if (joined.compare(0, base.size(), base) == 0 && joined.size() >= base.size()) return joined;
    return std::nullopt;
}

}  // namespace tolm_formats::sugarcube::registries::variable_tree
