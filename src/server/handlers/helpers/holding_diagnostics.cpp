/*
 * Drops the diagnostics that do not hold for the story's format version, copying the groups only
 * when something has to go. The result points at either the caller's groups or `storage`, so both
 * must stay alive and unchanged while it is used.
 */
#include "server/handlers/helpers/holding_diagnostics.hpp"

#include <algorithm>

#include "formats/sugarcube/lsp/deprecations.hpp"

namespace tolm_server::handlers::helpers::diagnostics {

using tolm_formats::plugin::FormatDiagnostic;
using tolm_formats::plugin::PassageDiagnosticGroup;

const std::vector<PassageDiagnosticGroup>* holding_groups(const std::vector<PassageDiagnosticGroup>* groups,
                                                          std::string_view text,
                                                          std::optional<tolm_core::workspace::FormatVersion> version,
                                                          std::vector<PassageDiagnosticGroup>& storage) {
    // Without a known version nothing is filtered, and null groups come back as null.
    if (!groups || !version) return groups;
    const auto holds = [&](const PassageDiagnosticGroup& group, const FormatDiagnostic& d) {
        // Ranges are relative to the group's base and are cut to the text, as `substr` throws on a
        // start past the end. With 10 bytes of text, base 4 and range 3 to 9, the slice is 7 to
        // 10.
        const std::size_t start = std::min(text.size(), group.base_offset + d.start);
        const std::size_t end = std::clamp(group.base_offset + d.end, start, text.size());
        return tolm_formats::sugarcube::lsp::holds_for_version(d, text.substr(start, end - start), version);
    };
    const bool all = std::all_of(groups->begin(), groups->end(), [&](const PassageDiagnosticGroup& group) {
        return std::all_of(group.diagnostics.begin(), group.diagnostics.end(),
                           [&](const FormatDiagnostic& d) { return holds(group, d); });
    });
    if (all) return groups;
    storage = *groups;
    for (auto& group : storage) {
        std::erase_if(group.diagnostics, [&](const FormatDiagnostic& d) { return !holds(group, d); });
    }
    tolm_formats::plugin::drop_empty_groups(storage);
    return &storage;
}

}  // namespace tolm_server::handlers::helpers::diagnostics
