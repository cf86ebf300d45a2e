/*
 * Converts diagnostic kinds to their names and back through a single table. The enum's value is
 * the index into it, so both directions rely on the names standing in the enum's order.
 */
#include "core/graph/diagnostic.hpp"

#include <array>

namespace tolm_core::graph {
namespace {

// A new kind needs its name at the matching place: a list that is too short still compiles and
// leaves empty names at the end.
constexpr std::array<std::string_view, kDiagnosticKindCount> kNames = {
    "BrokenLink",           "UnreachablePassage", "UninitializedVariable",    "UnusedVariable",
    "RedundantWrite",       "DuplicateStoryData", "MissingStoryData",         "MissingStartPassage",
    "UnsupportedFormat",    "DuplicatePassageName", "EmptyPassage",           "DeadEndPassage",
    "InvalidPassageName",   "ComplexPassage",     "LargePassage",             "MissingStartLink",
    "VariableAvailabilityHint", "UnusedVariableHint", "RedundantWriteHint",   "UnknownPropertyHint",
    "InvalidStoryData",
};

}  // namespace

std::string_view to_string(DiagnosticKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::optional<DiagnosticKind> diagnostic_kind_from_str(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        // The match is exact, case included: "EmptyPassage" is found at index 10, while
        // "emptypassage" gives none.
        if (kNames[i] == name) return static_cast<DiagnosticKind>(i);
    }
    return std::nullopt;
}

}  // namespace tolm_core::graph
