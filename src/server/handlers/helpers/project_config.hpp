#pragma once
// The configuration in force: what the project file `.vscode/tolm.json`
// gives (the defaults when there is none), with the editor's settings over
// it. It is built again from both whenever one of them changes, so that a
// setting the user takes back, or a project file that is deleted, leaves
// what a fresh start has.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/uri/url.hpp"
#include "core/workspace/config.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::project_config {

// The eleven diagnostic kinds whose severities the editor settings hold:
// the settings section suffix and the kind's name.
struct PulledSeverityKind {
    const char* kebab;
    const char* kind;
};
extern const PulledSeverityKind kPulledSeverityKinds[11];

// Stores the editor's answer to "workspace/configuration" in the severity map:
// only exact severity names count, values past the eleventh are ignored, and
// any other value (null among them) leaves the kind as it was.
void apply_pulled_severities(tolm_core::workspace::TolmConfig& config, const nlohmann::json& answer);

// What reading the project file found.
struct ProjectFile {
    enum class Kind {
        Gone,        // no such file (or the root is no local folder)
        Unreadable,  // it exists but could not be read
        Text,        // read; `text` holds it
    };
    Kind kind = Kind::Gone;
    std::string text;
};
// Reads `.vscode/tolm.json` below the workspace root. Takes no lock.
ProjectFile read_project_file(const tolm_core::uri::Url& root);

// The log lines of a project file read on one occasion, and their target.
struct LoadMessages {
    std::string_view target;
    std::string_view failed;  // the parse error follows it
    std::string_view loaded;
    std::string_view gone;  // when a file that was in force is gone; none when empty
};

// Takes what the file says as the project's configuration and builds the
// configuration in force again. A file that is gone gives the defaults (with
// the file limit the editor named at start-up); a file that cannot be read or
// does not parse leaves the project's configuration as it was, the latter
// with a warning in the log. True when the project's configuration changed.
// A text of the file other than the one the author was last told about is
// judged: what keeps it from being read, or the keys in it that no setting
// reads, becomes the notice the editor is to show (`show_pending_notice`).
// The same text read again tells nothing new; a file that is gone is
// judged afresh when it comes back.
bool apply_project_file(state::ServerStateInner& state, const ProjectFile& file, const LoadMessages& messages);

// A new session: the project's configuration is the defaults (with the
// file limit the editor named) until a project file is read, and the
// project file is told about afresh.
void begin_session(state::ServerStateInner& state);

// What the author is told about a text of the project file: why it was not
// read, or the keys no setting reads; none for a sound file.
std::optional<std::string> notice_about(const tolm_core::workspace::TolmConfigReading& reading);

// Has the editor show the notice about the project file that is still to be
// shown, as a warning ("window/showMessage"). Takes the write side.
void show_pending_notice(state::ServerState& server);

// The configuration in force, `state.workspace.config`, built again: the
// project's, with the editor's last answer over it.
void compose(state::ServerStateInner& state);

}  // namespace tolm_server::handlers::helpers::project_config
