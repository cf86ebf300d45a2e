#pragma once
// "textDocument/linkedEditingRange": on a passage header, the passage name
// together with the target names of the links to it in the same file, so
// that renaming the header renames those links as one types.
#include <nlohmann/json.hpp>

#include "server/state.hpp"

namespace tolm_server::handlers::editing {

using json = nlohmann::json;

// The header's name range first, then each link target in file order; null
// off a header line or for an uncached document.
json linked_editing_range(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::editing
