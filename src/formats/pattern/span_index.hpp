#pragma once
// Answers "does one of these spans hold that one?" in logarithmic time.
#include <cstddef>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::pattern {

// Whether `inner` lies inside `outer`: its start not before and its end not after.
inline bool span_inside(tolm_core::ByteRange inner, tolm_core::ByteRange outer) {
    return inner.start >= outer.start && inner.end <= outer.end;
}

class SpanIndex {
public:
    SpanIndex() = default;
    explicit SpanIndex(std::vector<tolm_core::ByteRange> spans);

    // Whether some span of the index holds `inner` (see span_inside).
    bool holds(tolm_core::ByteRange inner) const;

private:
    std::vector<tolm_core::ByteRange> spans_;  // by start
    std::vector<std::size_t> max_end_;         // largest end among spans_[0..i]
};

}  // namespace tolm_formats::pattern
