#pragma once
// The node store of the variable tree: an arena of nodes addressed by 32-bit
// handles, linked parent / first child / next sibling, with a free list that
// hands out the last freed slot first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/span.hpp"
#include "formats/sugarcube/registries/count_table.hpp"
#include "formats/sugarcube/registries/span_list.hpp"
#include "formats/sugarcube/registries/text_pool.hpp"
#include "formats/sugarcube/registries/var_access_kind.hpp"

namespace tolm_formats::sugarcube::registries::variable_tree {

using Span = tolm_core::ByteRange;
using NodeId = std::uint32_t;

// Stands for "no node" in every link; never a valid handle.
inline constexpr NodeId NO_NODE = 0xFFFFFFFFu;

// Where a variable is defined or referenced, for navigation.
struct SourceLocation {
    TextId passage = 0;
    TextId file = 0;
    tolm_core::PackedRange span;  // relative to the passage body
    bool operator==(const SourceLocation&) const = default;
};

struct NavIndex {
    std::vector<SourceLocation> definitions;  // direct accesses that are not reads
    std::vector<SourceLocation> references;   // every direct access plus inherited locations
};

struct VarAccess {
    TextId passage = 0;
    TextId file = 0;
    SpanList segment_spans;          // the variable name, then one per property segment
    tolm_core::PackedRange span;     // relative to the passage body
    std::uint32_t line = 0;           // line feeds in the body before span.start
    bool inherited = false;           // a copy placed on an ancestor path node
    VarAccessKind kind = VarAccessKind::Read;
    bool sets_before_play = false;    // a write of a passage run before play (StoryInit)
    bool operator==(const VarAccess&) const = default;
};

struct VarMeta {
    std::vector<VarAccess> accesses;  // recording order
    NavIndex nav;
};

// Duplicate checks of inherited copies and locations, by hash instead of scans.
// One per access and location of every node: the offsets, relative to a
// passage body, are kept in 32 bits.
struct AccessKey {
    TextId passage;
    VarAccessKind kind;
    std::uint32_t start;
    std::uint32_t end;
    static AccessKey of(TextId passage, VarAccessKind kind, const Span& span) {
        return {passage, kind, static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end)};
    }
    bool operator==(const AccessKey&) const = default;
};
struct LocationKey {
    TextId passage;
    std::uint32_t start;
    std::uint32_t end;
    static LocationKey of(TextId passage, const Span& span) {
        return {passage, static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end)};
    }
    bool operator==(const LocationKey&) const = default;
};
struct AccessKeyHash {
    std::size_t operator()(const AccessKey& k) const;
};
struct LocationKeyHash {
    std::size_t operator()(const LocationKey& k) const;
};

struct VarArenaNode {
    std::string name;  // "$gold", "stats", "<persistent>", "<temp:Start>"
    VarMeta meta;
    bool seeded = false;
    NodeId parent = NO_NODE;
    NodeId first_child = NO_NODE;
    NodeId next_sibling = NO_NODE;
    bool is_temporary = false;

    // Bookkeeping: constant-time append and unlink, the node's own path key,
    // and counts of its access and reference keys.
    NodeId last_child = NO_NODE;
    NodeId prev_sibling = NO_NODE;
    bool is_scope_root = false;  // the persistent root or a listed temporary root
    bool indexed = false;        // `key` maps to this node in the path index
    std::string key;
    // Built on the first duplicate check (only nodes that receive inherited
    // copies have any): a variable used only by its own name keeps none.
    bool keys_built = false;
    CountTable<AccessKey, AccessKeyHash> access_keys;
    CountTable<LocationKey, LocationKeyHash> reference_keys;

    static VarArenaNode make(std::string_view name, bool is_temporary) {
        VarArenaNode node;
        node.name = std::string(name);
        node.is_temporary = is_temporary;
        return node;
    }
};

class VarArena {
public:
    // Read and modify a node; NO_NODE or a handle beyond the list is a logic error.
    const VarArenaNode& get(NodeId h) const;
    VarArenaNode& get_mut(NodeId h);
    bool contains(NodeId h) const { return h != NO_NODE && h < nodes_.size(); }

    NodeId alloc(VarArenaNode node);
    NodeId insert_child(NodeId parent, VarArenaNode node);
    bool unlink_child(NodeId parent, NodeId child);
    std::optional<NodeId> find_child_by_name(NodeId parent, std::string_view name) const;
    void collect_subtree_recursive(NodeId node, std::vector<NodeId>& list) const;
    // Returns the handles pushed onto the free list, in order.
    std::vector<NodeId> free_subtree(NodeId node);
    NodeId ensure_path(NodeId start, std::string_view path, bool is_temporary);
    // As ensure_path, also appending every node along the path (not `start`) to `chain`.
    NodeId ensure_path_chain(NodeId start, std::string_view path, bool is_temporary, std::vector<NodeId>& chain);

    const std::vector<VarArenaNode>& nodes() const { return nodes_; }
    const std::vector<NodeId>& free_list() const { return free_; }

    // Children in chain order.
    template <typename F>
    void for_each_child(NodeId h, F&& f) const {
        for (NodeId c = get(h).first_child; c != NO_NODE; c = get(c).next_sibling) f(c);
    }

private:
    struct ChildKey {
        NodeId parent;
        std::string name;
    };
    struct ChildKeyView {
        NodeId parent;
        std::string_view name;
    };
    struct ChildHash {
        using is_transparent = void;
        std::size_t operator()(const ChildKeyView& k) const;
        std::size_t operator()(const ChildKey& k) const { return (*this)(ChildKeyView{k.parent, k.name}); }
    };
    struct ChildEq {
        using is_transparent = void;
        static ChildKeyView view(const ChildKey& k) { return {k.parent, k.name}; }
        static ChildKeyView view(const ChildKeyView& k) { return k; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            auto x = view(a);
            auto y = view(b);
            return x.parent == y.parent && x.name == y.name;
        }
    };

    void forget_child(NodeId parent, NodeId child);

    std::vector<VarArenaNode> nodes_;
    std::vector<NodeId> free_;  // a stack
    // (parent, name) -> child, so that a child is found without walking its siblings.
    std::unordered_map<ChildKey, NodeId, ChildHash, ChildEq> children_;
};

}  // namespace tolm_formats::sugarcube::registries::variable_tree
