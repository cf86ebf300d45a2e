#pragma once
// An optional value held on the heap, so that a record may contain an
// optional copy of its own type. Copies are deep.
#include <memory>
#include <utility>

namespace tolm_formats::types {

template <typename T>
class OptionalBox {
public:
    OptionalBox() = default;
    OptionalBox(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    OptionalBox(const OptionalBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(const OptionalBox& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;

    bool has_value() const { return ptr_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    void reset() { ptr_.reset(); }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }

private:
    std::unique_ptr<T> ptr_;
};

}  // namespace tolm_formats::types
