/*
 * Carries a finished export as plain values that own their text, so it remains valid after the
 * graph changes. Edges and loops refer to passages by name, not by index or pointer. The map
 * aliases are the form in which per-passage data is handed to the export, where a missing key
 * means that nothing is known for that passage.
 */
#pragma once
// Records into which the passage graph is exported for the story-graph view.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/graph/edge_type.hpp"

namespace tolm_core::graph {

// Per-passage lists keyed by passage name (tags, variables written or read).
using NameListMap = std::unordered_map<std::string, std::vector<std::string>>;
using NameSet = std::unordered_set<std::string>;
using PositionMap = std::unordered_map<std::string, std::pair<double, double>>;
using NameTextMap = std::unordered_map<std::string, std::string>;

struct GraphEdgeExport {
    std::string source;
    std::string target;
    EdgeType edge_type = EdgeType::Navigation;
    // The edge's label; unset when the link has none.
    std::optional<std::string> display_text;
    bool operator==(const GraphEdgeExport&) const = default;
};

struct GameLoopExport {
    // Sorted by name, not in the order a player meets them.
    std::vector<std::string> members;
    // One of `members`; in a loop of a single passage, that passage itself.
    std::optional<std::string> header;
    // True once at least one member writes a variable.
    bool has_mutation = false;
    bool operator==(const GameLoopExport&) const = default;
};

struct GraphNodeExport {
    // Filled with the passage name, as `label` is; edges refer to nodes by this text.
    std::string id;
    std::string label;
    std::string file;
    std::vector<std::string> tags;
    std::uint32_t out_degree = 0;
    std::uint32_t in_degree = 0;
    bool is_special = false;
    bool is_metadata = false;
    bool is_unreachable = false;
    // Unset when the caller gave no position, which differs from a passage placed at 0, 0.
    std::optional<std::pair<double, double>> position;
    std::vector<std::string> var_writes;
    std::vector<std::string> var_reads;
    std::optional<std::string> group;
    std::optional<std::string> color;
    bool operator==(const GraphNodeExport&) const = default;
};

struct GraphExport {
    std::vector<GraphNodeExport> nodes;
    std::vector<GraphEdgeExport> edges;
    std::vector<GameLoopExport> game_loops;
};

}  // namespace tolm_core::graph
