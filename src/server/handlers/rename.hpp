#pragma once
// "textDocument/prepareRename" and "textDocument/rename": the request side;
// the symbol, its range and the edits come from the navigation module.
#include <nlohmann/json.hpp>

#include "server/jsonrpc/message.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::editing {

using json = nlohmann::json;

// The range and placeholder offered for the symbol under the cursor, or
// null; for a macro that a rename would refuse whatever its new name (see
// below), the same request-failed error as the rename.
jsonrpc::Reply prepare_rename(state::StateLock& inner, const json& params);
// A workspace edit (its `changes` map only) giving every occurrence the
// request's `newName` exactly as sent, or null when nothing can be renamed.
// A passage is not renamed to a name that Twee headers or links cannot hold
// as written (`tolm_core::passage_name::why_unwritable`), nor to one that
// the story format's link reader would not read back from the links written
// to it (`tolm_formats::plugin::why_link_unreadable`): the answer is then an
// invalid-params error whose message says why.
//
// Where the story's code also holds the passage's old name as a string that
// those edits leave alone (`helpers::names_in_code`), the rename would break
// the story silently. With `change_annotations` (the client confirms
// annotated edits) the answer is then `documentChanges`, the strings
// rewritten under an annotation that needs confirmation; without, a
// request-failed error names how many there are and the first few by file
// and line. A new name that such a string would not read back as is refused
// as above.
//
// A macro is renamed in every definition and call, those in the strings
// that the format prints as markup included; not to a name the format
// refuses for a macro (`FormatPlugin::why_macro_name_unusable`), an
// invalid-params error; and not while a string of the story's code that
// the format does not print so holds a call of it (`$.wiki('<<box>>')`),
// which the rename would leave calling the old name: a request-failed
// error names those strings by file and line.
//
// A function is renamed where the story's code calls or names it
// (`navigation::function_sites`); its refusals are `function_rename_refusal`'s.
jsonrpc::Reply rename(state::StateLock& inner, const json& params, bool change_annotations = false);

}  // namespace tolm_server::handlers::editing
