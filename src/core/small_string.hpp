/*
 * Stores a text in one of two layouts inside the same 16 bytes and reads both through view(), on
 * which the accessors, comparisons and joins are built. The last byte selects the layout.
 * Constructors from text fill the bytes through assign(), while a move takes them over.
 * Assignments build the new value first or release the old buffer, so each heap buffer has one
 * owner that deletes it.
 */
#pragma once
// An immutable byte string in 16 bytes: up to 15 bytes are held in place,
// longer ones on the heap in a buffer of exactly their size. For the many
// short texts of the parsed records (macro names, arguments, pieces of
// prose), where a std::string takes 32 bytes.
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tolm_core {

// Holds bytes, not a C string: no terminating zero is stored, so data() has to be used together
// with size(). For a short text the views from view(), data() and substr() point into the object
// itself, so they end when it is changed, moved from or destroyed.
class SmallString {
public:
    static constexpr std::size_t kInline = 15;

    SmallString() noexcept { set_empty(); }
    SmallString(std::string_view text) { assign(text); }
    SmallString(const std::string& text) : SmallString(std::string_view(text)) {}
    SmallString(const char* text) : SmallString(std::string_view(text)) {}
    SmallString(const SmallString& other) { assign(other.view()); }
    SmallString(SmallString&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        // The source has to become empty, or both destructors would delete the same buffer.
        other.set_empty();
    }
    SmallString& operator=(const SmallString& other) {
        if (this != &other) {
            // The copy is made before anything is given up: if its allocation throws, this string
            // keeps its old text. After the swap the old buffer goes with the copy's destructor.
            SmallString copy(other);
            swap(copy);
        }
        return *this;
    }
    SmallString& operator=(SmallString&& other) noexcept {
        if (this != &other) {
            // The old buffer has to go before its pointer is overwritten. Without the self-move
            // test this would delete the text about to be taken.
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.set_empty();
        }
        return *this;
    }
    SmallString& operator=(std::string_view text) {
        // The text may be a view into this very string, as in s = s.substr(3), so it is copied
        // before the old buffer is released.
        SmallString copy(text);
        swap(copy);
        return *this;
    }
    SmallString& operator=(const std::string& text) { return *this = std::string_view(text); }
    SmallString& operator=(const char* text) { return *this = std::string_view(text); }
    ~SmallString() { release(); }

    void swap(SmallString& other) noexcept {
        unsigned char tmp[sizeof bytes_];
        std::memcpy(tmp, bytes_, sizeof bytes_);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memcpy(other.bytes_, tmp, sizeof bytes_);
    }

    std::string_view view() const noexcept {
        if (is_heap()) return {heap_pointer(), heap_size()};
        return {reinterpret_cast<const char*>(bytes_), bytes_[kTag]};
    }
    operator std::string_view() const noexcept { return view(); }
    // A copy, where a std::string is wanted.
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }

    const char* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept { return view().size(); }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    char operator[](std::size_t i) const noexcept { return view()[i]; }
    char front() const noexcept { return view().front(); }
    char back() const noexcept { return view().back(); }
    auto begin() const noexcept { return view().begin(); }
    auto end() const noexcept { return view().end(); }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
    std::size_t find(std::string_view part, std::size_t from = 0) const noexcept { return view().find(part, from); }
    std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }
    std::string_view substr(std::size_t from, std::size_t count = std::string_view::npos) const {
        return view().substr(from, count);
    }

    friend bool operator==(const SmallString& a, const SmallString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const SmallString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const SmallString& a, const std::string& b) noexcept { return a.view() == b; }
    // A const char* converts both to SmallString and to std::string_view, so without this overload
    // a comparison with a literal would be ambiguous.
    friend bool operator==(const SmallString& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const SmallString& a, const SmallString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::string operator+(std::string_view a, const SmallString& b) { return joined(a, b.view()); }
    friend std::string operator+(const std::string& a, const SmallString& b) { return joined(a, b.view()); }
    friend std::string operator+(const char* a, const SmallString& b) { return joined(a, b.view()); }
    friend std::string operator+(const SmallString& a, std::string_view b) { return joined(a.view(), b); }
    friend std::string operator+(const SmallString& a, const std::string& b) { return joined(a.view(), b); }
    friend std::string operator+(const SmallString& a, const char* b) { return joined(a.view(), b); }
    friend std::ostream& operator<<(std::ostream& out, const SmallString& s) { return out << s.view(); }

private:
    static_assert(std::endian::native == std::endian::little, "the tag byte is the size word's top byte");
    // Byte 15 tells the form: a size up to 15 held in place, or kHeapTag
    // with a pointer in bytes 0-7 and the size in bytes 8-14.
    static constexpr std::size_t kTag = 15;
    // No size held in place can equal this value, as those end at 15.
    static constexpr unsigned char kHeapTag = 0x80;

    static std::string joined(std::string_view a, std::string_view b) {
        std::string out;
        out.reserve(a.size() + b.size());
        out.append(a);
        out.append(b);
        return out;
    }

    bool is_heap() const noexcept { return bytes_[kTag] == kHeapTag; }
    const char* heap_pointer() const noexcept {
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t heap_size() const noexcept {
        std::uint64_t word;
        std::memcpy(&word, bytes_ + 8, sizeof word);
        return static_cast<std::size_t>(word & 0x00FFFFFFFFFFFFFFull);
    }
    // All zero bytes are the empty string: tag 0 means a size of 0 held in place, with nothing to
    // delete.
    void set_empty() noexcept { std::memset(bytes_, 0, sizeof bytes_); }
    void release() noexcept {
        if (is_heap()) delete[] heap_pointer();
    }
    // Overwrites the bytes without releasing them, so the object must own no buffer yet. The
    // constructors call it directly; assignment goes through a temporary.
    void assign(std::string_view text) {
        set_empty();
        if (text.size() <= kInline) {
            // An empty view may hold a null pointer, which memcpy must not be given even for 0
            // bytes.
            if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
            bytes_[kTag] = static_cast<unsigned char>(text.size());
            return;
        }
        char* p = new char[text.size()];
        std::memcpy(p, text.data(), text.size());
        std::memcpy(bytes_, &p, sizeof p);
        // For 20 bytes of text the word is 0x8000000000000014: little-endian order puts 0x14 in
        // byte 8 and the tag 0x80 in byte 15.
        const std::uint64_t word =
            static_cast<std::uint64_t>(text.size()) | (static_cast<std::uint64_t>(kHeapTag) << 56);
        std::memcpy(bytes_ + 8, &word, sizeof word);
    }

    alignas(8) unsigned char bytes_[16];
};

static_assert(sizeof(SmallString) == 16);

}  // namespace tolm_core
