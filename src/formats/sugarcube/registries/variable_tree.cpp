/*
 * Builds and edits a tree of variables and their property paths. record_var finds or creates the
 * scope, the variable and its path nodes, puts the direct access on the leaf and inherited copies
 * on the nodes above, then indexes the paths. Side tables note which nodes a file or passage
 * touched, so a removal visits just those, filters their records and hands the changed nodes and
 * their ancestors to prune_candidates. Path index, node sets, duplicate keys and per-file counts
 * all mirror the nodes, so a change to one has to keep the others in step.
 */
#include "formats/sugarcube/registries/variable_tree.hpp"

#include <algorithm>

namespace tolm_formats::sugarcube::registries::variable_tree {

namespace {

// Ids serve as vector indexes, so the vector grows to id + 1 before use: id 7 on an empty vector
// makes eight slots. The returned reference is good until the next growth.
template <typename Set>
Set& slot_for(std::vector<Set>& sets, TextId id) {
    if (sets.size() <= id) sets.resize(static_cast<std::size_t>(id) + 1);
    return sets[id];
}

}  // namespace

VariableTree::VariableTree() {
    VarArenaNode root = VarArenaNode::make("<persistent>", false);
    root.is_scope_root = true;
    root_ = arena_.alloc(std::move(root));
}

// The leading zero byte keeps temporary keys apart from persistent names, and the passage keeps
// variables of the same name in two passages apart.
std::string VariableTree::temp_key(std::string_view passage, std::string_view name) {
    std::string key(1, '\0');
    key.append(passage);
    key.push_back(':');
    key.append(name);
    return key;
}

bool VariableTree::is_scope_root(NodeId h) const {
    return arena_.contains(h) && arena_.get(h).is_scope_root;
}

// A node counts as live while it hangs under a parent; scope roots have none and are recognised by
// their flag. Node sets keep handles after pruning, so their users test this first.
bool VariableTree::is_live(NodeId h) const {
    if (!arena_.contains(h)) return false;
    const VarArenaNode& n = arena_.get(h);
    return n.is_scope_root || n.parent != NO_NODE;
}

// Keeps the node sets, the per-file count and, once built, the duplicate keys in step with the
// access list. The push comes last because it moves the access.
void VariableTree::add_access(NodeId h, VarAccess access) {
    VarArenaNode& n = arena_.get_mut(h);
    if (n.keys_built) n.access_keys.increment(AccessKey::of(access.passage, access.kind, access.span));
    slot_for(file_nodes_, access.file).insert(h);
    slot_for(passage_nodes_, access.passage).insert(h);
    ++slot_for(file_access_counts_, access.file);
    n.meta.accesses.push_back(std::move(access));
}

void VariableTree::add_reference(NodeId h, SourceLocation location) {
    VarArenaNode& n = arena_.get_mut(h);
    if (n.keys_built) n.reference_keys.increment(LocationKey::of(location.passage, location.span));
    slot_for(file_nodes_, location.file).insert(h);
    slot_for(passage_nodes_, location.passage).insert(h);
    n.meta.nav.references.push_back(location);
}

// Keys are built on first need, when record_var meets the node as an ancestor, so nodes that stay
// leaves do without them. They are counted, since a node can hold two equal accesses and dropping
// one must not hide the other.
void VariableTree::ensure_keys(NodeId h) {
    VarArenaNode& n = arena_.get_mut(h);
    if (n.keys_built) return;
    n.keys_built = true;
    for (const VarAccess& a : n.meta.accesses) n.access_keys.increment(AccessKey::of(a.passage, a.kind, a.span));
    for (const SourceLocation& l : n.meta.nav.references) {
        n.reference_keys.increment(LocationKey::of(l.passage, l.span));
    }
}

void VariableTree::add_definition(NodeId h, SourceLocation location) {
    arena_.get_mut(h).meta.nav.definitions.push_back(location);
}

// The first node to claim a key keeps it. The key is stored on the node so that unindex can find
// the entry without rebuilding the path.
void VariableTree::index_path(std::string key, NodeId h) {
    auto [it, inserted] = path_index_.try_emplace(std::move(key), h);
    if (!inserted) return;
    VarArenaNode& n = arena_.get_mut(h);
    n.indexed = true;
    n.key = it->first;
}

void VariableTree::unindex(NodeId h) {
    VarArenaNode& n = arena_.get_mut(h);
    if (!n.indexed) return;
    auto it = path_index_.find(n.key);
    if (it != path_index_.end() && it->second == h) path_index_.erase(it);
    n.indexed = false;
}

void VariableTree::record_var(std::string_view name, bool is_temporary, VarAccessKind kind, std::string_view passage,
                              std::string_view file, std::uint64_t s, std::uint64_t e, std::string_view path,
                              std::string_view body, std::span<const Span> segment_spans,
                              std::optional<Span> value_span, std::span<const Span> value_spans,
                              bool sets_before_play) {
    record_var(name, is_temporary, kind, passage, file, s, e, path, LineIndex(body), segment_spans, value_span,
               value_spans, sets_before_play);
}

// S[0] is the span of the variable and S[i] that of the i-th path segment; Q[i] is the value span
// for the node at depth i, with W and then the whole access as fallbacks. For name a and path b.c,
// the direct access goes to c, while b and a get inherited copies.
void VariableTree::record_var(std::string_view name, bool is_temporary, VarAccessKind kind, std::string_view passage,
                              std::string_view file, std::uint64_t s, std::uint64_t e, std::string_view path,
                              const LineIndex& body_lines, std::span<const Span> S, std::optional<Span> W,
                              std::span<const Span> Q, bool sets_before_play) {
    // Cut pathological paths at a segment boundary (see kMaxPathSegments).
    {
        // Stops at the first piece that breaks a limit and cuts before its dot. With a limit of 2
        // segments, a.b.c stops at the piece starting at 4 and keeps substr(0, 3), a.b, with
        // pieces back at 2. If the first piece is already too long, the path becomes empty and the
        // access counts for the variable itself.
        std::size_t pos = 0, pieces = 0;
        while (pos <= path.size()) {
            const std::size_t dot = path.find('.', pos);
            const std::size_t end = dot == std::string_view::npos ? path.size() : dot;
            if (++pieces > kMaxPathSegments || end > kMaxPathBytes) {
                path = path.substr(0, pos == 0 ? 0 : pos - 1);
                --pieces;
                break;
            }
            if (dot == std::string_view::npos) break;
            pos = dot + 1;
        }
        // S keeps one span for the variable plus one per remaining piece, so that S.back() below
        // still belongs to the leaf.
        if (!path.empty() && S.size() > pieces + 1) S = S.first(pieces + 1);
        if (path.empty() && S.size() > 1) S = S.first(1);
    }
    const std::uint32_t line = body_lines.line_of(s);
    const TextId pid = texts_.intern(passage);
    const TextId fid = texts_.intern(file);

    // Scope root.
    NodeId scope = root_;
    if (is_temporary) {
        auto it = temp_roots_.find(passage);
        if (it != temp_roots_.end()) {
            scope = it->second;
        } else {
            // build_path_for_segment cuts the passage out of this name by position, so the format
            // must change in both places.
            VarArenaNode temp = VarArenaNode::make("<temp:" + std::string(passage) + ">", true);
            temp.is_scope_root = true;
            scope = arena_.alloc(std::move(temp));
            temp_roots_.emplace(std::string(passage), scope);
        }
    }

    // Variable node.
    NodeId var_node;
    if (auto found = arena_.find_child_by_name(scope, name)) {
        var_node = *found;
    } else {
        var_node = arena_.insert_child(scope, VarArenaNode::make(name, is_temporary));
    }

    VarAccess access;
    access.passage = pid;
    access.file = fid;
    access.segment_spans.assign(S);
    access.span = Span{s, e};
    access.line = line;
    access.inherited = false;
    access.kind = kind;
    access.sets_before_play = sets_before_play;

    if (path.empty()) {
        const Span nav = S.empty() ? Span{s, e} : S.front();
        add_access(var_node, std::move(access));
        add_reference(var_node, SourceLocation{pid, fid, nav});
        if (is_write_kind(kind)) add_definition(var_node, SourceLocation{pid, fid, nav});
    } else {
        // chain[0] is the variable node, chain[i] the path node at depth i.
        std::vector<NodeId> chain{var_node};
        const NodeId leaf = arena_.ensure_path_chain(var_node, path, is_temporary, chain);
        const Span nav = S.empty() ? Span{s, e} : S.back();
        VarAccess direct = access;
        add_access(leaf, std::move(direct));
        add_reference(leaf, SourceLocation{pid, fid, nav});
        if (is_write_kind(kind)) add_definition(leaf, SourceLocation{pid, fid, nav});

        // Inherited copies on every ancestor up to the variable node.
        for (std::size_t i = chain.size() - 1; i-- > 0;) {
            const NodeId y = chain[i];
            ensure_keys(y);
            const Span inherited_span = Q.size() > i ? Q[i] : (W ? *W : Span{s, e});
            const VarArenaNode& yn = arena_.get(y);
            // Paths recorded with the same kind and value span, such as a.b and a.c from one
            // assignment, leave a single inherited copy on a. ensure_keys must have run, or the
            // keys would miss what the node already holds.
            if (!yn.access_keys.contains(AccessKey::of(pid, kind, inherited_span))) {
                VarAccess copy = access;
                copy.span = inherited_span;
                copy.inherited = true;
                add_access(y, std::move(copy));
            }
            const Span location_span = S.size() > i ? S[i] : inherited_span;
            if (!arena_.get(y).reference_keys.contains(LocationKey::of(pid, location_span))) {
                add_reference(y, SourceLocation{pid, fid, location_span});
            }
        }

        // Index the path nodes.
        std::string key = is_temporary ? temp_key(passage, name) : std::string(name);
        std::size_t pos = 0;
        for (std::size_t depth = 1; depth < chain.size(); ++depth) {
            const std::size_t dot = path.find('.', pos);
            const std::string_view piece = path.substr(pos, dot == std::string_view::npos ? path.npos : dot - pos);
            key.push_back('.');
            key.append(piece);
            if (!path_index_.count(key)) index_path(key, chain[depth]);
            pos = dot == std::string_view::npos ? path.size() : dot + 1;
        }
    }
    std::string var_key = is_temporary ? temp_key(passage, name) : std::string(name);
    // The variable gets its entry even when the access was to a property. Pruning skips nodes that
    // are not indexed, and mark_seeded finds the variable through this entry, so it has to come
    // after.
    if (!path_index_.count(var_key)) index_path(std::move(var_key), var_node);
    if (sets_before_play) mark_seeded(name);
}

// The flag goes on the variable node, also when the access set a property. Temporaries and names
// that are not indexed are left alone.
void VariableTree::mark_seeded(std::string_view name) {
    if (!name.empty() && name.front() == '_') return;
    auto it = path_index_.find(name);
    if (it != path_index_.end()) arena_.get_mut(it->second).seeded = true;
}

// Removes the records of h that drop accepts and tells whether any list shrank. Counts and keys
// are lowered inside the predicate because remove_if runs it once per element, whereas the tail it
// leaves behind holds unspecified values.
template <typename Drop>
bool VariableTree::drop_where(NodeId h, const Drop& drop) {
    VarArenaNode& n = arena_.get_mut(h);
    bool changed = false;
    auto& accesses = n.meta.accesses;
    auto end = std::remove_if(accesses.begin(), accesses.end(), [&](const VarAccess& a) {
        if (!drop(a.file, a.passage)) return false;
        if (n.keys_built) n.access_keys.decrement(AccessKey::of(a.passage, a.kind, a.span));
        if (a.file < file_access_counts_.size() && file_access_counts_[a.file] > 0) --file_access_counts_[a.file];
        return true;
    });
    changed |= end != accesses.end();
    accesses.erase(end, accesses.end());

    auto& defs = n.meta.nav.definitions;
    auto dend = std::remove_if(defs.begin(), defs.end(), [&](const SourceLocation& l) { return drop(l.file, l.passage); });
    changed |= dend != defs.end();
    defs.erase(dend, defs.end());

    auto& refs = n.meta.nav.references;
    auto rend = std::remove_if(refs.begin(), refs.end(), [&](const SourceLocation& l) {
        if (!drop(l.file, l.passage)) return false;
        if (n.keys_built) n.reference_keys.decrement(LocationKey::of(l.passage, l.span));
        return true;
    });
    changed |= rend != refs.end();
    refs.erase(rend, refs.end());
    if (changed && n.seeded) {
        n.seeded = std::any_of(accesses.begin(), accesses.end(),
                               [](const VarAccess& a) { return a.sets_before_play; });
    }
    return changed;
}

bool VariableTree::drop_matching(NodeId h, bool by_file, TextId id) {
    return drop_where(h, [&](TextId file, TextId passage) { return (by_file ? file : passage) == id; });
}

void VariableTree::remove_files(const std::vector<std::string>& uris) {
    // One pass over each touched node for all the files: a variable that
    // every file uses is filtered once, not once per file.
    std::unordered_set<TextId> files;
    std::unordered_set<NodeId> touched;
    for (const auto& uri : uris) {
        const auto fid = texts_.find(uri);
        if (!fid || *fid >= file_nodes_.size() || !files.insert(*fid).second) continue;
        for (NodeId h : file_nodes_[*fid].sorted()) touched.insert(h);
        file_nodes_[*fid].clear();
    }
    std::vector<NodeId> ordered(touched.begin(), touched.end());
    std::sort(ordered.begin(), ordered.end());
    std::vector<NodeId> changed;
    for (NodeId h : ordered) {
        if (is_live(h) && drop_where(h, [&](TextId file, TextId) { return files.count(file) != 0; })) {
            changed.push_back(h);
        }
    }
    prune_candidates(with_ancestors(changed));
}

// Ancestors are candidates because one without accesses of its own lives on those of its
// descendants and may die with them. For changed nodes c and b of a.b.c, c yields c, b, a, and b
// then stops at once.
std::vector<NodeId> VariableTree::with_ancestors(const std::vector<NodeId>& nodes) const {
    std::unordered_set<NodeId> seen;
    std::vector<NodeId> out;
    for (NodeId h : nodes) {
        for (NodeId cur = h; is_live(cur) && !is_scope_root(cur); cur = arena_.get(cur).parent) {
            if (!seen.insert(cur).second) break;  // the rest of the chain is already in
            out.push_back(cur);
        }
    }
    return out;
}

void VariableTree::remove_file(std::string_view uri) {
    const auto fid = texts_.find(uri);
    if (!fid || *fid >= file_nodes_.size()) return;
    const std::vector<NodeId> touched = file_nodes_[*fid].sorted();
    file_nodes_[*fid].clear();
    std::vector<NodeId> changed;
    for (NodeId h : touched) {
        if (is_live(h) && drop_matching(h, true, *fid)) changed.push_back(h);
    }
    prune_candidates(with_ancestors(changed));
}

// Goes by name alone, so same-named passages of all files are cleared, together with the whole
// temporary scope of that name.
void VariableTree::remove_passage(std::string_view name) {
    std::vector<NodeId> changed;
    if (const auto pid = texts_.find(name); pid && *pid < passage_nodes_.size()) {
        const std::vector<NodeId> touched = passage_nodes_[*pid].sorted();
        passage_nodes_[*pid].clear();
        for (NodeId h : touched) {
            if (is_live(h) && drop_matching(h, false, *pid)) changed.push_back(h);
        }
    }
    if (auto it = temp_roots_.find(name); it != temp_roots_.end()) {
        const NodeId temp = it->second;
        temp_roots_.erase(it);
        const NodeId parent = arena_.get(temp).parent;
        if (parent != NO_NODE) arena_.unlink_child(parent, temp);
        std::vector<NodeId> subtree;
        arena_.collect_subtree_recursive(temp, subtree);
        // Handles of these nodes may still be in changed; once unindexed, they are passed over by
        // prune_candidates.
        for (NodeId h : subtree) unindex(h);
        release_subtree(temp);
    }
    prune_candidates(with_ancestors(changed));
}

// The passage's node set is not cleared, since passages of the same name in other files still
// depend on it. The temporary scope root stays too, while its emptied variables are pruned.
void VariableTree::remove_passage_of_file(std::string_view uri, std::string_view name) {
    const auto fid = texts_.find(uri);
    const auto pid = texts_.find(name);
    if (!fid || !pid || *pid >= passage_nodes_.size()) return;
    // The passage's node set may also hold nodes of same-named passages of
    // other files; filtering those finds nothing of this file.
    std::vector<NodeId> changed;
    for (NodeId h : passage_nodes_[*pid].sorted()) {
        if (is_live(h) && drop_where(h, [&](TextId file, TextId passage) { return file == *fid && passage == *pid; })) {
            changed.push_back(h);
        }
    }
    prune_candidates(with_ancestors(changed));
}

// The counts must give up the accesses that go with the subtree, or collect_file_uris would go on
// listing their files. Callers unindex and unlink first.
void VariableTree::release_subtree(NodeId h) {
    for (NodeId freed : arena_.free_subtree(h)) {
        VarArenaNode& n = arena_.get_mut(freed);
        for (const VarAccess& a : n.meta.accesses) {
            if (a.file < file_access_counts_.size() && file_access_counts_[a.file] > 0) --file_access_counts_[a.file];
        }
        n.access_keys.clear();
        n.reference_keys.clear();
        n.keys_built = false;
    }
}

// Alive means that the node or a descendant holds an access; references and definitions do not
// count. The explicit stack keeps deep trees off the call stack.
bool VariableTree::arena_node_is_alive(NodeId h) const {
    if (!arena_.contains(h)) return false;
    std::vector<NodeId> stack{h};
    while (!stack.empty()) {
        const NodeId cur = stack.back();
        stack.pop_back();
        const VarArenaNode& n = arena_.get(cur);
        if (!n.meta.accesses.empty()) return true;
        for (NodeId c = n.first_child; c != NO_NODE;) {
            if (!arena_.contains(c)) return false;
            const VarArenaNode& cn = arena_.get(c);
            if (cn.parent != NO_NODE) stack.push_back(c);
            c = cn.next_sibling;
        }
    }
    return false;
}

void VariableTree::prune_candidates(const std::vector<NodeId>& candidates) {
    std::vector<NodeId> dead;
    for (NodeId h : candidates) {
        if (!is_live(h)) continue;
        const VarArenaNode& n = arena_.get(h);
        if (!n.indexed) continue;  // only indexed nodes are pruned
        if (!arena_node_is_alive(h)) dead.push_back(h);
    }
    if (dead.empty()) return;
    std::unordered_set<NodeId> covered;
    std::vector<NodeId> victims;
    std::vector<NodeId> subtree;
    // A dead node inside a subtree already covered needs no release of its own. In the other
    // order, c before its parent b, both become victims, but c is unlinked before b is released,
    // so it is freed once.
    for (NodeId d : dead) {
        if (covered.count(d)) continue;
        subtree.clear();
        arena_.collect_subtree_recursive(d, subtree);
        covered.insert(subtree.begin(), subtree.end());
        victims.push_back(d);
    }
    for (NodeId c : covered) unindex(c);
    for (NodeId v : victims) {
        const NodeId parent = arena_.get(v).parent;
        if (parent != NO_NODE) arena_.unlink_child(parent, v);
        release_subtree(v);
    }
}

void VariableTree::prune_dead_nodes() {
    // The handles are copied first because pruning erases entries of path_index_, which must not
    // happen during the loop over it.
    std::vector<NodeId> candidates;
    candidates.reserve(path_index_.size());
    for (const auto& [key, h] : path_index_) candidates.push_back(h);
    prune_candidates(candidates);
}

// Reads the per-file counts instead of walking the tree; the vector index is the text id. A file
// whose count is back at zero is left out.
std::set<std::string> VariableTree::collect_file_uris() const {
    std::set<std::string> uris;
    for (std::size_t id = 0; id < file_access_counts_.size(); ++id) {
        if (file_access_counts_[id] > 0) uris.insert(texts_.text(static_cast<TextId>(id)));
    }
    return uris;
}

std::set<std::string> VariableTree::collect_file_uris_for_passage(std::string_view passage) const {
    std::set<std::string> uris;
    const auto pid = texts_.find(passage);
    if (!pid || *pid >= passage_nodes_.size()) return uris;
    for (NodeId h : passage_nodes_[*pid].sorted()) {
        if (!is_live(h)) continue;
        for (const VarAccess& a : arena_.get(h).meta.accesses) {
            if (a.passage == *pid) uris.insert(texts_.text(a.file));
        }
    }
    return uris;
}

std::vector<std::string> VariableTree::child_names(NodeId h) const {
    std::vector<std::string> names;
    arena_.for_each_child(h, [&](NodeId c) { names.push_back(arena_.get(c).name); });
    return names;
}

}  // namespace tolm_formats::sugarcube::registries::variable_tree
