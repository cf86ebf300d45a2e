#pragma once
// Result of "tolm/graph": the story graph as the extension's graph view shows
// it. The records go on the wire through their writers only
// (results_graph_write).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm_server::lsp_ext {

struct TolmGraphNode {
    std::string id;  // the passage name
    std::string label;
    std::string file;
    std::uint32_t line = 0;
    std::vector<std::string> tags;
    std::uint32_t out_degree = 0;
    std::uint32_t in_degree = 0;
    bool is_special = false;
    bool is_metadata = false;
    bool is_unreachable = false;
    bool is_start = false;
    std::optional<double> position_x;  // left out when absent
    std::optional<double> position_y;  // left out when absent
    std::vector<std::string> var_writes;
    std::vector<std::string> var_reads;
    std::optional<std::string> group;  // left out when absent
    std::optional<std::string> color;  // left out when absent
    std::optional<double> size_w;      // left out when absent
    std::optional<double> size_h;      // left out when absent
};

struct TolmGraphEdge {
    std::string source;
    std::string target;
    std::string edge_type;  // "navigation", "upstream", "include" or "broken"
    std::optional<std::string> display_text;
};

struct TolmGameLoop {
    std::vector<std::string> members;
    std::optional<std::string> header;
    bool has_mutation = false;
};

struct TolmGraphResponse {
    std::vector<TolmGraphNode> nodes;
    std::vector<TolmGraphEdge> edges;
    std::vector<TolmGameLoop> game_loops;
    std::optional<std::string> layout;
};

}  // namespace tolm_server::lsp_ext
