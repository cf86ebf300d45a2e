/*
 * Gives each edge type its name as text, with "Navigation" for a value outside the enum.
 */
#include "core/graph/edge_type.hpp"

namespace tolm_core::graph {

std::string_view to_string(EdgeType t) {
    switch (t) {
        case EdgeType::Navigation: return "Navigation";
        case EdgeType::Upstream: return "Upstream";
        case EdgeType::Include: return "Include";
        case EdgeType::Broken: return "Broken";
    }
    return "Navigation";
}

}  // namespace tolm_core::graph
