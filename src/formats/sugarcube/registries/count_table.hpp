#pragma once
// A count per key in one flat array (open addressing, linear probing): no
// allocation per key and one cache line per look-up, for the tables a
// variable node keeps of its accesses and locations. A key with count zero
// is absent.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tolm_formats::sugarcube::registries::variable_tree {

template <typename Key, typename Hash>
class CountTable {
public:
    // Adds one to the count of `key`.
    void increment(const Key& key) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        Slot& slot = slots_[find(key)];
        if (slot.count == 0) {
            slot.key = key;
            ++size_;
        }
        ++slot.count;
    }

    bool contains(const Key& key) const { return !slots_.empty() && slots_[find(key)].count != 0; }

    // Takes one off the count of `key`; at zero the key goes.
    void decrement(const Key& key) {
        if (slots_.empty()) return;
        std::size_t hole = find(key);
        if (slots_[hole].count == 0 || --slots_[hole].count != 0) return;
        --size_;
        // Moves later keys of the run back, so that no look-up stops early.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t next = (hole + 1) & mask; slots_[next].count != 0; next = (next + 1) & mask) {
            const std::size_t home = home_of(slots_[next].key);
            // Whether `home` lies cyclically in (hole, next]: then the key stays.
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            slots_[next].count = 0;
            hole = next;
        }
    }

    void clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        size_ = 0;
    }

    std::size_t size() const { return size_; }

private:
    struct Slot {
        Key key{};
        std::uint32_t count = 0;
    };

    std::size_t home_of(const Key& key) const {
        // The high bits of a multiplicative mix: well spread for any mask.
        const std::uint64_t mixed = static_cast<std::uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(mixed >> shift_);
    }

    // The slot holding `key`, or the empty slot where it would go.
    std::size_t find(const Key& key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = home_of(key);
        while (slots_[i].count != 0 && !(slots_[i].key == key)) i = (i + 1) & mask;
        return i;
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const std::size_t capacity = old.empty() ? 4 : old.size() * 2;
        slots_.assign(capacity, Slot{});
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
        for (const Slot& slot : old) {
            if (slot.count != 0) slots_[find(slot.key)] = slot;
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, never full
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace tolm_formats::sugarcube::registries::variable_tree
