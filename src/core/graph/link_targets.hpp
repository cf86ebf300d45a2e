#pragma once
// Link targets that name no passage by design: web addresses and other URLs,
// and targets the story computes while it runs. A link to such a target that
// no passage answers stays out of the passage graph, so it is no broken link.
#include <string_view>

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

}  // namespace tolm_core::graph
