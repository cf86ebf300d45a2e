#pragma once
// "tolm/profile": counts, word statistics, link distribution, tag statistics
// and graph-shape measures of the whole story.
#include <cstdint>
#include <vector>

#include "server/lsp_ext/params.hpp"
#include "server/lsp_ext/results_profile.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::profile {

// Computed under the read side of the lock from the current model. Never fails.
lsp_ext::TolmProfileResponse tolm_profile(state::StateLock& lock, const lsp_ext::TolmProfileParams& params);

// Word and out-link statistics of the passages that are not metadata
// passages, one entry each in `words` and `out_links`.
lsp_ext::TolmComplexityMetrics complexity_metrics(std::vector<std::uint32_t> words,
                                                  const std::vector<std::uint32_t>& out_links);

}  // namespace tolm_server::handlers::profile
