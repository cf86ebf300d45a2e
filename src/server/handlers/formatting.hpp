#pragma once
// "textDocument/formatting", "textDocument/rangeFormatting" and
// "textDocument/onTypeFormatting": the Twee layout of the document's text
// (its passages read as the story's format reads them), and the closing "]]" or ">>" when a link or macro tag is being typed.
#include <nlohmann/json.hpp>

#include "server/state.hpp"

namespace tolm_server::handlers::editing {

using json = nlohmann::json;

// The edits of the whole document; null without a text, for a script file or
// when nothing changes.
json formatting(state::StateLock& inner, const json& params);

// The edits of the whole document that lie within the lines of the range;
// null when none does.
json range_formatting(state::StateLock& inner, const json& params);

// The editor sends the position after the typed character, already in the
// text. A "]" typed right after "[[" gets the "]" that closes the link, a ">"
// typed right after "<<" the ">" that closes the tag (in a format whose macros
// are written "<<name>>"), each inserted at the position unless that
// character already follows; null otherwise.
json on_type_formatting(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::editing
