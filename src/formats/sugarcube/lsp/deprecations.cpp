/*
 * Answers, for one story version, whether a built-in macro exists, whether it is deprecated and
 * how to describe it. The catalogue record holds a single deprecated flag and description, and the
 * tables here add the version at which some of them begin to apply. The description and diagnostic
 * checks both go through deprecated_for, so hints and help text agree. A missing version counts as
 * the newest throughout.
 */
#include "formats/sugarcube/lsp/deprecations.hpp"

#include <algorithm>
#include <span>

#include "formats/sugarcube/macros/lookup.hpp"

namespace tolm_formats::sugarcube::lsp {

namespace {

using tolm_core::workspace::FormatVersion;

// The deprecations SugarCube 2.37.0 made: it deprecated <<silently>> (for
// its new <<silent>>), <<actions>> and <<choice>>, and removed
// <<setplaylist>> and <<stopallaudio>>. Before it each was a plain macro,
// described as that version's code runs it. The catalogue's other
// deprecations hold in every version of SugarCube 2.
constexpr FormatVersion k237{2, 37, 0};
// A row refines a macro whose catalogue record is flagged deprecated. Without that flag
// deprecated_for is false for every version, and description_for would always give the earlier
// text.
struct MadeIn {
    std::string_view name;
    FormatVersion version;
    std::string_view earlier_description;
};
constexpr MadeIn kMadeIn[] = {
    {"silently", k237,
     "Executes its contents and discards the output. Useful for code and markup whose side effects are wanted but "
     "whose output is not; errors within its contents are still reported."},
    {"actions", k237,
     "Creates a list of one-shot links to the given passages, each of which is removed from the list after being "
     "used."},
    {"choice", k237,
     "Creates a link to the given passage; once one choice link of a passage has been used, the others are "
     "disabled."},
    {"setplaylist", k237,
     "Sets the tracks of the playlist that `<<playlist>>` controls. It cannot be used once playlists have been "
     "defined with `<<createplaylist>>`."},
    {"stopallaudio", k237, "Stops playback of every audio track."},
};

// The macros whose definitions SugarCube 2.37.0 added or dropped (its own
// format.js against that of 2.36.1).
constexpr std::string_view kAddedIn237[] = {"do", "redo", "silent"};
constexpr std::string_view kDroppedIn237[] = {"click", "display", "remember", "forget", "setplaylist", "stopallaudio"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Null means the table sets no starting version; otherwise the pointer is into the constant table
// and stays valid.
const MadeIn* made_in(std::string_view name) {
    const auto made = std::find_if(std::begin(kMadeIn), std::end(kMadeIn),
                                   [&](const MadeIn& entry) { return entry.name == name; });
    return made == std::end(kMadeIn) ? nullptr : made;
}

}  // namespace

bool deprecated_for(const macros::BuiltinMacro& macro, std::optional<FormatVersion> version) {
    if (!macro.deprecated) return false;
    if (!version) return true;
    const MadeIn* made = made_in(macro.name);
    // The bound is inclusive: a flagged "silently" is deprecated at 2.37.0 but not at 2.36.1.
    // Without a row the flag holds for every version.
    return !made || *version >= made->version;
}

bool defined_for(const macros::BuiltinMacro& macro, std::optional<FormatVersion> version) {
    // For "do", 2.36.1 gives false and no version gives true; for "click" the answers are
    // reversed.
    const bool newer = !version || *version >= k237;
    if (listed(kAddedIn237, macro.name)) return newer;
    if (listed(kDroppedIn237, macro.name)) return !newer;
    return true;
}

bool has_container_widgets(std::optional<FormatVersion> version) {
    // SugarCube 2.36.0 added widgets declared "container".
    return !version || *version >= FormatVersion{2, 36, 0};
}

std::string_view description_for(const macros::BuiltinMacro& macro, std::optional<FormatVersion> version) {
    if (deprecated_for(macro, version)) return macro.description;
    // Reached only when no deprecation holds, so a row found here means the story predates it.
    const MadeIn* made = made_in(macro.name);
    return made ? made->earlier_description : macro.description;
}

bool deprecation_holds(std::string_view name, std::optional<FormatVersion> version) {
    if (!version) return true;
    const auto* macro = macros::lookup::find_macro(name);
    // The null test must come first, since the macro is dereferenced after it.
    return !macro || deprecated_for(*macro, version);
}

bool holds_for_version(const plugin::FormatDiagnostic& d, std::string_view covered,
                       std::optional<FormatVersion> version) {
    // Other codes pass without a lookup, so `covered` matters only for deprecation hints.
    return d.code != "sc-deprecated" || deprecation_holds(covered, version);
}

}  // namespace tolm_formats::sugarcube::lsp
