#pragma once
// Sets of small numbers (variable ids) that share their storage. A set is a
// trie of fan-out 16 over 64-bit words, and every node is kept once: equal
// sets are the same node, so comparing two sets is comparing two pointers,
// and a set made from another by adding a few members shares all of it but
// the nodes on the way to them. Many sets that differ a little (the
// variables set on entering each passage of a story) cost about what their
// differences cost, not their sizes. Sets live as long as their store.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

namespace tolm_core::analysis {

class VarSetStore {
    struct Node;

public:
    // A set of this store; null is the empty set.
    using Set = const Node*;

    // Sets of numbers below `universe`.
    explicit VarSetStore(std::size_t universe);
    VarSetStore(VarSetStore&&) = default;
    VarSetStore& operator=(VarSetStore&&) = default;
    VarSetStore(const VarSetStore&) = delete;
    VarSetStore& operator=(const VarSetStore&) = delete;

    // `set` with `ids` added (ascending, each below the universe).
    Set with(Set set, std::span<const std::uint32_t> ids);
    Set intersect(Set a, Set b);

    static std::size_t size(Set set);
    static bool contains(Set set, std::uint32_t id, std::size_t levels);
    bool contains(Set set, std::uint32_t id) const { return contains(set, id, levels_); }
    // Calls `visit(id)` for the members in ascending order while it returns true.
    template <typename Visit>
    void for_each(Set set, Visit&& visit) const {
        walk(set, levels_, 0, visit);
    }
    // Nodes kept, and their bytes.
    std::size_t node_count() const { return count_; }
    std::size_t bytes() const;

private:
    static constexpr std::size_t kFanOut = 16;
    struct Node {
        std::uint32_t count = 0;  // members
        std::uint32_t level = 0;  // 1: `slot` holds words; above: child nodes
        std::uint64_t slot[kFanOut] = {};
        const Node* child(std::size_t i) const { return reinterpret_cast<const Node*>(slot[i]); }
    };
    struct NodeHash {
        std::size_t operator()(const Node* n) const;
    };
    struct NodeEqual {
        bool operator()(const Node* a, const Node* b) const;
    };

    // The kept node equal to `n`; null for an empty one.
    Set keep(const Node& n);
    Set add(Set set, std::size_t level, std::uint64_t base, std::span<const std::uint32_t> ids);
    Set meet(Set a, Set b, std::size_t level);
    static std::uint64_t span_of(std::size_t level);

    template <typename Visit>
    static bool walk(Set set, std::size_t level, std::uint64_t base, Visit& visit) {
        if (!set) return true;
        if (level == 1) {
            for (std::size_t i = 0; i < kFanOut; ++i) {
                for (std::uint64_t word = set->slot[i]; word != 0; word &= word - 1) {
                    const auto bit = static_cast<std::uint64_t>(__builtin_ctzll(word));
                    if (!visit(static_cast<std::uint32_t>(base + i * 64 + bit))) return false;
                }
            }
            return true;
        }
        const std::uint64_t step = span_of(level - 1);
        for (std::size_t i = 0; i < kFanOut; ++i) {
            if (!walk(set->child(i), level - 1, base + i * step, visit)) return false;
        }
        return true;
    }

    std::size_t levels_ = 1;
    std::vector<std::unique_ptr<Node[]>> chunks_;
    std::size_t used_in_chunk_ = 0;
    std::size_t count_ = 0;
    std::unordered_set<const Node*, NodeHash, NodeEqual> kept_;
};

}  // namespace tolm_core::analysis
