#pragma once
// "textDocument/inlayHint": at the start of each passage header, the story
// variables certainly set when the passage is entered ("// init: ..."), from
// the story's forward dataflow. Hints cover the whole file; the requested
// range is not read.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/analysis/analysis_engine.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::semantic {

using json = nlohmann::json;

// "// init: " with the five smallest names (byte order) joined by ", ", and
// ", … +N" for the N names beyond them; empty for an empty set.
std::string init_label(const tolm_core::analysis::VarNameSet& initialised);

// Null while the server shuts down, for an uncached or unknown document, and
// when no passage of it is entered with a variable set.
json inlay_hint(state::StateLock& inner, const json& params, bool shutting_down);

}  // namespace tolm_server::handlers::semantic
