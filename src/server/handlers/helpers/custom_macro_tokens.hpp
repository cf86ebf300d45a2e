#pragma once
// A call of a custom macro (a widget, a Macro.add definition) is coloured
// apart from a built-in one by the definitions registered when the calling
// file was parsed. When definitions come or go in another file, the calls
// in the files parsed before are coloured again here, so that every file
// shows what a parse against the definitions held now would show: in place
// where the calling file does not define the macro itself, by parsing the
// file again where it does (its own definitions count only from the
// passage on where the parse registers them).
//
// Typing in a widget's body leaves the definitions alone and costs a
// comparison of them; a definition that comes or goes costs a look at the
// tokens of the files whose text mentions its name.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/passage.hpp"

namespace tolm_server::state {
struct ServerStateInner;
class ServerState;
}  // namespace tolm_server::state

namespace tolm_server::handlers::helpers::custom_macro_tokens {

// The custom macro definitions, (name, file URI) in order, and the story
// format the stored tokens were last brought up to date with (none before
// the first time).
struct Tracker {
    std::vector<std::pair<std::string, std::string>> definitions;
    std::optional<tolm_core::passage::StoryFormat> format;
};

// Within a write section: colours again the calls whose macro's definitions
// changed since the last time, and those of files changed since the
// diagnostics were last published when there are several (the definitions
// may have changed between their parses). With `everything`, every file's
// calls are looked at (after an indexing). Nothing before the workspace is
// indexed. True when some file's tokens changed.
bool follow(state::ServerStateInner& inner, bool everything = false);

// The same in a write section of its own, taken only when there is
// something to do.
bool follow(state::ServerState& server);

}  // namespace tolm_server::handlers::helpers::custom_macro_tokens
