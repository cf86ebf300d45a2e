#pragma once
// Keeps every parsed file in step with the story format the workspace
// resolves: when that format is no longer the one a file was parsed with
// (a StoryData passage or the project configuration changed it), the file is
// parsed again with the resolved format, and the editor is told the new one.
// So is a file parsed under another reading of the whole story than the
// format's plugin holds now (a script that sets how every passage reads
// came or went, or the story names another version of its format).
#include <optional>
#include <string>
#include <vector>

#include "core/passage.hpp"
#include "server/jsonrpc/client.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::format_change {

// What "tolm/formatDetected" announces after a change of format.
struct FormatChange {
    tolm_core::passage::StoryFormat format = tolm_core::passage::StoryFormat::Core;
    std::vector<std::string> document_uris;
    std::string workspace_uri;
};

// What `reparse_stale_documents` did.
struct Reparse {
    std::size_t files = 0;  // documents parsed again
    // The announcement, when a document was parsed with another format.
    std::optional<FormatChange> change;
};

// Gives the resolved format's plugin the version of the format the story
// names, which its parses read, and answers the story reading the plugin
// then holds: what every file is to be parsed under.
std::uint64_t story_reading(state::ServerStateInner& state);

// Parses again, with the resolved format, every document parsed with another
// one, and every document but script files parsed under another story
// reading than the plugin's (the part of it the file depends on): script
// files and files holding definition passages first, as indexing orders
// them. The caches follow; the passage graph is left to the caller.
Reparse reparse_stale_documents(state::ServerStateInner& state);

// The URIs "tolm/formatDetected" lists: every held text that is no .js file.
std::vector<std::string> story_document_uris(const state::ServerStateInner& state);

// Sends "tolm/formatDetected" for the change.
void announce(jsonrpc::Client& client, FormatChange change);

}  // namespace tolm_server::handlers::helpers::format_change
