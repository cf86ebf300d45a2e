/*
 * Maps a CSS outcome, whose positions count from the start of the checked text, to editor tokens
 * and diagnostics placed in the surrounding text by adding a base offset. Token kinds go through
 * one table, and a kind it gives no type, such as 10, drops its token.
 */
#include "formats/sugarcube/css/css_bridge.hpp"

#include <optional>

namespace tolm_formats::sugarcube::css {
namespace {

using plugin::SemanticTokenType;

std::optional<SemanticTokenType> type_of_kind(std::uint8_t kind) {
    switch (kind) {
        case 0: return SemanticTokenType::Property;
        case 1: case 5: case 11: return SemanticTokenType::Keyword;
        case 2: return SemanticTokenType::Number;
        case 3: return SemanticTokenType::String;
        case 4: return SemanticTokenType::Tag;
        case 6: return SemanticTokenType::Variable;
        case 7: return SemanticTokenType::Function;
        case 8: return SemanticTokenType::Comment;
        case 9: return SemanticTokenType::Operator;
        default: return std::nullopt;
    }
}

}  // namespace

CssParseOutcome check_css(std::string_view) { return {}; }

CssAnalysis css_outcome_to_analysis(const CssParseOutcome& outcome, std::uint64_t base) {
    CssAnalysis analysis;
    for (const auto& t : outcome.tokens) {
        if (auto type = type_of_kind(t.kind)) {
            // Stored as start and length, unlike the diagnostics below, which keep start and end:
            // with base 100, a token at 4 to 9 becomes 104, length 5. A reversed span gets length
            // 0, since the unsigned subtraction would wrap.
            analysis.tokens.push_back(
                plugin::FormatToken{base + t.start, t.end > t.start ? t.end - t.start : 0, *type, std::nullopt});
        }
    }
    for (const auto& e : outcome.errors) {
        analysis.diagnostics.push_back(plugin::FormatDiagnostic{e.message, "css-parse", base + e.start, base + e.end, 0});
    }
    return analysis;
}

}  // namespace tolm_formats::sugarcube::css
