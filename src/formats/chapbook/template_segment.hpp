#pragma once
// One piece of a Chapbook passage body: plain text, a [javascript] or
// [modify] block, a {{ }} insert, or one of those left open to the end.
#include <cstddef>
#include <cstdint>

namespace tolm_formats::chapbook {

enum class SegmentKind : std::uint8_t {
    Text = 0,
    Javascript = 1,
    Modify = 2,
    Insert = 3,
    UnclosedJavascript = 4,
    UnclosedModify = 5,
    UnclosedInsert = 6,
};

struct TemplateSegment {
    SegmentKind kind = SegmentKind::Text;
    // Byte offsets in the body, end exclusive.
    std::size_t start = 0;
    std::size_t end = 0;
    // The content between the delimiters of a closed block or insert; both 0
    // for the other kinds.
    std::size_t inner_start = 0;
    std::size_t inner_end = 0;
    bool operator==(const TemplateSegment&) const = default;
};

inline bool is_unclosed(SegmentKind kind) {
    return kind == SegmentKind::UnclosedJavascript || kind == SegmentKind::UnclosedModify ||
           kind == SegmentKind::UnclosedInsert;
}

}  // namespace tolm_formats::chapbook
