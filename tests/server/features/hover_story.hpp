#pragma once
// A small story parsed by the real format plugin into a server state, and
// hover requests addressed by a piece of text instead of a position.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/uri/url.hpp"
#include "core/workspace/story_metadata.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/handlers/hover.hpp"

namespace tolm_server::handlers::hover::testing {

using tolm_core::passage::StoryFormat;

class HoverStory {
public:
    explicit HoverStory(StoryFormat format, std::string root = "file:///story") : root_(std::move(root)) {
        auto w = inner->write();
        w->workspace = Workspace(tolm_core::uri::Url::parse(root_).value());
        w->workspace.metadata = tolm_core::workspace::StoryMetadata{};
        w->workspace.metadata->format = format;
    }

    std::string uri(const std::string& file) const { return root_ + "/" + file; }

    HoverStory& add(const std::string& file, const std::string& text) {
        auto w = inner->write();
        const auto url = tolm_core::uri::Url::parse(uri(file)).value();
        auto [document, result] = helpers::parsing::parse_with_format_plugin(
            w->format_registry, url, text, w->workspace.resolve_format(), 0);
        w->workspace.insert_document(std::move(document));
        w->open_documents[url.as_str()] = text;
        w->token_groups[url.as_str()] = result.token_groups;
        w->workspace.graph =
            helpers::graph::rebuild_graph(w->workspace, w->format_registry, w->workspace.resolve_format());
        return *this;
    }

    // A text the workspace does not hold (the editor's copy of another file).
    HoverStory& add_unindexed(const std::string& file, const std::string& text) {
        inner->write()->open_documents[uri(file)] = text;
        return *this;
    }

    json at_position(const std::string& file, std::uint32_t line, std::uint32_t character) {
        return hover(*inner,
                     json{{"textDocument", {{"uri", uri(file)}}},
                          {"position", {{"line", line}, {"character", character}}}},
                     helpers::markup::Markup::Markdown);
    }

    // The hover with the cursor `delta` bytes after the first `needle` of the file.
    json at(const std::string& file, const std::string& needle, std::size_t delta = 0) {
        const std::string text = inner->read()->open_documents.at(uri(file));
        const std::size_t found = text.find(needle);
        EXPECT_NE(found, std::string::npos) << needle;
        const auto p = helpers::position::byte_offset_to_position(text, found + delta);
        return at_position(file, p.line, p.character);
    }

    // The Markdown of that hover; empty for null.
    std::string markdown(const std::string& file, const std::string& needle, std::size_t delta = 0) {
        const json h = at(file, needle, delta);
        return h.is_null() ? std::string() : h["contents"]["value"].get<std::string>();
    }

    std::shared_ptr<state::StateLock> inner = std::make_shared<state::StateLock>();

private:
    std::string root_;
};

inline json lsp_range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
    return json{{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

}  // namespace tolm_server::handlers::hover::testing
