#pragma once
// Data derived from the server state (indexes, analysis results) kept until
// the state changes. Each kind of derived data is one slot, found by its
// type; a slot is rebuilt when the state's generation differs from the one
// it was built for. Readers holding the read side of the state lock share a
// slot; the build runs under the cache's own mutex, so it happens once per
// generation however many readers ask at the same time.
#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace tolm_server::concurrency {

class DerivedCache {
public:
    DerivedCache() = default;
    DerivedCache(const DerivedCache&) = delete;
    DerivedCache& operator=(const DerivedCache&) = delete;

    // The value of type T for `generation`, built by `build()` (which returns
    // a T) when the slot is empty or stale.
    template <typename T, typename Build>
    std::shared_ptr<const T> get(std::uint64_t generation, Build&& build) const {
        std::lock_guard lock(mutex_);
        auto& slot = slots_[std::type_index(typeid(T))];
        if (slot.value.has_value() && slot.generation == generation) {
            return std::any_cast<std::shared_ptr<const T>>(slot.value);
        }
        auto value = std::make_shared<const T>(std::forward<Build>(build)());
        slot.generation = generation;
        slot.value = value;
        return value;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        slots_.clear();
    }

private:
    struct Slot {
        std::uint64_t generation = 0;
        std::any value;
    };
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::type_index, Slot> slots_;
};

}  // namespace tolm_server::concurrency
