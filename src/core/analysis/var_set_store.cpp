/*
 * Builds and combines sets as tries of shared nodes. Adding and intersecting walk down from the
 * top level, put each new node together on the stack and hand it to `keep`, which returns the
 * equal node already stored or copies it into a chunk. Children are kept before their parents, so
 * parents can be compared by their child pointers. This holds only while kept nodes stay unchanged
 * and all sets passed in come from this store.
 */
#include "core/analysis/var_set_store.hpp"

#include <algorithm>
#include <bit>

namespace tolm_core::analysis {

namespace {

// Nodes are allocated in arrays of this length that never grow, so pointers to them stay valid
// when the list of chunks does.
constexpr std::size_t kChunk = 256;

}  // namespace

VarSetStore::VarSetStore(std::size_t universe) {
    // A node of level 1 covers 1,024 numbers; each level above 16 times more.
    std::uint64_t covered = kFanOut * 64;
    // A universe of 1,024 needs one level; 1,025 needs two, which cover 16,384.
    while (covered < universe) {
        covered *= kFanOut;
        ++levels_;
    }
}

std::uint64_t VarSetStore::span_of(std::size_t level) {
    std::uint64_t span = kFanOut * 64;
    for (std::size_t l = 1; l < level; ++l) span *= kFanOut;
    return span;
}

std::size_t VarSetStore::NodeHash::operator()(const Node* n) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n->level;
    for (const std::uint64_t s : n->slot) {
        h ^= s + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
}

bool VarSetStore::NodeEqual::operator()(const Node* a, const Node* b) const {
    // The level must match too, since the words of a leaf could have the same bits as child
    // pointers. The count follows from the slots.
    return a->level == b->level && std::equal(std::begin(a->slot), std::end(a->slot), std::begin(b->slot));
}

VarSetStore::Set VarSetStore::keep(const Node& n) {
    // An empty node is never stored, so the empty set has one form, null, at every level.
    if (n.count == 0) return nullptr;
    if (auto it = kept_.find(&n); it != kept_.end()) return *it;
    if (chunks_.empty() || used_in_chunk_ == kChunk) {
        chunks_.push_back(std::make_unique<Node[]>(kChunk));
        used_in_chunk_ = 0;
    }
    Node* stored = &chunks_.back()[used_in_chunk_++];
    *stored = n;
    ++count_;
    kept_.insert(stored);
    return stored;
}

VarSetStore::Set VarSetStore::with(Set set, std::span<const std::uint32_t> ids) {
    if (ids.empty()) return set;
    return add(set, levels_, 0, ids);
}

VarSetStore::Set VarSetStore::add(Set set, std::size_t level, std::uint64_t base,
                                  std::span<const std::uint32_t> ids) {
    Node n;
    if (set) n = *set;
    n.level = static_cast<std::uint32_t>(level);
    if (level == 1) {
        for (const std::uint32_t id : ids) n.slot[(id - base) / 64] |= std::uint64_t{1} << ((id - base) % 64);
        n.count = 0;
        for (const std::uint64_t word : n.slot) n.count += static_cast<std::uint32_t>(std::popcount(word));
        // Adding only sets bits, so an equal count means that all ids were members already.
        if (set && n.count == set->count) return set;
    } else {
        const std::uint64_t step = span_of(level - 1);
        std::size_t from = 0;
        bool changed = false;
        while (from < ids.size()) {
            // Ascending ids put those of one child in a single run. At level 2 with base 0, the
            // ids 5, 1030 and 2000 give child 0 once, then child 1 for both others.
            const std::size_t i = (ids[from] - base) / step;
            std::size_t to = from + 1;
            while (to < ids.size() && (ids[to] - base) / step == i) ++to;
            const Set before = n.child(i);
            const Set after = add(before, level - 1, base + i * step, ids.subspan(from, to - from));
            if (after != before) {
                n.count = n.count - static_cast<std::uint32_t>(size(before)) + after->count;
                n.slot[i] = reinterpret_cast<std::uint64_t>(after);
                changed = true;
            }
            from = to;
        }
        if (set && !changed) return set;
    }
    return keep(n);
}

VarSetStore::Set VarSetStore::intersect(Set a, Set b) { return meet(a, b, levels_); }

VarSetStore::Set VarSetStore::meet(Set a, Set b, std::size_t level) {
    // Shared subtrees end here without being walked, so the cost follows the parts that differ.
    if (a == b) return a;
    if (!a || !b) return nullptr;
    Node n;
    n.level = static_cast<std::uint32_t>(level);
    if (level == 1) {
        for (std::size_t i = 0; i < kFanOut; ++i) {
            n.slot[i] = a->slot[i] & b->slot[i];
            n.count += static_cast<std::uint32_t>(std::popcount(n.slot[i]));
        }
    } else {
        for (std::size_t i = 0; i < kFanOut; ++i) {
            const Set m = meet(a->child(i), b->child(i), level - 1);
            n.slot[i] = reinterpret_cast<std::uint64_t>(m);
            n.count += static_cast<std::uint32_t>(size(m));
        }
    }
    if (n.count == a->count) return a;  // the meet is part of a: equal to it
    if (n.count == b->count) return b;
    return keep(n);
}

std::size_t VarSetStore::size(Set set) { return set ? set->count : 0; }

// `rest` is the id's offset within the current node. With two levels, 1500 goes to child 1 with
// rest 476, which is bit 28 of word 7.
bool VarSetStore::contains(Set set, std::uint32_t id, std::size_t levels) {
    std::uint64_t rest = id;
    for (std::size_t level = levels; set; --level) {
        if (level == 1) return rest / 64 < kFanOut && (set->slot[rest / 64] >> (rest % 64)) & 1;
        const std::uint64_t step = span_of(level - 1);
        if (rest / step >= kFanOut) return false;
        set = set->child(rest / step);
        rest %= step;
    }
    return false;
}

std::size_t VarSetStore::bytes() const {
    return chunks_.size() * kChunk * sizeof(Node) + kept_.bucket_count() * sizeof(void*) +
           kept_.size() * (sizeof(void*) * 2);
}

}  // namespace tolm_core::analysis
