/*
 * Gives each property kind its fixed lower-case name.
 */
#include "formats/types/variables.hpp"

namespace tolm_formats::types {

std::string_view to_string(PropertyKind kind) {
    switch (kind) {
        case PropertyKind::Scalar: return "scalar";
        case PropertyKind::Object: return "object";
        case PropertyKind::Array: return "array";
        case PropertyKind::Unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "unknown";
}

}  // namespace tolm_formats::types
