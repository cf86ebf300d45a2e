#pragma once
// "textDocument/codeLens": above each passage header, how many links leave
// the passage ("{} links →") or, when none does, how many passages link to
// it ("{} refs"). Lenses are complete when sent; none is resolved later.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace/workspace.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::semantic {

using json = nlohmann::json;

// For each of `names`, the number of distinct passages that link to it:
// those holding a link whose target equals the name exactly, together with
// the sources of the graph's edges into it. One pass over the workspace's
// links for all the names, so that a file's lenses do not each walk them.
std::unordered_map<std::string_view, std::size_t> incoming_link_counts(const tolm_core::workspace::Workspace& workspace,
                                                                       const std::vector<std::string_view>& names);

json code_lens(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::semantic
