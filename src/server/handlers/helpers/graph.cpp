#include "server/handlers/helpers/graph.hpp"

#include <map>
#include <string>

namespace tolm_server::handlers::helpers::graph {

using tolm_core::workspace::DynamicLinks;

tolm_core::workspace::EdgeClassifier edge_classifier(const tolm_formats::plugin::FormatPlugin* plugin) {
    if (!plugin) return {};
    return [plugin](const tolm_core::passage::Passage& source, std::optional<std::string_view> display,
                    std::string_view target) { return plugin->classify_edge(source, display, target); };
}

DynamicLinks resolve_document_links(const tolm_formats::plugin::FormatPlugin* plugin,
                                    const tolm_core::document::Document& document,
                                    const tolm_formats::types::VarStringMap& var_strings) {
    DynamicLinks out;
    if (!plugin) return out;
    bool any = false;
    out.resize(document.passages.size());
    for (std::size_t i = 0; i < document.passages.size(); ++i) {
        const auto& passage = document.passages[i];
        for (auto& link : plugin->resolve_dynamic_navigation_links(passage, var_strings)) {
            out[i].push_back({passage.name, std::move(link.label), std::move(link.target), link.edge_type});
            any = true;
        }
    }
    if (!any) out.clear();
    return out;
}

tolm_core::graph::PassageGraph rebuild_graph(const tolm_core::workspace::Workspace& workspace,
                                             const tolm_formats::plugin::FormatRegistry& registry,
                                             tolm_core::passage::StoryFormat format) {
    const auto* plugin = registry.get(format);
    std::map<std::string, DynamicLinks, std::less<>> links;
    if (plugin) {
        const auto var_strings = plugin->build_var_string_map(workspace);
        for (const auto& [uri, document] : workspace.document_map()) {
            auto resolved = resolve_document_links(plugin, document, var_strings);
            if (!resolved.empty()) links.emplace(uri, std::move(resolved));
        }
    }
    return workspace.build_graph(
        [&links](std::string_view uri) -> const DynamicLinks* {
            auto it = links.find(uri);
            return it == links.end() ? nullptr : &it->second;
        },
        edge_classifier(plugin));
}

}  // namespace tolm_server::handlers::helpers::graph
