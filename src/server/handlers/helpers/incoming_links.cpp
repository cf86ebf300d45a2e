#include "server/handlers/helpers/incoming_links.hpp"

#include <set>

namespace tolm_server::handlers::helpers::diagnostics {

namespace {

std::set<std::string, std::less<>> incoming_sources(const tolm_core::workspace::Workspace& workspace,
                                                    std::string_view name) {
    std::set<std::string, std::less<>> sources;
    for (const auto& document : workspace.documents()) {
        for (const auto& passage : document.passages) {
            if (sources.contains(passage.name)) continue;
            for (const auto& link : passage.links) {
                if (link.target == name) {
                    sources.insert(passage.name);
                    break;
                }
            }
        }
    }
    for (auto& source : workspace.graph.incoming_neighbors(name)) sources.insert(std::move(source));
    return sources;
}

}  // namespace

std::size_t count_incoming_links(const tolm_core::workspace::Workspace& workspace, std::string_view name) {
    return incoming_sources(workspace, name).size();
}

std::vector<std::string> incoming_link_sources(const tolm_core::workspace::Workspace& workspace,
                                               std::string_view name) {
    auto sources = incoming_sources(workspace, name);
    return {sources.begin(), sources.end()};
}

}  // namespace tolm_server::handlers::helpers::diagnostics
