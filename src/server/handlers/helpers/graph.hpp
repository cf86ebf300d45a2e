#pragma once
// Builds the whole passage graph of a workspace from its passages and links,
// with the story format's dynamic navigation and edge kinds.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/graph/passage_graph.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/plugin/format_registry.hpp"

namespace tolm_server::handlers::helpers::graph {

// One node per passage name (its first passage in walking order gives the
// node's data), one edge per link with a target, Broken edges to missing
// passages, then the upstream edges of script and startup passages. Never
// fails.
tolm_core::graph::PassageGraph rebuild_graph(const tolm_core::workspace::Workspace& workspace,
                                             const tolm_formats::plugin::FormatRegistry& registry,
                                             tolm_core::passage::StoryFormat format);

// The plugin's typing of links without a hint; empty without a plugin.
tolm_core::workspace::EdgeClassifier edge_classifier(const tolm_formats::plugin::FormatPlugin* plugin);

// The plugin's dynamic navigation links of one document, one list per
// passage, for the format version in use; empty without a plugin.
tolm_core::workspace::DynamicLinks resolve_document_links(
    const tolm_formats::plugin::FormatPlugin* plugin, const tolm_core::document::Document& document,
    const tolm_formats::types::VarStringMap& var_strings,
    std::optional<tolm_core::workspace::FormatVersion> format_version);
// The same for some passages of a document; empty when none has any.
tolm_core::workspace::DynamicLinks resolve_passage_links(
    const tolm_formats::plugin::FormatPlugin* plugin, std::span<const tolm_core::passage::Passage> passages,
    const tolm_formats::types::VarStringMap& var_strings,
    std::optional<tolm_core::workspace::FormatVersion> format_version);

// Shape measures of the workspace's passage graph for the story profile.
// Nodes made for missing link targets count like any other node, and every
// edge counts (two links between the same passages are two edges).

// The largest breadth-first depth reached from `start`; 0 when no node has
// that name.
std::uint32_t compute_max_depth(const tolm_core::workspace::Workspace& workspace, std::string_view start);
// The number of weakly connected components.
std::uint32_t compute_connected_components(const tolm_core::workspace::Workspace& workspace);
// The mean, over nodes with at least two outgoing edges, of the share of
// ordered successor pairs joined by an edge (repeated edges counted per
// edge); 0 when no node qualifies.
double compute_avg_clustering(const tolm_core::workspace::Workspace& workspace);

}  // namespace tolm_server::handlers::helpers::graph
