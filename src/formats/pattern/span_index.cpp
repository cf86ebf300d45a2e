/*
 * Sorts the spans by start and keeps the running maximum of their ends beside them, so that one
 * binary search and one lookup tell whether a span is held.
 */
#include "formats/pattern/span_index.hpp"

#include <algorithm>

namespace tolm_formats::pattern {

SpanIndex::SpanIndex(std::vector<tolm_core::ByteRange> spans) : spans_(std::move(spans)) {
    std::sort(spans_.begin(), spans_.end(),
              [](const tolm_core::ByteRange& a, const tolm_core::ByteRange& b) { return a.start < b.start; });
    max_end_.reserve(spans_.size());
    std::size_t best = 0;
    for (const auto& s : spans_) {
        best = std::max(best, s.end);
        max_end_.push_back(best);
    }
}

bool SpanIndex::holds(tolm_core::ByteRange inner) const {
    // Among the spans starting at or before inner.start, the largest end decides.
    const auto it = std::upper_bound(spans_.begin(), spans_.end(), inner.start,
                                     [](std::size_t start, const tolm_core::ByteRange& s) { return start < s.start; });
    if (it == spans_.begin()) return false;
    // With spans [0,10) and [2,4) the maxima are 10 and 10, so [5,8) is held although the last
    // span starting before it ends at 4.
    return max_end_[static_cast<std::size_t>(it - spans_.begin()) - 1] >= inner.end;
}

}  // namespace tolm_formats::pattern
