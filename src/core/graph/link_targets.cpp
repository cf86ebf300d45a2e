/*
 * Judges link targets by their text alone: whether one looks like a URL, is computed at run time,
 * or holds characters that a story format takes for an address. `is_conditional_link` combines
 * these tests with the link's own flags to say whether the link depends on a passage of that name.
 * The format and version are first reduced to an `AddressCharacters` value, which the later tests
 * take in their place. Nothing here looks into the graph, so whether a passage exists is for the
 * caller to settle.
 */
#include "core/graph/link_targets.hpp"

#include "core/text.hpp"

namespace tolm_core::graph {

namespace {

// Compares plain ASCII ranges, so the answer does not depend on the locale and bytes of accented
// letters never match.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool starts_identifier(char c) { return is_ascii_letter(c) || c == '_' || c == '$'; }
bool continues_identifier(char c) { return starts_identifier(c) || is_ascii_digit(c); }

}  // namespace

bool is_url_target(std::string_view target) {
    target = text::trim(target);
    if (target.empty() || !is_ascii_letter(target.front())) return false;
    std::size_t i = 1;
    while (i < target.size() &&
           (is_ascii_letter(target[i]) || is_ascii_digit(target[i]) || target[i] == '+' || target[i] == '-' ||
            target[i] == '.')) {
        ++i;
    }
    // At least one character must follow the colon. In "mailto:x" the scan stops at index 6, the
    // colon, and index 7 holds the "x"; "mailto:" alone is no URL.
    return i + 1 < target.size() && target[i] == ':' && !is_ascii_blank(target[i + 1]) && target[i + 1] != ':';
}

bool is_run_time_target(std::string_view target) {
    target = text::trim(target);
    if (target.empty()) return false;
    const char first = target.front();
    // "$name", "_name" and their property paths.
    if ((first == '$' || first == '_') && target.size() > 1 && starts_identifier(target[1])) return true;
    if (first == '`') return true;
    // Looked for anywhere in the target, since a template may stand in the middle of a name.
    if (target.find("<%") != std::string_view::npos) return true;
    // "(name:" opens a macro call.
    if (first == '(') {
        std::size_t i = 1;
        // A bracketed remark is no macro: "(a note)" stops at the blank instead of a colon and is
        // left as a possible passage name.
        if (i >= target.size() || !(is_ascii_letter(target[i]) || target[i] == '_')) return false;
        while (i < target.size() && (continues_identifier(target[i]) || target[i] == '-')) ++i;
        return i < target.size() && target[i] == ':';
    }
    // "name(", "a.b.name(": a function call.
    if (!starts_identifier(first)) return false;
    std::size_t i = 1;
    while (i < target.size() && (continues_identifier(target[i]) || target[i] == '.')) ++i;
    // The bracket must follow the name directly: "Hall(east)" reads as a call, while "Hall (east)"
    // stops at the blank and does not.
    return i < target.size() && target[i] == '(';
}

bool is_non_passage_target(std::string_view target) { return is_url_target(target) || is_run_time_target(target); }

AddressCharacters address_characters(passage::StoryFormat format, std::optional<workspace::FormatVersion> version) {
    if (format != passage::StoryFormat::SugarCube) return AddressCharacters::None;
    if (!version) return AddressCharacters::SugarCube237;
    // Version 2.37.0 itself falls on the newer side.
    return *version < workspace::FormatVersion{2, 37, 0} ? AddressCharacters::SugarCubeBefore237
                                                         : AddressCharacters::SugarCube237;
}

bool carries_address_character(std::string_view target, AddressCharacters characters) {
    switch (characters) {
        case AddressCharacters::None: return false;
        case AddressCharacters::SugarCubeBefore237: return target.find_first_of("/.?#") != std::string_view::npos;
        case AddressCharacters::SugarCube237: return target.find_first_of("/\\?") != std::string_view::npos;
        case AddressCharacters::AnyVersion: return target.find_first_of("/.?#\\") != std::string_view::npos;
    }
    return false;
}

bool is_link_under(const passage::Link& link, AddressCharacters characters) {
    // Only the older SugarCube value rejects such a link; `None` and `AnyVersion` let it through.
    return !link.newer_versions_only || characters != AddressCharacters::SugarCubeBefore237;
}

bool links_carry_brackets(passage::StoryFormat format, std::string_view name) {
    if (format != passage::StoryFormat::SugarCube) return false;
    std::size_t depth = 0;
    for (char c : name) {
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // A closing bracket with none open fails at once, so "a] [b" is refused although its
            // counts match. It also keeps the unsigned depth from dropping below zero. A name
            // without brackets passes.
            if (depth == 0) return false;
            --depth;
        }
    }
    return depth == 0;
}

bool takes_targets_as_written(passage::StoryFormat format) {
    return format == passage::StoryFormat::Harlowe || format == passage::StoryFormat::Chapbook ||
           format == passage::StoryFormat::Snowman;
}

// A target of nothing but white space counts too, as trimming shortens it to nothing.
bool has_outer_space(std::string_view target) { return text::trim(target).size() != target.size(); }

bool is_conditional_link(const passage::Link& link, AddressCharacters characters) {
    if (link.target.empty()) return false;
    // The address characters matter only for links marked `may_be_address`; the other three
    // conditions hold whatever the format's version.
    return link.only_if_passage_exists || link.run_time_target || is_non_passage_target(link.target) ||
           (link.may_be_address && carries_address_character(link.target, characters));
}

}  // namespace tolm_core::graph
