#pragma once
// Link targets that name no passage by design: web addresses and other URLs,
// and targets the story computes while it runs. A link to such a target that
// no passage answers stays out of the passage graph, so it is no broken link.
//
// `link_role` is the one rule for what a link of the model is; the graph and
// every editor feature that reads links as links to passages ask it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/passage.hpp"
#include "core/text.hpp"
#include "core/workspace/story_metadata.hpp"

namespace tolm_core::graph {

// A URL scheme and ":" at the start, with no blank before the colon nor a
// blank or a second colon right after it: "https://example.com",
// "mailto:a@b.c". "Day 1: Morning" and "Act::One" are no URLs.
bool is_url_target(std::string_view target);

// A target computed while the story runs: a story or temporary variable,
// with or without a property path ("$dest", "_t", "$B.destination"), a
// backquoted expression, a function call ("passage()"), a macro call
// ("(print: $x)") or a template ("<%= s.room %>/Hall").
bool is_run_time_target(std::string_view target);

// Either of the two above.
bool is_non_passage_target(std::string_view target);

// The characters that make a link markup target that names no passage a web
// address, by story format and version. SugarCube takes such a target for an
// external link when it holds any of them: "[[Music by K. M.|incompetech.com]]",
// "[[Manual|docs/manual.html]]".
enum class AddressCharacters : std::uint8_t {
    None = 0,             // formats without the rule
    SugarCubeBefore237,   // SugarCube up to 2.36: / . ? #
    SugarCube237,         // SugarCube from 2.37: / \ ?
    AnyVersion,           // the characters of every version together
};

// The characters of a story format at a version ("2.36.1"). A SugarCube story
// whose version is missing or unreadable is taken for the newest, 2.37 or
// later, as a new story gets it.
AddressCharacters address_characters(passage::StoryFormat format, std::optional<workspace::FormatVersion> version);

bool carries_address_character(std::string_view target, AddressCharacters characters);

// Whether the link is one at all under the story format's version, as its
// address characters tell that version: a link only the newer versions
// read (Link::newer_versions_only) is none under SugarCube up to 2.36; a
// story that names no version is read as the newest.
bool is_link_under(const passage::Link& link, AddressCharacters characters);

// Whether the story format's link markup names a passage whose name holds
// square brackets that balance: SugarCube's link lexer counts them, so
// "[[Shop [Event]]]" goes to "Shop [Event]" (a name a Twee 3 header writes
// "Shop \[Event\]").
bool links_carry_brackets(passage::StoryFormat format, std::string_view name);

// Whether a link makes an edge only while a passage of its target's name
// exists: a hook holding a bare name, a URL, a target computed at run time
// (recognised here, or marked so by the story format), or link markup whose
// target carries an address character. The one rule
// the graph and its indexes use.
bool is_conditional_link(const passage::Link& link, AddressCharacters characters);

// Whether the story format goes to the passage its link targets name as
// written, white space at their ends and all: Harlowe, Chapbook and Snowman
// take the target as the markup gives it and look the passage up by that
// exact name, so "[[ Lead]]" goes to " Lead" (and nowhere while no passage
// bears that name). SugarCube trims the target.
bool takes_targets_as_written(passage::StoryFormat format);

// The name of the passage a link target leads to. Twine keeps the white
// space at the ends of a passage name (":: \ Segundo desafio") and a story's
// links keep it too ("[[ Segundo desafio]]"). Where the format takes
// targets as written (`as_written`), the target itself, unless it is blank;
// elsewhere a target that names a passage exactly, white space and all,
// leads to that passage, and any other target leads to the passage its
// trimmed text names. `exists` answers whether a passage has the name it is
// given, and is asked only of a target with white space at an end.
template <typename Exists>
std::string_view target_passage_name(std::string_view target, Exists&& exists, bool as_written = false) {
    const std::string_view trimmed = text::trim(target);
    if (!trimmed.empty() && trimmed.size() != target.size() && (as_written || exists(target))) return target;
    return trimmed;
}

// Whether the target has white space at an end: which passage it leads to
// depends on whether a passage has its name as written.
bool has_outer_space(std::string_view target);

// What a link is for the story.
enum class LinkRole {
    // A link to the passage its target names (`target_passage_name`); a
    // broken link while no passage has that name.
    Passage,
    // A link that names no passage: a web address, a target computed while
    // the story runs, or a blank target.
    NoPassage,
    // No link at all: a hook holding a bare name that no passage has, or a
    // link the story format's version does not read.
    NotALink,
};

// The link's role under the story's address characters; `target_exists`
// answers whether the passage the link's target names
// (`target_passage_name`) exists, and is asked only when that decides.
template <typename TargetExists>
LinkRole link_role(const passage::Link& link, AddressCharacters characters, TargetExists&& target_exists) {
    if (!is_link_under(link, characters)) return LinkRole::NotALink;
    if (text::trim(link.target).empty()) return LinkRole::NoPassage;
    if (!is_conditional_link(link, characters) || target_exists()) return LinkRole::Passage;
    return link.only_if_passage_exists ? LinkRole::NotALink : LinkRole::NoPassage;
}

}  // namespace tolm_core::graph
