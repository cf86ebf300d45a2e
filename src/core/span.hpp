#pragma once
#include <cstddef>
#include <cstdint>

namespace tolm_core {

// A byte range, end exclusive.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;

    std::size_t length() const { return end > start ? end - start : 0; }
    bool contains(std::size_t offset) const { return offset >= start && offset < end; }
    bool operator==(const ByteRange&) const = default;
};

}  // namespace tolm_core
