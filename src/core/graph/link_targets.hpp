#pragma once
// Link targets that name no passage by design: web addresses and other URLs,
// and targets the story computes while it runs. A link to such a target that
// no passage answers stays out of the passage graph, so it is no broken link.
//
// `link_role` is the one rule for what a link of the model is; the graph and
// every editor feature that reads links as links to passages ask it.
#include <string_view>

#include "core/passage.hpp"
#include "core/text.hpp"

namespace tolm_core::graph {

// A URL scheme and ":" at the start, with no blank before the colon nor
// right after it: "https://example.com", "mailto:a@b.c". "Day 1: Morning" is
// no URL.
bool is_url_target(std::string_view target);

// A target computed while the story runs: a story or temporary variable,
// with or without a property path ("$dest", "_t", "$B.destination"), a
// backquoted expression, a function call ("passage()"), a macro call
// ("(print: $x)") or a template ("<%= s.room %>/Hall").
bool is_run_time_target(std::string_view target);

// Either of the two above.
bool is_non_passage_target(std::string_view target);

// What a link is for the story.
enum class LinkRole {
    // A link to the passage its (trimmed) target names; a broken link while
    // no passage has that name.
    Passage,
    // A link that names no passage: a web address, a target computed while
    // the story runs, or a blank target.
    NoPassage,
    // No link at all: a hook holding a bare name that no passage has.
    NotALink,
};

// Whether the link leads to a passage only while a passage of its target's
// name exists (a web address, a run-time target, a bare-name hook); such a
// link makes a graph edge only then.
bool is_conditional_link(const passage::Link& link);

// The link's role; `target_exists` answers whether a passage of the link's
// target name exists, and is asked only when that decides.
template <typename TargetExists>
LinkRole link_role(const passage::Link& link, TargetExists&& target_exists) {
    if (text::trim(link.target).empty()) return LinkRole::NoPassage;
    if (!is_conditional_link(link) || target_exists()) return LinkRole::Passage;
    return link.only_if_passage_exists ? LinkRole::NotALink : LinkRole::NoPassage;
}

}  // namespace tolm_core::graph
