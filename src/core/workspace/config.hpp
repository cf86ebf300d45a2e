#pragma once
// The project configuration read from `.vscode/tolm.json`.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tolm_core::workspace {

enum class DiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1, Info = 2, Hint = 3, Off = 4 };

// The variant name: "Error", "Warning", "Info", "Hint" or "Off".
std::string_view to_string(DiagnosticSeverity severity);
// Exactly one of the five variant names, case-sensitively.
std::optional<DiagnosticSeverity> diagnostic_severity_from_name(std::string_view name);

struct BuildConfig {
    std::string output_dir = "build";
    // Whether the project file names `output_dir` (else it is the default).
    bool output_dir_written = false;
    std::optional<std::string> source_dir;
    std::vector<std::string> flags;
    bool operator==(const BuildConfig&) const = default;
};

// A user's definition of a special passage: read and kept, never consulted.
struct UserSpecialPassageDef {
    std::optional<std::string> name;
    std::optional<std::string> tag;
    std::string behavior = "Custom";
    bool contributes_variables = true;
    bool participates_in_graph = true;
    bool operator==(const UserSpecialPassageDef&) const = default;
};

// Plain values throughout, so a copy is a deep copy.
struct TolmConfig {
    std::optional<std::string> compiler_path;
    std::optional<std::string> storyformats_path;
    BuildConfig build;
    // Severity per diagnostic kind name ("BrokenLink", ...).
    std::map<std::string, DiagnosticSeverity> diagnostics;
    std::vector<std::string> ignore;
    std::optional<std::size_t> max_files;
    std::optional<std::string> format;
    std::vector<UserSpecialPassageDef> special_passages;
    // The largest story file read from disk, in bytes (a default without).
    std::optional<std::size_t> max_file_bytes;
    bool operator==(const TolmConfig&) const = default;
};

// Reads the text of `.vscode/tolm.json`. Absent keys take their defaults and
// unknown keys are skipped. On failure the error is the complete message for
// the log: "Failed to parse tolm.json: {description} at line {L} column {C}".
Result<TolmConfig> parse_tolm_config(std::string_view json_text);

// What reading `.vscode/tolm.json` found, with what is wrong in the words an
// author reads.
struct TolmConfigReading {
    // The configuration, or the error for the log (as `parse_tolm_config`).
    Result<TolmConfig> config;
    // Why the file was refused, for the author: where (the key path, such as
    // `diagnostics.ComplexPassage`, or for text that is no JSON the line and
    // column) and what belongs there, as one sentence. Empty when it was read.
    std::string problem;
    // The keys that no setting reads, by path (`fromat`,
    // `diagnostics.complex-passage`), each followed by the name it was
    // probably meant to be, when it is one written another way. Only keys of
    // the settings, of `build`, of `diagnostics` and of the definitions in
    // `special_passages` count; what an unknown key holds is not looked into.
    std::vector<std::string> unknown_keys;
};
TolmConfigReading read_tolm_config(std::string_view json_text);

}  // namespace tolm_core::workspace
