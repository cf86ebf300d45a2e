#pragma once
// Checks of a Harlowe story passage body for unbalanced markup: macro calls
// left open, stray or unclosed link and hook brackets, and named hooks that
// nothing names again.
#include <cstddef>
#include <string_view>
#include <vector>

#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::harlowe {

// The findings of the markup scan (macro calls, then links, then hooks; see
// markup_scan.hpp), then of the named-hook check, with ranges shifted by
// `offset` (the body's offset from its header line start). Warnings
// ("hl-unclosed-command", "hl-broken-link", "hl-unclosed-hook") and hints
// ("hl-mismatched-changer": a [text]<name| or |name>[text] whose name neither
// the other nametag form nor a ?name reference of the body repeats).
std::vector<plugin::FormatDiagnostic> syntax_diagnostics(std::string_view body, std::size_t offset);

}  // namespace tolm_formats::harlowe
