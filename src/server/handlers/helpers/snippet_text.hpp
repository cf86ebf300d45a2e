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

// `text` with its line breaks (line feeds, carriage returns) left out: the
// text of an item for a client that writes it into the line as it stands.
std::string one_line(std::string_view text);

}  // namespace tolm_server::handlers::helpers::snippet_text
