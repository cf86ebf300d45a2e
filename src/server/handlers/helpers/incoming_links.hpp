#pragma once
// Which passages point at each passage: built once over every link and graph
// edge of the workspace, then answered per name without scanning again.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/graph/passage_graph.hpp"
#include "core/workspace/workspace.hpp"

namespace tolm_server::handlers::helpers::incoming_links {

class IncomingLinkIndex {
public:
    // A passage counts as a source of N when one of its links targets N
    // exactly (untrimmed) or the graph has an edge from it into N; the same
    // rule as `diagnostics::incoming_link_sources`.
    static IncomingLinkIndex build(const tolm_core::workspace::Workspace& workspace);

    // The distinct source names, sorted; empty for a name nothing points at.
    const std::vector<std::string>& sources(std::string_view name) const;
    std::size_t count(std::string_view name) const { return sources(name).size(); }

private:
    std::unordered_map<std::string, std::vector<std::string>, tolm_core::graph::StringHash, std::equal_to<>>
        sources_;
};

}  // namespace tolm_server::handlers::helpers::incoming_links
