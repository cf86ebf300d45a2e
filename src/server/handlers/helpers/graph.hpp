#pragma once
// Builds the whole passage graph of a workspace from its passages and links,
// with the story format's dynamic navigation and edge kinds.
#include "core/graph/passage_graph.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/plugin/format_registry.hpp"

namespace tolm_server::handlers::helpers::graph {

// One node per passage (documents in workspace order, passages in file
// order), one edge per link with a target, Broken edges to missing passages,
// then the upstream edges of script and startup passages. Never fails.
tolm_core::graph::PassageGraph rebuild_graph(const tolm_core::workspace::Workspace& workspace,
                                             const tolm_formats::plugin::FormatRegistry& registry,
                                             tolm_core::passage::StoryFormat format);

}  // namespace tolm_server::handlers::helpers::graph
