#pragma once
// Completion snippets (tab stops "$1", placeholders "${1:text}", choices
// "${1|a,b|}", escapes "\$", "\}", "\\") for a client that does not expand
// them: the text the snippet gives when every placeholder keeps its default.
#include <string>
#include <string_view>

namespace tolm_server::handlers::helpers::snippet_text {

// `snippet` as plain text: tab stops and variables without a default give
// nothing, placeholders and variables their default text (nested ones
// expanded the same way), choices their first option, escapes the character
// they stand for. A "$" that starts none of these stays.
std::string plain_text(std::string_view snippet);

}  // namespace tolm_server::handlers::helpers::snippet_text
