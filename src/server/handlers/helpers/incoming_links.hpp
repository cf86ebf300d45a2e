#pragma once
// The passages that lead to a passage: those with a link to it and those
// with a graph edge into it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/workspace.hpp"

namespace tolm_server::handlers::helpers::diagnostics {

// Distinct names of the passages that hold a link whose target equals `name`
// exactly (any document) or that have a graph edge of any type into it.
std::size_t count_incoming_links(const tolm_core::workspace::Workspace& workspace, std::string_view name);
// The same passage names, sorted in byte order.
std::vector<std::string> incoming_link_sources(const tolm_core::workspace::Workspace& workspace,
                                               std::string_view name);

}  // namespace tolm_server::handlers::helpers::diagnostics
