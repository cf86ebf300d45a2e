#pragma once
// How the messages about `.vscode/tolm.json` quote a text of the file.
#include <string>
#include <string_view>

namespace tolm_core::workspace {

// In double quotes, escaped, and cut short with an ellipsis when long, so
// that a huge value makes a message of a line.
std::string quoted_setting(std::string_view value);

}  // namespace tolm_core::workspace
