#pragma once
// Rope text buffer: a balanced tree (a treap) of text chunks with byte,
// character and line indexing. Edits cost O(log n) plus the size of the few
// chunks around the edit, never a copy of the whole text.
//
// Characters are Unicode scalar values as `text::decode_utf8` segments the
// text: a valid UTF-8 sequence is one character and every byte of an invalid
// sequence is a character of its own, so texts that are not valid UTF-8 keep
// every byte addressable. Lines are separated by line feeds only; a carriage
// return is ordinary line content.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tolm_core::rope {

class Rope {
public:
    Rope();
    explicit Rope(std::string_view text);
    Rope(const Rope& other);
    Rope& operator=(const Rope& other);
    Rope(Rope&& other) noexcept;
    Rope& operator=(Rope&& other) noexcept;
    ~Rope();

    std::size_t len_bytes() const;
    std::size_t len_chars() const;
    // Number of lines: line feeds plus one (an empty rope has one line).
    std::size_t len_lines() const;
    bool empty() const { return len_bytes() == 0; }

    // Index of the character holding `byte`; a byte inside a multi-byte
    // character gives that character. Offsets past the end clamp to len_chars().
    std::size_t byte_to_char(std::size_t byte) const;
    // Byte offset where character `ch` starts; past the end gives len_bytes().
    std::size_t char_to_byte(std::size_t ch) const;
    // Number of line feeds before `byte` (clamped to the end).
    std::size_t byte_to_line(std::size_t byte) const;
    // Byte offset just after the line-th line feed; 0 for line 0 and
    // len_bytes() when there are fewer line feeds.
    std::size_t line_to_byte(std::size_t line) const;
    std::size_t char_to_line(std::size_t ch) const { return byte_to_line(char_to_byte(ch)); }
    std::size_t line_to_char(std::size_t line) const { return byte_to_char(line_to_byte(line)); }

    // Inserts `text` before character `char_index` (clamped to the end).
    void insert(std::size_t char_index, std::string_view text);
    // Removes characters [char_start, char_end); both clamp to the end and an
    // empty or reversed range removes nothing.
    void remove(std::size_t char_start, std::size_t char_end);
    // Replaces bytes [start, end) with `text`. Offsets clamp to the end; a
    // reversed range removes nothing and inserts at `start`. Byte offsets need
    // not fall on character boundaries.
    void replace_bytes(std::size_t start, std::size_t end, std::string_view text);

    std::string to_string() const;
    // Bytes [start, end), clamped.
    std::string slice_bytes(std::size_t start, std::size_t end) const;
    // Calls `f` with every chunk in text order.
    void for_each_chunk(const std::function<void(std::string_view)>& f) const;

    // Shape of the tree, for tests and diagnostics.
    std::size_t chunk_count() const;
    std::size_t depth() const;

    // Compares the texts.
    bool operator==(const Rope& other) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
    std::uint64_t rng_state_;
};

}  // namespace tolm_core::rope
