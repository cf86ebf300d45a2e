/*
 * Wraps a unique_ptr that is null when there is no value, so T may still be incomplete where a
 * record declares such a member. Reading through `*` or `->` requires a value; test has_value
 * first.
 */
#pragma once
// An optional value held on the heap, so that a record may contain an
// optional value of its own type. Copies are deep.
#include <memory>
#include <optional>
#include <utility>

namespace tolm_core {

template <typename T>
class OptionalBox {
public:
    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    OptionalBox(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    OptionalBox(const OptionalBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    // Moving hands over the pointer and leaves the source empty, unlike a moved-from
    // std::optional.
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& other) {
        // The copy is made before the old value is freed, so `other` may be a box inside that old
        // value.
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(T value) {
        ptr_ = std::make_unique<T>(std::move(value));
        return *this;
    }
    OptionalBox& operator=(std::nullopt_t) {
        ptr_.reset();
        return *this;
    }

    bool has_value() const { return ptr_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        // Two empty boxes are equal; an empty one never equals a full one.
        if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }

    void reset() { ptr_.reset(); }

private:
    std::unique_ptr<T> ptr_;
};

}  // namespace tolm_core
