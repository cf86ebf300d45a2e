#pragma once
// The segment spans of one variable access: up to three held in place as
// 32-bit offsets (a variable name and two properties, the common case), more
// or larger ones on the heap. A tree keeps one list per access and per
// inherited copy, so the in-place form spares an allocation for nearly all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::sugarcube::registries::variable_tree {

class SpanList {
public:
    using Span = tolm_core::ByteRange;

    SpanList() : packed_{} {}
    SpanList(std::span<const Span> spans) : SpanList() { assign(spans); }
    SpanList(const SpanList& other) : SpanList() { copy(other); }
    SpanList(SpanList&& other) noexcept : SpanList() { take(other); }
    SpanList& operator=(const SpanList& other) {
        if (this != &other) {
            release();
            copy(other);
        }
        return *this;
    }
    SpanList& operator=(SpanList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~SpanList() { release(); }

    void assign(std::span<const Span> spans) {
        release();
        size_ = static_cast<std::uint32_t>(spans.size());
        on_heap_ = spans.size() > kInline || std::any_of(spans.begin(), spans.end(), [](const Span& s) {
                       return s.start > kMax || s.end > kMax;
                   });
        if (on_heap_) {
            heap_ = new Span[spans.size()];
            std::copy(spans.begin(), spans.end(), heap_);
            return;
        }
        for (std::size_t i = 0; i < spans.size(); ++i) {
            packed_[2 * i] = static_cast<std::uint32_t>(spans[i].start);
            packed_[2 * i + 1] = static_cast<std::uint32_t>(spans[i].end);
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Span operator[](std::size_t i) const {
        return on_heap_ ? heap_[i] : Span{packed_[2 * i], packed_[2 * i + 1]};
    }
    Span front() const { return (*this)[0]; }
    Span back() const { return (*this)[size_ - 1]; }
    std::vector<Span> to_vector() const {
        std::vector<Span> out;
        out.reserve(size_);
        for (std::size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
        return out;
    }

    bool operator==(const SpanList& other) const { return to_vector() == other.to_vector(); }
    bool operator==(const std::vector<Span>& other) const { return to_vector() == other; }

private:
    static constexpr std::size_t kInline = 3;
    static constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();

    void release() {
        if (on_heap_) delete[] heap_;
        on_heap_ = false;
        size_ = 0;
        packed_[0] = 0;
    }
    void copy(const SpanList& other) {
        if (other.on_heap_) {
            assign(std::span<const Span>(other.heap_, other.size_));
            return;
        }
        size_ = other.size_;
        std::copy(other.packed_, other.packed_ + 2 * kInline, packed_);
    }
    // Takes `other`'s spans and leaves it empty.
    void take(SpanList& other) {
        size_ = other.size_;
        on_heap_ = other.on_heap_;
        if (on_heap_) {
            heap_ = other.heap_;
        } else {
            std::copy(other.packed_, other.packed_ + 2 * kInline, packed_);
        }
        other.on_heap_ = false;
        other.size_ = 0;
    }

    union {
        std::uint32_t packed_[2 * kInline];  // start, end of each span
        Span* heap_;
    };
    std::uint32_t size_ = 0;
    bool on_heap_ = false;
};

}  // namespace tolm_formats::sugarcube::registries::variable_tree
