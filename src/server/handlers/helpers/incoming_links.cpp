#include "server/handlers/helpers/incoming_links.hpp"

#include <algorithm>

namespace tolm_server::handlers::helpers::incoming_links {

IncomingLinkIndex IncomingLinkIndex::build(const tolm_core::workspace::Workspace& workspace) {
    IncomingLinkIndex index;
    auto& sources = index.sources_;
    for (const auto& document : workspace.documents()) {
        for (const auto& passage : document.passages) {
            for (const auto& link : passage.links) sources[link.target].push_back(passage.name);
        }
    }
    const auto& graph = workspace.graph.graph();
    for (tolm_core::graph::EdgeIndex e = 0; e < graph.edge_bound(); ++e) {
        if (!graph.contains_edge(e)) continue;
        sources[graph.node(graph.target(e)).name].push_back(graph.node(graph.source(e)).name);
    }
    for (auto& [target, names] : sources) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    return index;
}

const std::vector<std::string>& IncomingLinkIndex::sources(std::string_view name) const {
    static const std::vector<std::string> kNone;
    auto it = sources_.find(name);
    return it == sources_.end() ? kNone : it->second;
}

}  // namespace tolm_server::handlers::helpers::incoming_links
