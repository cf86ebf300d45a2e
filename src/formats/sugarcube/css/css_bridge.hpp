#pragma once
// The bridge between style text and the editor: a CSS check outcome becomes
// semantic tokens and "css-parse" diagnostics. The check itself recognises
// nothing yet, so every outcome is empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::sugarcube::css {

struct CssToken {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // 0 property, 1 keyword, 2 number, 3 string, 4 tag, 5 keyword, 6 variable,
    // 7 function, 8 comment, 9 operator, 10 nothing, 11 keyword.
    std::uint8_t kind = 0;
    bool operator==(const CssToken&) const = default;
};

struct CssError {
    std::string message;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const CssError&) const = default;
};

// Positions relative to the checked text.
struct CssParseOutcome {
    std::vector<CssToken> tokens;
    std::vector<CssError> errors;
};

struct CssAnalysis {
    std::vector<plugin::FormatToken> tokens;
    std::vector<plugin::FormatDiagnostic> diagnostics;
};

CssParseOutcome check_css(std::string_view text);

// Tokens and diagnostics at `base` + the outcome's positions.
CssAnalysis css_outcome_to_analysis(const CssParseOutcome& outcome, std::uint64_t base);

}  // namespace tolm_formats::sugarcube::css
