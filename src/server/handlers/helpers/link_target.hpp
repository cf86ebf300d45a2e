#pragma once
// Where the target of a link is written inside the link's text.
#include <optional>
#include <string_view>

#include "core/passage.hpp"
#include "core/span.hpp"

namespace tolm_server::handlers::helpers::link_target {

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

// Exactly the bytes of the link's target name (trimmed of white space) in
// the text: found inside the target part when there is one, else as a
// quoted argument of the link, else as the first occurrence in the link.
// None when the name is empty or not written inside the link.
std::optional<tolm_core::ByteRange> target_name_bytes(std::string_view text, const tolm_core::passage::Passage& passage,
                                                      const tolm_core::passage::Link& link);

}  // namespace tolm_server::handlers::helpers::link_target
