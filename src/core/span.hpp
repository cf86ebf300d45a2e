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

// A byte range in 32 bits an offset, for records kept by the hundred
// thousand; offsets past 4 GiB are held as 4 GiB - 1.
struct PackedRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    PackedRange() = default;
    PackedRange(std::size_t s, std::size_t e) : start(narrow(s)), end(narrow(e)) {}
    PackedRange(const ByteRange& r) : PackedRange(r.start, r.end) {}
    operator ByteRange() const { return {start, end}; }

    std::size_t length() const { return end > start ? end - start : 0; }
    bool contains(std::size_t offset) const { return offset >= start && offset < end; }
    bool operator==(const PackedRange&) const = default;
    bool operator==(const ByteRange& r) const { return start == r.start && end == r.end; }

private:
    static std::uint32_t narrow(std::size_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }
};

}  // namespace tolm_core
