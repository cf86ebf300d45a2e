#pragma once
// The kind of edge a passage's link is, judged from its top-level macros.
#include <optional>
#include <string_view>

#include "core/graph/edge_type.hpp"
#include "core/passage.hpp"

namespace tolm_formats::sugarcube::graph::edge_classify {

// None when no top-level macro names the target with a deciding name; the
// graph then treats the link as navigation.
std::optional<tolm_core::graph::EdgeType> classify_edge_impl(const tolm_core::passage::Passage& passage,
                                                             std::string_view target);

}  // namespace tolm_formats::sugarcube::graph::edge_classify
