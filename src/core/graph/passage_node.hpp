#pragma once
// Node and edge data of the passage graph, and the node derived from a passage.
#include <optional>
#include <string>
#include <string_view>

#include "core/graph/edge_type.hpp"
#include "core/passage.hpp"

namespace tolm_core::graph {

struct PassageNode {
    std::string name;
    std::string file;  // document URI text; empty for a placeholder
    bool is_special = false;
    bool is_metadata = false;
    bool is_placeholder = false;
    std::optional<passage::SpecialPassageLayer> layer;
    passage::PassageCategory category = passage::PassageCategory::Ordinary;
    std::optional<passage::SpecialPassageBehavior> behavior;
    bool operator==(const PassageNode&) const = default;
};

struct PassageEdge {
    std::optional<std::string> label;
    EdgeType edge_type = EdgeType::Navigation;
    // While `edge_type` is Broken: the type the edge had or would have.
    std::optional<EdgeType> saved_type;
    bool operator==(const PassageEdge&) const = default;
};

// The node for a stand-in of a link target that has no passage.
PassageNode placeholder_node(std::string name);

// The node for `p`, held by the document whose URI text is `file`.
PassageNode node_from_passage(const passage::Passage& p, std::string_view file);

}  // namespace tolm_core::graph
