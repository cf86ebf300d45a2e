#pragma once
// JSON string literals written as the tree writer writes them: quotes,
// backslashes and control characters escaped, other characters copied, and
// invalid UTF-8 replaced as `dump_message` replaces it.
#include <string>
#include <string_view>

namespace tolm_server::jsonrpc {

// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tolm_server::jsonrpc
