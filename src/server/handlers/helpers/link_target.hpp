#pragma once
// Where the target of a link is written inside the link's text, and whether
// a link is a link to a passage at all.
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/graph/link_targets.hpp"
#include "core/passage.hpp"
#include "core/span.hpp"
#include "core/workspace/workspace.hpp"

namespace tolm_server::handlers::helpers::link_target {

// What the link is in this workspace, by the model's one rule
// (`tolm_core::graph::link_role`), the passage looked up by the name the
// link's target leads to (`Workspace::link_target_name`). Every feature that
// reads links as links to passages asks this.
tolm_core::graph::LinkRole role(const tolm_core::workspace::Workspace& workspace,
                                const tolm_core::passage::Link& link);

// A link to a passage, the passage present or not (a broken link).
bool is_passage_link(const tolm_core::workspace::Workspace& workspace, const tolm_core::passage::Link& link);

// How many of the passage's links are links to passages.
std::size_t passage_link_count(const tolm_core::workspace::Workspace& workspace,
                               const tolm_core::passage::Passage& passage);

// The absolute byte range of the whole link.
tolm_core::ByteRange link_bytes(const tolm_core::passage::Passage& passage, const tolm_core::passage::Link& link);

// For a link written "[[...]]" at `whole`, inside the brackets and before a
// setter ("]["): the part after the first "->", else after the first "|",
// else before the first "<-", else all of it. None for a link of another
// shape or beyond the text.
std::optional<tolm_core::ByteRange> bracket_target_part(std::string_view text, tolm_core::ByteRange whole);

// The target part of a link: the span the parser recorded for it when that
// lies inside the link, else `bracket_target_part`.
std::optional<tolm_core::ByteRange> target_part(std::string_view text, const tolm_core::passage::Passage& passage,
                                                const tolm_core::passage::Link& link);

// Exactly the bytes of the name the link's target leads to
// (`Workspace::link_target_name`: trimmed of white space, unless a passage
// has the name with it) in the text: found inside the target part and the
// white space around it when there is one, else as a quoted argument of the
// link, else as the first occurrence in the link, else (a name written with
// escapes) the target span the parser recorded. None when the name is empty
// or not written inside the link.
std::optional<tolm_core::ByteRange> target_name_bytes(const tolm_core::workspace::Workspace& workspace,
                                                      std::string_view text, const tolm_core::passage::Passage& passage,
                                                      const tolm_core::passage::Link& link);

// The quote of the string argument whose value is the link's target
// ("<<goto 'Hall'>>"): the story format reads that target as a JavaScript
// string, so a name written there is escaped for that quote. None for link
// markup and every other form. `name` is where the target's name is written
// (`target_name_bytes`).
std::optional<char> string_argument_quote(std::string_view text, const tolm_core::passage::Passage& passage,
                                          const tolm_core::passage::Link& link, tolm_core::ByteRange name);

// The quote of the HTML attribute value that names the link's target
// (`data-passage="Hall"`, '\0' for a bare `data-passage=Hall`): the browser
// reads that value with its character references decoded, so a name written
// there is escaped for HTML. None for every other form.
std::optional<char> attribute_value_quote(std::string_view text, const tolm_core::passage::Passage& passage,
                                          const tolm_core::passage::Link& link, tolm_core::ByteRange name);

// Whether the link is a macro argument written bare, with no quotes, that
// holds the name and nothing else ("<<goto Hall>>"): the story format reads
// a single word there, so a name that is not one must be written quoted.
bool is_bare_argument(const tolm_core::passage::Passage& passage, const tolm_core::passage::Link& link,
                      tolm_core::ByteRange name);

}  // namespace tolm_server::handlers::helpers::link_target
