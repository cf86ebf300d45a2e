#pragma once
// What tells that a story's value is an array: an element named by its
// index ("0" of "$inv.0", which "$inv[0]" reads or writes), or a use of
// the members only an array is used by here ("length", "push", "pop").
#include <string_view>

namespace tolm_formats::sugarcube::registries::variable_tree {

// Whether a path segment is an array's index ("0" of "$inv.0"): the
// elements of an array are the children named by their indices.
inline bool is_element_index(std::string_view segment) {
    if (segment.empty()) return false;
    for (char ch : segment) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

// Whether a member's name marks the value as an array.
inline bool is_array_marker(std::string_view name) { return name == "pop" || name == "push" || name == "length"; }

// Whether a child of a value in the tree tells that the value is an array:
// an element, or one of the array's own members.
inline bool tells_array(std::string_view child) { return is_element_index(child) || is_array_marker(child); }

}  // namespace tolm_formats::sugarcube::registries::variable_tree
