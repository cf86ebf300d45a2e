/*
 * Gathers link targets into chains inside one shared array, then answers queries by joining a
 * chain with the graph's incoming edges.
 */
#include "server/handlers/helpers/incoming_links.hpp"

#include <algorithm>

#include "core/graph/link_targets.hpp"

namespace tolm_server::handlers::helpers::incoming_links {

IncomingLinkIndex IncomingLinkIndex::build(const tolm_core::workspace::Workspace& workspace) {
    IncomingLinkIndex index;
    index.workspace_ = &workspace;
    // Counts all links first as an upper bound for the reservation; the filter below may keep
    // fewer.
    std::size_t links = 0;
    for (const auto& document : workspace.documents()) {
        for (const auto& passage : document.passages) links += passage.links.size();
    }
    index.entries_.reserve(links);
    index.heads_.reserve(workspace.passage_count());
    const auto characters = workspace.address_characters();
    for (const auto& document : workspace.documents()) {
        for (const auto& passage : document.passages) {
            for (const auto& link : passage.links) {
                if (!tolm_core::graph::is_link_under(link, characters)) continue;
                // A new entry goes in front of its target's chain, and `kEnd` marks a chain's end.
                // If A and then B link to X, the entries are {A, kEnd} and {B, 0} with head 1, so
                // the walk yields B, then A.
                auto [head, inserted] = index.heads_.try_emplace(link.target, kEnd);
                index.entries_.push_back(Entry{passage.name, head->second});
                head->second = static_cast<std::uint32_t>(index.entries_.size() - 1);
            }
        }
    }
    return index;
}

std::vector<std::string_view> IncomingLinkIndex::sources(std::string_view name) const {
    std::vector<std::string_view> out;
    if (auto head = heads_.find(name); head != heads_.end()) {
        for (std::uint32_t e = head->second; e != kEnd; e = entries_[e].next) out.push_back(entries_[e].source);
    }
    // Null in an index that was default-constructed and not built.
    if (workspace_) {
        const auto& graph = workspace_->graph;
        if (auto node = graph.node_index(name)) {
            const auto& g = graph.graph();
            for (auto e = g.first_in(*node); e != tolm_core::graph::kNoIndex; e = g.next_in(e)) {
                out.push_back(g.node(g.source(e)).name);
            }
        }
    }
    // `unique` removes only adjacent repeats, so sorting must come first; a passage may appear
    // through several links and again through a graph edge.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace tolm_server::handlers::helpers::incoming_links
