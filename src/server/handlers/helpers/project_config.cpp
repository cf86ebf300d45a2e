/*
 * Reads the project file from disk, turns its text into settings and keeps the workspace's
 * configuration in step with them. Data moves in stages: `read_project_file` touches only the
 * disk, `apply_project_file` parses the text into `project_config`, and `compose` copies that into
 * `workspace.config` and lays the editor's severities over the copy. What the author should be
 * told is left in `project_file_notice` on the way, and `show_pending_notice` takes it out later.
 * `project_file_judged` remembers the text last judged, so rereading the same text leaves no new
 * notice.
 */
#include "server/handlers/helpers/project_config.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/text.hpp"
#include "core/workspace/config_quote.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::helpers::project_config {

namespace {

using json = nlohmann::json;
using tolm_core::workspace::DiagnosticSeverity;
using tolm_core::workspace::TolmConfig;

// "off" is a severity of its own here, while none means the answer says nothing usable about the
// kind.
std::optional<DiagnosticSeverity> pulled_severity(const json& value) {
    // `get_ref` throws on a value of another type, so a null or a number has to leave here.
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

// Order matters: entry i of the editor's answer is applied to row i, so a row moved or inserted
// shifts the severities of the rows after it.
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

// An answer of ["off", null, "hint"] turns BrokenLink off, leaves UnreachablePassage alone and
// sets UninitializedVariable to a hint; the other eight keep what they had.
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
    // The overload with `ec` reports failure without throwing. A missing file may set `ec` too, so
    // the type is tested first; otherwise it would count as unreadable and keep the old settings.
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return file;
    // From here on the file is taken to exist, and each early return reports it as unreadable
    // until the text has been read.
    file.kind = ProjectFile::Kind::Unreadable;
    if (ec || std::filesystem::is_directory(status)) return file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return file;
    std::ostringstream buffer;
    // An empty file sets only the fail bit of `buffer`, so it still ends as Text, with an empty
    // text.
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
    // Starts from the settings in force, so a case that breaks without assigning `next` changes
    // nothing.
    TolmConfig next = state.project_config;
    switch (file.kind) {
        case ProjectFile::Kind::Gone:
            next = defaults(state);
            state.project_file_judged.reset();
            state.project_file_notice.reset();
            break;
        case ProjectFile::Kind::Unreadable:
            break;
        case ProjectFile::Kind::Text: {
            auto reading = tolm_core::workspace::read_tolm_config(file.text);
            if (state.project_file_judged != file.text) {
                state.project_file_judged = file.text;
                // Replaces a notice not yet shown, also with none when the new text is sound.
                state.project_file_notice = notice_about(reading);
                // Without a configuration the parse warning below is logged instead, and on every
                // reading, not just for a new text.
                if (reading.config && state.project_file_notice) {
                    log::warn(messages.target, "{}", *state.project_file_notice);
                }
            }
            if (!reading.config) {
                log::warn(messages.target, "{}{}", messages.failed, reading.config.error());
                break;
            }
            log::info(messages.target, "{}", messages.loaded);
            next = std::move(reading.config).value();
            break;
        }
    }
    // Has to be compared before the move below overwrites the old settings.
    const bool changed = next != state.project_config;
    if (changed && file.kind == ProjectFile::Kind::Gone && !messages.gone.empty()) {
        log::info(messages.target, "{}", messages.gone);
    }
    state.project_config = std::move(next);
    compose(state);
    return changed;
}

void begin_session(state::ServerStateInner& state) {
    state.project_config = defaults(state);
    state.project_file_judged.reset();
    state.project_file_notice.reset();
    // The editor's last answer is not reset here, so any that is held applies to the new session's
    // defaults at once.
    compose(state);
}

std::optional<std::string> notice_about(const tolm_core::workspace::TolmConfigReading& reading) {
    constexpr std::string_view kFile = ".vscode/tolm.json";
    if (!reading.config) {
        return std::string(kFile) + ": " + reading.problem +
               " None of its settings take effect until it is mended; those in force stay as they were.";
    }
    // A format name the server does not know is dropped as silently as a
    // stray key: the story is then read as its StoryData says.
    std::string format_note;
    if (const auto& format = reading.config->format; format && !tolm_core::passage::story_format_from_str(*format)) {
        format_note = std::string(kFile) + ": format: " + tolm_core::workspace::quoted_setting(*format) +
                      " names no story format; write \"SugarCube\", \"Harlowe\", \"Chapbook\", \"Snowman\" or "
                      "\"Core\". The story is read as its StoryData says.";
    }
    if (reading.unknown_keys.empty()) return format_note.empty() ? std::nullopt : std::optional(format_note);
    // A file of many stray keys is named in part.
    constexpr std::size_t kNamed = 10;
    std::string out = std::string(kFile) + " has keys that no setting reads: ";
    for (std::size_t i = 0; i < std::min(kNamed, reading.unknown_keys.size()); ++i) {
        out += (i ? ", " : "") + reading.unknown_keys[i];
    }
    // With 12 stray keys, ten are named and the text goes on with " and 2 more".
    if (reading.unknown_keys.size() > kNamed) {
        out += " and " + std::to_string(reading.unknown_keys.size() - kNamed) + " more";
    }
    out += "; they do nothing.";
    return format_note.empty() ? out : format_note + " " + out;
}

void show_pending_notice(state::ServerState& server) {
    std::optional<std::string> notice;
    {
        auto guard = server.inner->write();
        // Taking the notice out under the lock means that only one caller shows it; the inner
        // scope releases the lock before the message is sent.
        notice = std::exchange(guard->project_file_notice, std::nullopt);
    }
    constexpr int kMessageWarning = 2;
    if (notice) server.client.show_message(kMessageWarning, *notice);
}

void compose(state::ServerStateInner& state) {
    // Begins from a fresh copy, leaving `project_config` free of editor values. If the project
    // says "hint" for a kind and the editor "error", error is in force; once the editor answers
    // null, the hint returns.
    state.workspace.config = state.project_config;
    if (state.pulled_severities) apply_pulled_severities(state.workspace.config, *state.pulled_severities);
}

}  // namespace tolm_server::handlers::helpers::project_config
