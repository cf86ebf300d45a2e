#pragma once
// Brings the passage graph from the old to the new passages of one edited
// document without rebuilding the whole graph.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/graph/link_targets.hpp"
#include "core/graph/passage_graph.hpp"
#include "core/passage.hpp"

namespace tolm_core::editing {

struct UpdateResult {
    std::vector<std::string> added;     // names only in the new version
    std::vector<std::string> removed;   // names only in the old version
    std::vector<std::string> modified;  // names in both
    bool changed = false;
};

// A navigation link that the story format resolved for a passage beyond its
// own links (for instance a computed target).
struct ResolvedLink {
    std::string source;
    std::optional<std::string> label;
    std::string target;
    std::optional<graph::EdgeType> hint;
    bool operator==(const ResolvedLink&) const = default;
};

// `file` is the document's URI text; `characters` are the story format's
// address characters (graph::is_conditional_link); `as_written`: whether the
// format takes link targets as written (graph::takes_targets_as_written).
UpdateResult graph_surgery(graph::PassageGraph& graph, const std::vector<passage::Passage>& old_passages,
                           const std::vector<passage::Passage>& new_passages, std::string_view file,
                           const std::vector<ResolvedLink>& resolved_links,
                           graph::AddressCharacters characters = graph::AddressCharacters::None,
                           bool as_written = false);

}  // namespace tolm_core::editing
