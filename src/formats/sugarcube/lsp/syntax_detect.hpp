#pragma once
// Line scanners behind the plugin's macro-at-position and folding operations.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/plugin/macro_records.hpp"

namespace tolm_formats::sugarcube::lsp::syntax_detect {

// The macro tag (opening or close) that holds `position`, or an unclosed tag
// that starts before it.
std::optional<plugin::MacroAtPosition> find_macro_at_position_impl(std::string_view text, std::size_t position);

// Opening events of block macros and closing events of every close tag on one line.
std::vector<plugin::MacroBlockEvent> scan_line_for_macro_events_impl(std::string_view line,
                                                                     std::uint32_t line_number);

}  // namespace tolm_formats::sugarcube::lsp::syntax_detect
