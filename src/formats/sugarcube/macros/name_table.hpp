#pragma once
// Constant name tables: an entry type with a `name` field, sorted by name at
// compile time and searched by binary search without allocating.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tolm_formats::sugarcube::macros {

// A name with one text (a hover text, a description, a snippet ...).
struct NamedText {
    std::string_view name;
    std::string_view text;
};

template <typename Entry, std::size_t N>
constexpr std::array<Entry, N> sorted_by_name(std::array<Entry, N> entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// Only meaningful for a table already sorted by name.
template <typename Entry, std::size_t N>
constexpr bool names_distinct(const std::array<Entry, N>& sorted) {
    for (std::size_t i = 1; i < N; ++i) {
        if (sorted[i - 1].name == sorted[i].name) return false;
    }
    return true;
}

template <typename Entry>
constexpr const Entry* find_by_name(std::span<const Entry> sorted, std::string_view name) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                               [](const Entry& e, std::string_view n) { return e.name < n; });
    if (it == sorted.end() || it->name != name) return nullptr;
    return &*it;
}

}  // namespace tolm_formats::sugarcube::macros
