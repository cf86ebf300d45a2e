#pragma once
// Which names a passage can be given where the server writes the name itself
// (a rename, a link): the name goes raw into a Twee header and into link markup, so
// it must not hold what either reads as markup.
#include <optional>
#include <string>
#include <string_view>

namespace tolm_core::passage_name {

// Why `name` cannot be written as a passage name, naming the first character
// (or pair) at fault; none when it can. Refused: an empty or blank name,
// white space at either end, a line break, the link markup "[", "]", "|",
// "->" and "<-", and the header markup "{" and "}". A backslash is no
// fault: a header writes it escaped ("\\"), and links take it as it is.
std::optional<std::string> why_unwritable(std::string_view name);

// Why `[[name]]` would not link to the passage `name` in every story
// format: an empty name, a line break, or the link markup "[", "]", "|",
// "->" and "<-"; none when it would.
std::optional<std::string> why_unlinkable(std::string_view name);

}  // namespace tolm_core::passage_name
