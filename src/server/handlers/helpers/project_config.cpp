#include "server/handlers/helpers/project_config.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "core/text.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::helpers::project_config {

namespace {

using json = nlohmann::json;
using tolm_core::workspace::DiagnosticSeverity;
using tolm_core::workspace::TolmConfig;

std::optional<DiagnosticSeverity> pulled_severity(const json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& name = value.get_ref<const std::string&>();
    if (name == "error") return DiagnosticSeverity::Error;
    if (name == "warning") return DiagnosticSeverity::Warning;
    if (name == "info") return DiagnosticSeverity::Info;
    if (name == "hint") return DiagnosticSeverity::Hint;
    if (name == "off") return DiagnosticSeverity::Off;
    return std::nullopt;
}

// The configuration of a project without a file.
TolmConfig defaults(const state::ServerStateInner& state) {
    TolmConfig config;
    config.max_files = state.editor_max_files;
    return config;
}

}  // namespace

const PulledSeverityKind kPulledSeverityKinds[11] = {
    {"broken-link", "BrokenLink"},
    {"unreachable-passage", "UnreachablePassage"},
    {"uninitialized-variable", "UninitializedVariable"},
    {"unused-variable", "UnusedVariable"},
    {"redundant-write", "RedundantWrite"},
    {"duplicate-passage-name", "DuplicatePassageName"},
    {"empty-passage", "EmptyPassage"},
    {"dead-end-passage", "DeadEndPassage"},
    {"invalid-passage-name", "InvalidPassageName"},
    {"complex-passage", "ComplexPassage"},
    {"large-passage", "LargePassage"},
};

void apply_pulled_severities(TolmConfig& config, const json& answer) {
    if (!answer.is_array()) return;
    const std::size_t n = std::min<std::size_t>(answer.size(), std::size(kPulledSeverityKinds));
    for (std::size_t i = 0; i < n; ++i) {
        if (auto severity = pulled_severity(answer[i])) config.diagnostics[kPulledSeverityKinds[i].kind] = *severity;
    }
}

ProjectFile read_project_file(const tolm_core::uri::Url& root) {
    ProjectFile file;
    const auto root_path = root.to_file_path();
    if (!root_path) return file;
    const std::filesystem::path path = std::filesystem::path(*root_path) / ".vscode" / "tolm.json";
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return file;
    file.kind = ProjectFile::Kind::Unreadable;
    if (ec || std::filesystem::is_directory(status)) return file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return file;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return file;
    file.kind = ProjectFile::Kind::Text;
    file.text = std::move(buffer).str();
    // Editors on Windows may begin the file with a byte order mark, which
    // no JSON reader takes.
    file.text.erase(0, tolm_core::text::byte_order_mark_length(file.text));
    return file;
}

bool apply_project_file(state::ServerStateInner& state, const ProjectFile& file, const LoadMessages& messages) {
    TolmConfig next = state.project_config;
    switch (file.kind) {
        case ProjectFile::Kind::Gone:
            next = defaults(state);
            break;
        case ProjectFile::Kind::Unreadable:
            break;
        case ProjectFile::Kind::Text: {
            auto parsed = tolm_core::workspace::parse_tolm_config(file.text);
            if (!parsed) {
                log::warn(messages.target, "{}{}", messages.failed, parsed.error());
                break;
            }
            log::info(messages.target, "{}", messages.loaded);
            next = std::move(parsed).value();
            break;
        }
    }
    const bool changed = next != state.project_config;
    if (changed && file.kind == ProjectFile::Kind::Gone && !messages.gone.empty()) {
        log::info(messages.target, "{}", messages.gone);
    }
    state.project_config = std::move(next);
    compose(state);
    return changed;
}

void compose(state::ServerStateInner& state) {
    state.workspace.config = state.project_config;
    if (state.pulled_severities) apply_pulled_severities(state.workspace.config, *state.pulled_severities);
}

}  // namespace tolm_server::handlers::helpers::project_config
