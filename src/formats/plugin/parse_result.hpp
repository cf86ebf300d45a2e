#pragma once
// What a format plugin's parse hands to the server for one file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/passage.hpp"
#include "formats/plugin/semantic_tokens.hpp"

namespace tolm_formats::plugin {

// A byte count inside one passage, stored in 32 bits: tokens are kept for
// every document, and a passage is far below 4 GB. Reads and writes as a
// std::size_t.
class TokenOffset {
public:
    constexpr TokenOffset(std::size_t value = 0) : value_(static_cast<std::uint32_t>(value)) {}
    constexpr operator std::size_t() const { return value_; }
    constexpr TokenOffset& operator+=(std::size_t d) { return *this = *this + d; }
    constexpr TokenOffset& operator-=(std::size_t d) { return *this = *this - d; }

private:
    std::uint32_t value_;
};

// One semantic token; `start` is relative to its group's base offset.
struct FormatToken {
    TokenOffset start = 0;
    TokenOffset length = 0;
    SemanticTokenType token_type = SemanticTokenType::PassageHeader;
    std::optional<SemanticTokenModifier> modifier;
    bool operator==(const FormatToken&) const = default;
};
static_assert(sizeof(FormatToken) == 12);

struct PassageTokenGroup {
    std::string passage_name;
    std::vector<FormatToken> tokens;
    // Byte offset in the file of the passage's header line.
    std::size_t base_offset = 0;
    bool operator==(const PassageTokenGroup&) const = default;
};

enum class FormatDiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1, Information = 2, Hint = 3 };

// One problem a plugin found; the range is relative to its group's base offset.
struct FormatDiagnostic {
    std::string message;
    // Lower-case, hyphenated, with the format prefix ("hl-unclosed-hook").
    std::string code;
    std::size_t start = 0;
    std::size_t end = 0;
    // 0 error, 1 warning, 2 information, 3 hint.
    std::uint8_t severity = 0;
    bool operator==(const FormatDiagnostic&) const = default;
};

struct PassageDiagnosticGroup {
    std::string passage_name;
    std::vector<FormatDiagnostic> diagnostics;
    std::size_t base_offset = 0;
    bool operator==(const PassageDiagnosticGroup&) const = default;
};

// Leaves out the groups without diagnostics, which say nothing: most
// passages have none, and a story keeps the groups of every file.
inline void drop_empty_groups(std::vector<PassageDiagnosticGroup>& groups) {
    std::erase_if(groups, [](const PassageDiagnosticGroup& g) { return g.diagnostics.empty(); });
    groups.shrink_to_fit();
}

struct ParseResult {
    std::vector<tolm_core::passage::Passage> passages;
    std::vector<PassageTokenGroup> token_groups;
    std::vector<PassageDiagnosticGroup> diagnostic_groups;
    bool success = true;
};

// Puts the groups in file order (a passage's groups keep theirs), the order
// in which the server keeps them, so that an edit can replace the groups of
// the passages it touched in place.
inline void order_groups_by_offset(ParseResult& result) {
    const auto by_offset = [](const auto& a, const auto& b) { return a.base_offset < b.base_offset; };
    std::stable_sort(result.token_groups.begin(), result.token_groups.end(), by_offset);
    std::stable_sort(result.diagnostic_groups.begin(), result.diagnostic_groups.end(), by_offset);
}

}  // namespace tolm_formats::plugin
