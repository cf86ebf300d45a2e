/*
 * Stores the tree's nodes in one vector and links them by handle, with a hash index from parent
 * and name to child beside the sibling chains. Adding a child takes a slot, appends it to the
 * parent's chain and enters it in the index; paths are built by repeating that lookup or insertion
 * per segment. Removal takes two steps in order: unlink_child repairs the chain around a node,
 * then free_subtree clears the nodes and returns their slots for reuse. Chain and index must
 * change together, or lookups and walks disagree about the children.
 */
#include "formats/sugarcube/registries/var_arena.hpp"

#include <stdexcept>
#include <string>

namespace tolm_formats::sugarcube::registries::variable_tree {

namespace {

constexpr const char* kGetMessage =
    "VarArena::get: called with NO_NODE sentinel \u2014 this indicates a logic bug where a missing-node handle was "
    "used without checking";
constexpr const char* kGetMutMessage =
    "VarArena::get_mut: called with NO_NODE sentinel \u2014 this indicates a logic bug where a missing-node handle "
    "was used without checking";

// The result depends on the order of the calls, so a start of 3 with an end of 9 is not treated as
// the swapped pair. Collisions do no harm beyond speed, as key equality decides.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

[[noreturn]] void out_of_range(NodeId h) {
    throw std::out_of_range("VarArena: handle " + std::to_string(h) + " lies beyond the node list");
}

}  // namespace

std::size_t AccessKeyHash::operator()(const AccessKey& k) const {
    std::size_t h = std::hash<std::uint64_t>{}(k.start);
    h = mix(h, std::hash<std::uint64_t>{}(k.end));
    h = mix(h, k.passage);
    return mix(h, static_cast<std::size_t>(k.kind));
}

std::size_t LocationKeyHash::operator()(const LocationKey& k) const {
    std::size_t h = std::hash<std::uint64_t>{}(k.start);
    h = mix(h, std::hash<std::uint64_t>{}(k.end));
    return mix(h, k.passage);
}

// The stored key hashes through this view as well, so both forms give the same value and a lookup
// needs no temporary string.
std::size_t VarArena::ChildHash::operator()(const ChildKeyView& k) const {
    return mix(std::hash<std::string_view>{}(k.name), k.parent);
}

const VarArenaNode& VarArena::get(NodeId h) const {
    if (h == NO_NODE) throw std::logic_error(kGetMessage);
    if (h >= nodes_.size()) out_of_range(h);
    return nodes_[h];
}

VarArenaNode& VarArena::get_mut(NodeId h) {
    if (h == NO_NODE) throw std::logic_error(kGetMutMessage);
    if (h >= nodes_.size()) out_of_range(h);
    return nodes_[h];
}

// Growing the vector can move all nodes, so a reference from get or get_mut must not be used after
// a call to alloc. A reused slot is overwritten whole, and nothing of its former node remains.
NodeId VarArena::alloc(VarArenaNode node) {
    if (!free_.empty()) {
        const NodeId h = free_.back();
        free_.pop_back();
        nodes_[h] = std::move(node);
        return h;
    }
    if (nodes_.size() >= NO_NODE) {
        throw std::length_error(
            "VarArena::alloc: exceeded maximum node count (4294967295) \u2014 this indicates an unbounded variable "
            "tree growth or a logic bug");
    }
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

NodeId VarArena::insert_child(NodeId parent, VarArenaNode node) {
    // A child always needs a parent; refuse before a slot is taken.
    get_mut(parent);
    node.parent = parent;
    node.first_child = node.last_child = node.next_sibling = node.prev_sibling = NO_NODE;
    // Copied before the node is moved into the arena, because the index keeps a string of its own.
    std::string name = node.name;
    const NodeId h = alloc(std::move(node));
    // Taken only after alloc, which may have moved the parent.
    VarArenaNode& p = nodes_[parent];
    if (p.first_child == NO_NODE) {
        p.first_child = h;
    } else {
        nodes_[p.last_child].next_sibling = h;
        nodes_[h].prev_sibling = p.last_child;
    }
    p.last_child = h;
    // If the parent already has a child of this name, both stay in the chain but the index now
    // leads to the newer one.
    children_.insert_or_assign(ChildKey{parent, std::move(name)}, h);
    return h;
}

// The index entry goes only if it still leads to this child; a newer sibling of the same name
// keeps its entry. The node's name must still be the one it was inserted under.
void VarArena::forget_child(NodeId parent, NodeId child) {
    auto it = children_.find(ChildKeyView{parent, nodes_[child].name});
    if (it != children_.end() && it->second == child) children_.erase(it);
}

bool VarArena::unlink_child(NodeId parent, NodeId child) {
    get(parent);
    if (child == NO_NODE) throw std::logic_error(kGetMessage);
    if (child >= nodes_.size()) return false;
    VarArenaNode& c = nodes_[child];
    VarArenaNode& p = nodes_[parent];
    // An unlinked child keeps its `parent`, so that field alone proves nothing. A child is in the
    // chain if it is the first or has a previous sibling; after unlinking neither holds, and a
    // second call returns false.
    const bool linked = c.parent == parent && (p.first_child == child || c.prev_sibling != NO_NODE);
    if (!linked) return false;
    if (c.prev_sibling == NO_NODE) {
        p.first_child = c.next_sibling;
    } else {
        nodes_[c.prev_sibling].next_sibling = c.next_sibling;
    }
    if (c.next_sibling == NO_NODE) {
        p.last_child = c.prev_sibling;
    } else {
        nodes_[c.next_sibling].prev_sibling = c.prev_sibling;
    }
    c.next_sibling = NO_NODE;
    c.prev_sibling = NO_NODE;
    forget_child(parent, child);
    return true;
}

std::optional<NodeId> VarArena::find_child_by_name(NodeId parent, std::string_view name) const {
    get(parent);
    auto it = children_.find(ChildKeyView{parent, name});
    if (it == children_.end()) return std::nullopt;
    return it->second;
}

// Appends to `list` without clearing it. Kids are pushed in reverse so that the first is popped
// first: if 1 has kids 2 and 3, and 2 has kid 4, the order is 1, 2, 4, 3.
void VarArena::collect_subtree_recursive(NodeId node, std::vector<NodeId>& list) const {
    // Pre-order without recursion: property paths may be arbitrarily deep.
    std::vector<NodeId> stack{node};
    std::vector<NodeId> kids;
    while (!stack.empty()) {
        const NodeId h = stack.back();
        stack.pop_back();
        const VarArenaNode& n = get(h);
        list.push_back(h);
        kids.clear();
        for (NodeId c = n.first_child; c != NO_NODE; c = get(c).next_sibling) kids.push_back(c);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
}

// Does not repair the links of the node's parent and siblings, so a linked node has to go through
// unlink_child first. The handles are collected beforehand because the loop clears the links the
// walk follows.
std::vector<NodeId> VarArena::free_subtree(NodeId node) {
    std::vector<NodeId> subtree;
    collect_subtree_recursive(node, subtree);
    std::vector<NodeId> freed;
    freed.reserve(subtree.size());
    for (NodeId h : subtree) {
        VarArenaNode& n = nodes_[h];
        if (h != node && n.parent == NO_NODE) continue;
        if (n.parent != NO_NODE) forget_child(n.parent, h);
        n.parent = n.first_child = n.last_child = n.next_sibling = n.prev_sibling = NO_NODE;
        n.is_scope_root = false;
        // Slots go back in pre-order and come out from the end: after freeing 5, 6, 7 the next
        // alloc returns 7. Name and accesses stay in the slot until then, so a handle kept by a
        // caller still reads old data.
        free_.push_back(h);
        freed.push_back(h);
    }
    return freed;
}

// For "stats.hp" the first dot is at 5, giving "stats"; the search resumes at 6, finds no dot and
// gives "hp", the last segment. Existing nodes are reused with their own `is_temporary`; the flag
// applies to new ones. An empty segment, as in "a..b", becomes a node with an empty name.
NodeId VarArena::ensure_path_chain(NodeId start, std::string_view path, bool is_temporary,
                                   std::vector<NodeId>& chain) {
    if (path.empty()) return start;
    NodeId current = start;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = path.find('.', pos);
        const std::string_view piece = path.substr(pos, dot == std::string_view::npos ? path.npos : dot - pos);
        if (auto found = find_child_by_name(current, piece)) {
            current = *found;
        } else {
            current = insert_child(current, VarArenaNode::make(piece, is_temporary));
        }
        chain.push_back(current);
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return current;
}

NodeId VarArena::ensure_path(NodeId start, std::string_view path, bool is_temporary) {
    std::vector<NodeId> chain;
    return ensure_path_chain(start, path, is_temporary, chain);
}

}  // namespace tolm_formats::sugarcube::registries::variable_tree
