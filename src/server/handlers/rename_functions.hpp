#pragma once
// What a rename of one of the story's JavaScript functions refuses.
#include <optional>
#include <string>
#include <string_view>

#include "formats/plugin/format_plugin.hpp"
#include "server/jsonrpc/message.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::editing {

// Why the function `name` cannot be renamed, whatever its new name: the
// story's code calls it in strings it runs as code, which no edit can tell
// from text (a request-failed error naming them). With `new_name`, also why
// not to that name: it is no name the format runs a function under
// (`CodeNameReader::why_function_name_unusable`), the name of another of the
// story's functions, or the story's code names a
// binding so already, which the calls would then reach (an invalid-params
// error). None when the rename may go ahead.
std::optional<jsonrpc::ResponseError> function_rename_refusal(const state::ServerStateInner& state,
                                                              const tolm_formats::plugin::FormatPlugin& plugin,
                                                              const std::string& name,
                                                              const std::optional<std::string>& new_name);

}  // namespace tolm_server::handlers::editing
