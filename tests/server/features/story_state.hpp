#pragma once
// A server state holding small stories parsed through the real format
// plugins, with their texts cached as the editor would have opened them.
#include <nlohmann/json.hpp>
#include <string>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/state.hpp"

namespace tolm_test {

struct StoryState {
    // `format` is the configured story format ("sugarcube", "harlowe", ...).
    explicit StoryState(std::string format = "") : format(std::move(format)) {
        if (!this->format.empty()) lock.write()->workspace.config.format = this->format;
    }

    // Parses `text` as the file `uri` and rebuilds the graph; the text and
    // the plugin's token groups are cached under the URI's normalised form.
    void add(const std::string& uri, const std::string& text) {
        auto w = lock.write();
        const auto story_format = w->workspace.resolve_format();
        const auto url = tolm_core::uri::Url::parse(uri).value();
        auto parsed = tolm_server::handlers::helpers::parsing::parse_with_format_plugin(w->format_registry, url, text,
                                                                                        story_format, 1);
        w->token_groups[url.as_str()] = std::move(parsed.second.token_groups);
        w->workspace.insert_document(std::move(parsed.first));
        w->open_documents[url.as_str()] = text;
        w->workspace.graph =
            tolm_server::handlers::helpers::graph::rebuild_graph(w->workspace, w->format_registry, story_format);
    }

    // Keeps the model but forgets the cached text.
    void drop_text(const std::string& uri) { lock.write()->open_documents.erase(uri); }

    static nlohmann::json document(const std::string& uri) { return {{"textDocument", {{"uri", uri}}}}; }
    static nlohmann::json at(const std::string& uri, int line, int character) {
        return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    }

    std::string format;
    tolm_server::state::StateLock lock;
};

// A protocol range as JSON, for comparisons.
inline nlohmann::json lsp_range(int l1, int c1, int l2, int c2) {
    return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

}  // namespace tolm_test
