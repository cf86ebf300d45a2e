#pragma once
// Findings about a story's structure, shared by the graph analyses, the
// workspace checks and the server's diagnostics.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolm_core::graph {

enum class DiagnosticKind : std::uint8_t {
    BrokenLink = 0,
    UnreachablePassage = 1,
    UninitializedVariable = 2,
    UnusedVariable = 3,
    RedundantWrite = 4,
    DuplicateStoryData = 5,
    MissingStoryData = 6,
    MissingStartPassage = 7,
    UnsupportedFormat = 8,
    DuplicatePassageName = 9,
    EmptyPassage = 10,
    DeadEndPassage = 11,
    InvalidPassageName = 12,
    ComplexPassage = 13,
    LargePassage = 14,
    MissingStartLink = 15,
    VariableAvailabilityHint = 16,
    UnusedVariableHint = 17,
    RedundantWriteHint = 18,
    UnknownPropertyHint = 19,
    InvalidStoryData = 20,
};

inline constexpr std::size_t kDiagnosticKindCount = 21;

// The variant name: the diagnostic's code on the wire and its settings key.
std::string_view to_string(DiagnosticKind kind);
// The kind whose variant name is exactly `name`.
std::optional<DiagnosticKind> diagnostic_kind_from_str(std::string_view name);

struct GraphDiagnostic {
    std::string passage;
    std::string file;
    std::string message;
    DiagnosticKind kind = DiagnosticKind::BrokenLink;
    bool operator==(const GraphDiagnostic&) const = default;
};

}  // namespace tolm_core::graph
