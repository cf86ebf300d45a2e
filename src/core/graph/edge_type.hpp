#pragma once
#include <cstdint>
#include <string_view>

namespace tolm_core::graph {

// Kind of an edge of the passage graph. A `Broken` edge points at a passage
// that does not exist; the graph remembers its former type.
enum class EdgeType : std::uint8_t { Navigation = 0, Upstream = 1, Include = 2, Broken = 3 };

std::string_view to_string(EdgeType t);

}  // namespace tolm_core::graph
