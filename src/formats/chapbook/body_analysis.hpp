#pragma once
// The semantic tokens and syntax diagnostics of a Chapbook story passage's
// body. `offset` is the body's offset from the header line start, which is
// what token and diagnostic positions are relative to.
#include <cstddef>
#include <string_view>
#include <vector>

#include "formats/chapbook/template_segment.hpp"
#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::chapbook {

// State-variable tokens and the opening keyword of each javascript block,
// the keyword of each modify block, and one variable token per insert.
std::vector<plugin::FormatToken> segment_tokens(std::string_view body, std::size_t offset,
                                                const std::vector<TemplateSegment>& segments);

// The warning for an unclosed segment, then those of the link-bracket balance.
std::vector<plugin::FormatDiagnostic> syntax_diagnostics(std::string_view body, std::size_t offset,
                                                         const std::vector<TemplateSegment>& segments);

}  // namespace tolm_formats::chapbook
