/*
 * Brings parsed documents back in line with the resolved story format and the plugin's reading of
 * the story. A pass first collects the stale documents with their texts, then sorts and parses
 * them, replacing their diagnostics, token groups and workspace entries. Because parsing can
 * itself change the reading, passes repeat until one finds nothing stale or the limit is reached.
 * The result carries an announcement if the format differed, which the caller hands to announce.
 */
#include "server/handlers/helpers/format_change.hpp"

#include "core/text.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::helpers::format_change {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::helpers::format_change";

// One pass of `reparse_stale_documents`.
Reparse reparse_once(state::ServerStateInner& state) {
    const auto format = state.workspace.resolve_format();
    // Must run before the comparisons below: it sets the format version on the plugin, which is
    // then asked for each file's reading.
    const std::uint64_t reading = story_reading(state);
    const auto* plugin = state.format_registry.get(format);
    std::vector<indexing::IndexedFile> stale;
    bool other_format = false;
    for (const auto& [key, document] : state.workspace.document_map()) {
        auto uri = tolm_core::uri::Url::parse(key);
        if (!uri) continue;
        // A format mismatch alone makes a file stale. With the same format, only the part of the
        // reading this file depends on is compared, and without a plugin there is nothing to
        // compare.
        const bool format_stale = document.format != format;
        // Scripts read the same under any reading of the story.
        if (!format_stale && (parsing::is_script_file(*uri) || !plugin ||
                              plugin->file_reading(key, document.reading) == plugin->file_reading(key, reading))) {
            continue;
        }
        other_format = other_format || format_stale;
        indexing::IndexedFile file;
        file.is_js = tolm_core::text::ends_with(uri->path(), ".js");
        file.uri = std::move(uri).value();
        // The held text wins over the snapshot, which may be older than what the editor shows.
        if (auto held = state.open_documents.find(key); held != state.open_documents.end()) {
            file.text = held->second;
        } else if (document.snapshot) {
            file.text = document.snapshot->text.to_string();
        } else {
            // With neither source there is no text to parse, so the document keeps its old model.
            continue;
        }
        // Parsing waits until the walk is over, since insert_document changes the map being
        // iterated.
        stale.push_back(std::move(file));
    }
    if (stale.empty()) return {};

    log::info(kTarget, "Parsing {} files again with story format {}, story reading {}", stale.size(),
              tolm_core::passage::to_string(format), reading);
    indexing::sort_for_parsing(stale);
    for (auto& file : stale) {
        const std::string key = file.uri->as_str();
        const auto* old = state.workspace.get_document(key);
        if (!old) continue;
        // Copied now because insert_document below replaces the document `old` points to; the new
        // model keeps the same version.
        const std::int32_t version = old->version;
        // The old format's plugin forgets what the file gave it.
        parsing::forget_contributions(state.format_registry, key, old->format);
        auto [document, result] =
            parsing::parse_with_format_plugin(state.format_registry, *file.uri, *file.text, format, version);
        tolm_formats::plugin::drop_empty_groups(result.diagnostic_groups);
        state.format_diagnostics[key] = std::move(result.diagnostic_groups);
        state.token_groups[key] = std::move(result.token_groups);
        state.workspace.insert_document(std::move(document));
    }
    Reparse out;
    out.files = stale.size();
    if (other_format) out.change = FormatChange{format, story_document_uris(state), state.workspace.root.as_str()};
    return out;
}

}  // namespace

// Answers 0 when the resolved format has no plugin. The version is set first so that the reading
// is asked for under it.
std::uint64_t story_reading(state::ServerStateInner& state) {
    auto* plugin = state.format_registry.get_mut(state.workspace.resolve_format());
    if (!plugin) return 0;
    plugin->set_format_version(state.workspace.format_version());
    return plugin->story_reading();
}

Reparse reparse_stale_documents(state::ServerStateInner& state) {
    Reparse out = reparse_once(state);
    // Reading the story anew can change how it reads: a script passage
    // that sets Config.passages.nobr, read for the first time under the
    // new format, joins the lines of the files read before it. Those are
    // read again, a few rounds at the most.
    for (int round = 0; round < 3 && out.files != 0; ++round) {
        // With the first pass this makes four at most. A file parsed in two passes counts twice in
        // `files`.
        Reparse again = reparse_once(state);
        if (again.files == 0) break;
        out.files += again.files;
        if (!out.change) out.change = std::move(again.change);
    }
    return out;
}

std::vector<std::string> story_document_uris(const state::ServerStateInner& state) {
    std::vector<std::string> uris;
    for (const auto& [uri, text] : state.open_documents) {
        auto parsed = tolm_core::uri::Url::parse(uri);
        // A key that does not parse as a URI is tested by its raw text, so a plain "game.js" is
        // still left out.
        const std::string_view path = parsed ? parsed->path() : std::string_view(uri);
        if (!tolm_core::text::ends_with(path, ".js")) uris.push_back(uri);
    }
    return uris;
}

void announce(jsonrpc::Client& client, FormatChange change) {
    indexing::send_format_detected(client, tolm_core::passage::to_string(change.format),
                                   std::move(change.document_uris), change.workspace_uri);
}

}  // namespace tolm_server::handlers::helpers::format_change
