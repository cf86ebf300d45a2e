#pragma once
// Checks of a Harlowe story passage body for unbalanced markup: macro
// parentheses, link brackets, hook brackets and named-hook pairs.
#include <cstddef>
#include <string_view>
#include <vector>

#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::harlowe {

// The findings of the parenthesis, link and hook scans, then of the
// named-hook pairing check, with ranges shifted by `offset` (the body's
// offset from its header line start). Warnings ("hl-unclosed-command",
// "hl-broken-link", "hl-unclosed-hook") and hints ("hl-mismatched-changer").
std::vector<plugin::FormatDiagnostic> syntax_diagnostics(std::string_view body, std::size_t offset);

}  // namespace tolm_formats::harlowe
