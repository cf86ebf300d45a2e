/*
 * Builds the lenses shown above passage headers from the workspace graph and the cached text of
 * one document. code_lens first collects the outgoing edge count of each passage, then asks
 * incoming_link_counts about the passages that have none, and at last walks the passages again to
 * write the titles. The two walks must follow the same order, because the counts are matched by
 * index. Everything happens under one read lock, which also keeps the string views into the
 * workspace valid.
 */
#include "server/handlers/code_lens.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/graph/link_targets.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::semantic {

namespace {

using tolm_core::graph::kNoIndex;
namespace extent = helpers::passage_extent;

// A name without a node in the graph counts as having no outgoing edges, so its passage is treated
// as a dead end.
std::size_t outgoing_edges(const tolm_core::graph::PassageGraph& graph, std::string_view name) {
    auto node = graph.node_index(name);
    return node ? graph.graph().out_degree(*node) : 0;
}

}  // namespace

// The keys of the result are the views passed in `names`, so the strings behind them must outlive
// the returned map.
std::unordered_map<std::string_view, std::size_t> incoming_link_counts(const tolm_core::workspace::Workspace& workspace,
                                                                       const std::vector<std::string_view>& names) {
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> sources;
    // Each name gets its entry before the counting starts. Repeated names fall together, and a
    // name nobody links to still comes back with 0, which the lookup with at() in code_lens relies
    // on.
    for (const auto name : names) sources.try_emplace(name);
    const auto characters = workspace.address_characters();
    for (const auto& document : workspace.documents()) {
        for (const auto& passage : document.passages) {
            for (const auto& link : passage.links) {
                if (!tolm_core::graph::is_link_under(link, characters)) continue;
                // The set holds the names of the linking passages, not the links: three links from
                // "Hall" to "Cave" count as one.
                if (auto it = sources.find(link.target); it != sources.end()) it->second.insert(passage.name);
            }
        }
    }
    const auto& graph = workspace.graph;
    const auto& g = graph.graph();
    for (auto& [name, from] : sources) {
        auto node = graph.node_index(name);
        if (!node) continue;
        // Adds the sources of the incoming edges to the same set, so a passage already found
        // through its links is not counted again.
        for (auto e = g.first_in(*node); e != kNoIndex; e = g.next_in(e)) from.insert(g.node(g.source(e)).name);
    }
    std::unordered_map<std::string_view, std::size_t> counts;
    counts.reserve(sources.size());
    for (const auto& [name, from] : sources) counts.emplace(name, from.size());
    return counts;
}

json code_lens(state::StateLock& inner, const json& params) {
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    auto guard = inner.read();
    const auto cached = helpers::feature_frame::cached_document(*guard, *key);
    if (!cached || !cached->document) return nullptr;
    const auto* document = cached->document;

    const auto& workspace = guard->workspace;
    // Incoming links matter only for passages without outgoing ones.
    std::vector<std::size_t> outgoing;
    std::vector<std::string_view> dead_ends;
    outgoing.reserve(document->passages.size());
    for (const auto& passage : document->passages) {
        outgoing.push_back(outgoing_edges(workspace.graph, passage.name));
        if (outgoing.back() == 0) dead_ends.push_back(passage.name);
    }
    // The walk over the whole workspace is skipped when each passage of the document has outgoing
    // edges.
    const auto incoming = dead_ends.empty() ? std::unordered_map<std::string_view, std::size_t>()
                                            : incoming_link_counts(workspace, dead_ends);

    const std::string_view text = cached->text;
    // Built once for the text and used for the range of each lens, so the lines are not indexed
    // again per passage.
    const helpers::position::LineIndex lines(text);
    json::array_t lenses;
    for (std::size_t i = 0; i < document->passages.size(); ++i) {
        const auto& passage = document->passages[i];
        // at() finds its key here: a passage with no outgoing edges was put into dead_ends above,
        // and incoming has an entry for each of those names.
        const std::size_t refs = outgoing[i] > 0 ? 0 : incoming.at(passage.name);
        if (outgoing[i] == 0 && refs == 0) continue;
        const auto header = extent::header_line(text, extent::passage_start(text, passage));
        json command(json::value_t::object);
        // Outgoing links win: with 3 out the title is "3 links →" whatever comes in; with 0 out
        // and 2 linking passages it is "2 refs". A passage with neither was skipped above.
        command["title"] = outgoing[i] > 0 ? fmt::format("{} links →", outgoing[i]) : fmt::format("{} refs", refs);
        command["command"] = "";
        json lens(json::value_t::object);
        lens["range"] = helpers::position::to_json(lines.range(header.start, header.end));
        lens["command"] = std::move(command);
        lenses.push_back(std::move(lens));
    }
    return helpers::feature_frame::list_or_null(std::move(lenses));
}

}  // namespace tolm_server::handlers::semantic

namespace tolm_server::state {

json ServerState::code_lens(const json& params) { return handlers::semantic::code_lens(*inner, params); }

}  // namespace tolm_server::state
