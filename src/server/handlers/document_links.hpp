#pragma once
// "textDocument/documentLink": every link of the document whose target
// passage exists becomes a clickable link to the file holding that passage.
#include <nlohmann/json.hpp>

#include "server/state.hpp"

namespace tolm_server::handlers::structure {

using json = nlohmann::json;

// Null while the server shuts down, for an uncached or unknown document, and
// when no link of it reaches an existing passage.
json document_link(state::StateLock& inner, const json& params, bool shutting_down);

}  // namespace tolm_server::handlers::structure
