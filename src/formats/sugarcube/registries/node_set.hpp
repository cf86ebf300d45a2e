#pragma once
// The nodes that one file or passage touched: a flat list of 32-bit handles
// instead of a hash set, as a tree keeps one per file and per passage. A
// repeat of the last handle is not stored; other repeats are merged away
// whenever the list has doubled since it was last merged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolm_formats::sugarcube::registries::variable_tree {

class NodeSet {
public:
    void insert(std::uint32_t h) {
        if (!ids_.empty() && ids_.back() == h) return;
        ids_.push_back(h);
        if (ids_.size() >= 2 * merged_ + 16) merge();
    }

    // The handles in ascending order, each once.
    std::vector<std::uint32_t> sorted() const {
        std::vector<std::uint32_t> out = ids_;
        sort_unique(out);
        return out;
    }

    void clear() {
        ids_.clear();
        merged_ = 0;
    }

private:
    static void sort_unique(std::vector<std::uint32_t>& ids) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    void merge() {
        sort_unique(ids_);
        merged_ = ids_.size();
    }

    std::vector<std::uint32_t> ids_;
    std::size_t merged_ = 0;  // distinct handles at the last merge
};

}  // namespace tolm_formats::sugarcube::registries::variable_tree
