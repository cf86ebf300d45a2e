#pragma once
// "textDocument/inlayHint": at the start of each passage header inside the
// requested range, the story variables certainly set when the passage is
// entered ("// init: ..."), from the story's forward dataflow. The dataflow
// is kept between requests (see `helpers::story_dataflow`) and, when it must
// be computed again, computed after the request has let go of the state
// lock: the edits sent behind the request are not held back by it.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/analysis/variable_flow.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::semantic {

using json = nlohmann::json;

// "// init: " with the five smallest names of the set (byte order) joined by
// ", ", and ", … +N" for the N names beyond them; empty for an empty set.
std::string init_label(const tolm_core::analysis::VariableFlow& flow, tolm_core::analysis::VariableFlow::Set initialised);

// Null while the server shuts down, for an uncached or unknown document, and
// when no passage whose header line lies in the range (params.range, both
// ends included; the whole file without one) is entered with a variable set.
json inlay_hint(state::StateLock& inner, const json& params, bool shutting_down);

}  // namespace tolm_server::handlers::semantic
