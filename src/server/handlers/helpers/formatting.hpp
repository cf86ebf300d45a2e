#pragma once
// The Twee layout of a whole file: no trailing white space but what the
// story reads (what a backslash escapes at the end of a passage header,
// which is part of its name, and in passage bodies what significant_space
// keeps for the story's format), a space after the "::" of a passage header
// and an empty line before every header that does not start the file.
#include <string_view>
#include <vector>

#include "server/handlers/helpers/significant_space.hpp"
#include "server/handlers/helpers/text_edit.hpp"

namespace tolm_server::handlers::helpers::formatting {

// The edits that bring `text` to that layout. When the lines themselves
// change (white space removed, empty lines added), one edit replaces
// everything up to the end of the last line, so the final line break stays
// as it is; otherwise only the spaces missing after "::" are inserted, in
// line order. A text already in layout gets no edit. Lines end where the
// editor ends them ("\n", "\r\n" or a lone "\r"); each keeps its own break,
// and an added empty line takes the break of the line before it, so a file
// keeps its line ends.
// Passage bodies are read as `story` reads them; by default the format is
// not known, and what any format reads stays.
std::vector<text_edit::TextEdit> format_twee_text(std::string_view text,
                                                  const significant_space::StoryReading& story = {});

}  // namespace tolm_server::handlers::helpers::formatting
