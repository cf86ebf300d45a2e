/*
 * Turns the markup scan of a body into diagnostics and adds a check of named hooks by pattern. One
 * scan serves both: its findings are shifted and copied out, and its literal spans blank the text
 * the patterns then search. Both kinds of range start as body positions and get the same offset.
 */
#include "formats/harlowe/syntax_diagnostics.hpp"

#include <string>
#include <unordered_set>

#include "formats/harlowe/markup_scan.hpp"
#include "formats/harlowe/patterns.hpp"
#include "formats/pattern/regex.hpp"

namespace tolm_formats::harlowe {

namespace {

using plugin::FormatDiagnostic;

constexpr std::uint8_t kHint = 3;

// A named hook, [text]<name| or |name>[text], is used when the passage names
// it again: by the other nametag form or by a ?name reference in a macro.
void check_hook_pairs(std::string_view body, std::size_t offset, std::vector<FormatDiagnostic>& out) {
    const auto attachments = pattern::find_all(patterns::re_hook_attach(), body);
    const auto references = pattern::find_all(patterns::re_hook_ref(), body);
    std::unordered_set<std::string> attached_names;
    std::unordered_set<std::string> referenced_names;
    std::unordered_set<std::string> selected_names;
    // Names are gathered from the whole body before anything is reported, so a partner may stand
    // before or after the hook. The sets hold folded keys, so "My-Hook" and "myhook" match.
    for (const auto& m : attachments) attached_names.insert(insensitive_name(m.group(2)));
    for (const auto& m : references) referenced_names.insert(insensitive_name(m.group(1)));
    for (const auto& m : pattern::find_all(patterns::re_hook_selector(), body)) selected_names.insert(insensitive_name(m.group(1)));
    for (const auto& m : attachments) {
        const std::string key = insensitive_name(m.group(2));
        if (referenced_names.count(key) != 0 || selected_names.count(key) != 0) continue;
        // The message shows the name as written in the passage, not the folded key.
        const std::string name(m.group(2));
        out.push_back(FormatDiagnostic{"Changer `<" + name + "|` is attached but has no matching `|" + name +
                                           ">[...]` hook reference",
                                       "hl-mismatched-changer", offset + m.start(), offset + m.end(), kHint});
    }
    for (const auto& m : references) {
        const std::string key = insensitive_name(m.group(1));
        if (attached_names.count(key) != 0 || selected_names.count(key) != 0) continue;
        const std::string name(m.group(1));
        out.push_back(FormatDiagnostic{"Hook reference `|" + name + ">[...]` has no matching `<" + name +
                                           "|` changer attachment",
                                       "hl-mismatched-changer", offset + m.start(), offset + m.end(), kHint});
    }
}

}  // namespace

std::vector<FormatDiagnostic> syntax_diagnostics(std::string_view body, std::size_t offset) {
    std::vector<FormatDiagnostic> out;
    const MarkupScan scan = scan_markup(body);
    for (const auto* group : {&scan.commands, &scan.links, &scan.hooks}) {
        // Taken by value because the scan is const and its literal spans are still needed below.
        // With an offset of 20 a finding at 5 to 7 becomes 25 to 27.
        for (FormatDiagnostic d : *group) {
            d.start += offset;
            d.end += offset;
            out.push_back(std::move(d));
        }
    }
    std::string storage;
    // Masking keeps byte positions, so match positions in the masked text are valid in the body.
    // The storage is declared out here because the masked view may point into it during the call.
    check_hook_pairs(mask_literal_text(body, scan.literal, storage), offset, out);
    return out;
}

}  // namespace tolm_formats::harlowe
