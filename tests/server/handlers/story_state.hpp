#pragma once
// A server state holding a small story, loaded as indexing loads it: every
// file parsed through the story format's plugin, the story metadata read
// from StoryData, the passage graph built and the texts cached.
#include <string>
#include <utility>
#include <vector>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/state.hpp"

namespace tolm_test {

inline const std::string kStoryRoot = "file:///story";

// `files`: (file name below the root, text).
inline void load_story(tolm_server::state::StateLock& lock, tolm_core::passage::StoryFormat format,
                       const std::vector<std::pair<std::string, std::string>>& files) {
    namespace helpers = tolm_server::handlers::helpers;
    auto state = lock.write();
    state->workspace = tolm_core::workspace::Workspace(tolm_core::uri::Url::parse(kStoryRoot).value());
    state->workspace.config.format = std::string(tolm_core::passage::to_string(format));
    for (const auto& [name, text] : files) {
        const auto uri = tolm_core::uri::Url::parse(kStoryRoot + "/" + name).value();
        auto [document, result] = helpers::parsing::parse_with_format_plugin(state->format_registry, uri, text,
                                                                              format, 0);
        helpers::parsing::extract_and_set_metadata(state->workspace, document, text);
        state->open_documents[uri.as_str()] = text;
        state->workspace.insert_document(std::move(document));
    }
    state->workspace.graph = helpers::graph::rebuild_graph(state->workspace, state->format_registry, format);
    state->workspace.mark_indexed();
}

inline std::string story_uri(const std::string& name) { return kStoryRoot + "/" + name; }

}  // namespace tolm_test
