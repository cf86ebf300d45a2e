#include "server/handlers/helpers/model_update.hpp"

#include <algorithm>
#include <span>

#include "server/handlers/helpers/graph.hpp"
#include "server/incremental/publisher.hpp"

namespace tolm_server::handlers::helpers::model {

namespace {

using tolm_formats::plugin::FormatPlugin;

incremental::ModelChange& record(state::ServerStateInner& inner, std::uint64_t generation) {
    inner.changes.prune(inner.publisher->seen_generation());
    // The kept indexes follow every change this write section makes.
    inner.variable_uses_generation = generation;
    return inner.changes.at(generation);
}

// What the related locations of other documents' diagnostics may have
// taken from these passages.
void note_related_keys(incremental::ModelChange& change, std::span<const tolm_core::passage::Passage> passages) {
    for (const auto& passage : passages) {
        change.names.push_back(passage.name);
        for (const auto& op : passage.var_ops) change.reads = change.reads || !op.is_write;
    }
}
void note_related_keys(incremental::ModelChange& change, const tolm_core::document::Document* document) {
    if (document) note_related_keys(change, document->passages);
}

// Replaces the groups of [start, old_end) by `fresh` (in file order) and
// moves those after them by `shift`; `groups` are in file order.
template <typename Group>
void splice_groups(std::vector<Group>& groups, std::size_t start, std::size_t old_end, std::ptrdiff_t shift,
                   std::vector<Group> fresh) {
    auto from = std::lower_bound(groups.begin(), groups.end(), start,
                                 [](const Group& g, std::size_t at) { return g.base_offset < at; });
    auto to = std::lower_bound(from, groups.end(), old_end,
                               [](const Group& g, std::size_t at) { return g.base_offset < at; });
    for (auto it = to; it != groups.end(); ++it) {
        it->base_offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(it->base_offset) + shift);
    }
    if (static_cast<std::size_t>(to - from) == fresh.size()) {
        std::move(fresh.begin(), fresh.end(), from);
        return;
    }
    const auto at = from - groups.begin();
    groups.erase(from, to);
    groups.insert(groups.begin() + at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
}

// The format the stored document of `uri` was parsed with, the resolved
// one when none is stored.
tolm_core::passage::StoryFormat parsed_format(const state::ServerStateInner& inner, const std::string& uri) {
    const auto* document = inner.workspace.get_document(uri);
    return document ? document->format : inner.workspace.resolve_format();
}

// The maps were built for another format or version (or never), or the
// graph read link markup with another version's address characters:
// everything anew.
bool stale_format(const state::ServerStateInner& inner) {
    return inner.var_strings.format != inner.workspace.resolve_format() ||
           inner.var_strings.format_version != inner.workspace.format_version();
}

}  // namespace

void note_unchanged(state::ServerStateInner& inner, std::uint64_t generation) { record(inner, generation); }

void note_document(state::ServerStateInner& inner, std::uint64_t generation, const std::string& uri) {
    record(inner, generation).documents.push_back(uri);
    // The text may have been replaced.
    inner.line_indexes.erase(uri);
}

position::LineIndex* kept_lines(state::ServerStateInner& inner, const std::string& uri) {
    auto text = inner.open_documents.find(uri);
    if (text == inner.open_documents.end()) {
        inner.line_indexes.erase(uri);
        return nullptr;
    }
    auto it = inner.line_indexes.find(uri);
    if (it != inner.line_indexes.end() && it->second.indexes(text->second)) return &it->second;
    if (it != inner.line_indexes.end()) inner.line_indexes.erase(it);
    return &inner.line_indexes.emplace(uri, position::LineIndex(text->second)).first->second;
}

void note_everything(state::ServerStateInner& inner, std::uint64_t generation) {
    record(inner, generation).everything = true;
}

void rebuild_graph(state::ServerStateInner& inner, std::uint64_t generation) {
    auto& ws = inner.workspace;
    const auto format = ws.resolve_format();
    const FormatPlugin* plugin = inner.format_registry.get(format);
    auto& strings = inner.var_strings;
    strings.per_document.clear();
    if (plugin) {
        for (const auto& [uri, document] : ws.document_map()) {
            auto map = plugin->build_document_var_string_map(document);
            if (!map.empty()) strings.per_document.emplace(uri, std::move(map));
        }
    }
    strings.merged.clear();
    strings.merge();
    strings.format = format;
    strings.format_version = ws.format_version();
    strings.cross_file_signature = plugin ? plugin->cross_file_signature() : 0;
    for (const auto& [uri, document] : ws.document_map()) {
        ws.set_dynamic_links(uri,
                             graph::resolve_document_links(plugin, document, strings.merged, strings.format_version));
    }
    ws.rebuild_graph(graph::edge_classifier(plugin));
    inner.variable_uses = variable_uses::VariableUseIndex::build(ws);
    inner.variable_uses_valid = true;
    note_everything(inner, generation);
}

namespace {

// After the story metadata was read again: links that follow the format's
// version (SugarCube's <<display>>) are resolved again when only the version
// changed; another format parses everything again anyway.
void follow_format_version(state::ServerStateInner& inner, std::uint64_t generation) {
    const auto& strings = inner.var_strings;
    const auto& ws = inner.workspace;
    if (strings.format == ws.resolve_format() && strings.format_version != ws.format_version()) {
        rebuild_graph(inner, generation);
    }
}

}  // namespace

void refresh_story_metadata(state::ServerStateInner& inner) {
    auto& ws = inner.workspace;
    std::optional<tolm_core::workspace::StoryMetadata> found;
    const tolm_core::document::Document* last = nullptr;
    ws.for_each_passage_named("StoryData", [&](const tolm_core::document::Document& document, const auto&,
                                               std::size_t) {
        if (found || &document == last) return;
        last = &document;
        auto text = inner.open_documents.find(document.uri);
        if (text == inner.open_documents.end()) return;
        found = parsing::story_metadata_of(document, text->second);
    });
    if (found != ws.metadata) ws.metadata = std::move(found);
}

namespace {

// Stores the parsed file and keeps the graph current (indexed workspace).
void store_linked(state::ServerStateInner& inner, std::uint64_t generation, tolm_core::document::Document document,
                  const std::string& key) {
    auto& ws = inner.workspace;
    note_related_keys(record(inner, generation), ws.get_document(key));
    note_related_keys(record(inner, generation), &document);
    const FormatPlugin* plugin = inner.format_registry.get(ws.resolve_format());
    auto& strings = inner.var_strings;
    // A definition other files' links follow changed (a widget's body): all
    // dynamic links are resolved again.
    bool strings_changed = stale_format(inner) ||
                           (plugin ? plugin->cross_file_signature() : 0) != strings.cross_file_signature;
    if (!strings_changed) {
        auto map = plugin ? plugin->build_document_var_string_map(document) : tolm_formats::types::VarStringMap{};
        auto it = strings.per_document.find(key);
        const bool before = it != strings.per_document.end();
        if (map.empty() != !before || (before && it->second != map)) {
            if (map.empty()) {
                strings.per_document.erase(it);
            } else {
                strings.per_document[key] = std::move(map);
            }
            strings_changed = strings.merge();
        }
    }
    if (strings_changed) {
        // Dynamic links anywhere may follow other values now.
        ws.insert_document(std::move(document));
        rebuild_graph(inner, generation);
        return;
    }
    auto links = graph::resolve_document_links(plugin, document, strings.merged, strings.format_version);
    auto change = ws.replace_document(std::move(document), std::move(links), graph::edge_classifier(plugin));
    inner.variable_uses.update_document(key, ws.get_document(key));
    for (const auto& dropped : change.dropped_documents) inner.variable_uses.update_document(dropped, nullptr);
    auto& r = record(inner, generation);
    r.names.insert(r.names.end(), change.touched.begin(), change.touched.end());
    for (const auto& dropped : change.dropped_documents) {
        // Rare (two URIs of one file): start the publication afresh.
        r.documents.push_back(dropped);
        r.everything = true;
        if (strings.per_document.erase(dropped) != 0 && strings.merge()) rebuild_graph(inner, generation);
    }
}

// Files the parse's caches and returns its document, not stored yet.
tolm_core::document::Document store_caches(state::ServerStateInner& inner, std::uint64_t generation,
                                           parsing::ParsedFile parsed) {
    auto& [document, result] = parsed;
    const std::string& key = document.uri;
    // Parsed with another format than the stored document: the other
    // format's plugin still holds what the file gave it.
    if (const auto* old = inner.workspace.get_document(key); old && old->format != document.format) {
        parsing::forget_contributions(inner.format_registry, key, old->format);
    }
    inner.line_indexes.erase(key);
    // The text is held once, in `open_documents`: edits are applied there
    // and every parse builds the document anew.
    document.snapshot.reset();
    tolm_formats::plugin::drop_empty_groups(result.diagnostic_groups);
    inner.format_diagnostics[key] = std::move(result.diagnostic_groups);
    inner.token_groups[key] = std::move(result.token_groups);
    note_document(inner, generation, key);
    if (inner.var_strings.parsed_format != document.format) inner.var_strings.parsed_format.reset();
    if (inner.var_strings.parsed_reading != document.reading) inner.var_strings.parsed_reading.reset();
    return std::move(document);
}

}  // namespace

void store_parsed(state::ServerStateInner& inner, std::uint64_t generation, parsing::ParsedFile parsed) {
    auto document = store_caches(inner, generation, std::move(parsed));
    auto& ws = inner.workspace;
    if (!ws.indexed) {
        // The indexing publishes everything once it has built the graph.
        ws.insert_document(std::move(document));
        inner.variable_uses_valid = false;
        return;
    }
    const std::string key = document.uri;
    store_linked(inner, generation, std::move(document), key);
    refresh_story_metadata(inner);
    follow_format_version(inner, generation);
}

void BulkUpdate::store(parsing::ParsedFile parsed) {
    inner_.workspace.insert_document(store_caches(inner_, generation_, std::move(parsed)));
    inner_.variable_uses_valid = false;
}

void BulkUpdate::remove(const std::string& uri) {
    auto& ws = inner_.workspace;
    parsing::forget_contributions(inner_.format_registry, uri, parsed_format(inner_, uri));
    note_document(inner_, generation_, uri);
    ws.remove_document_and_update_graph(uri);
    inner_.variable_uses_valid = false;
}

std::optional<format_change::FormatChange> BulkUpdate::finish() {
    // Before the first indexing has finished, the indexing derives the rest.
    if (!inner_.workspace.indexed) return follow_resolved_format(inner_, generation_);
    refresh_story_metadata(inner_);
    auto change = follow_resolved_format(inner_, generation_);
    if (!change) rebuild_graph(inner_, generation_);
    return change;
}

std::optional<format_change::FormatChange> follow_resolved_format(state::ServerStateInner& inner,
                                                                  std::uint64_t generation) {
    // While every document was parsed with the resolved format, under the
    // story reading its plugin holds, none is stale.
    const auto format = inner.workspace.resolve_format();
    const std::uint64_t reading = format_change::story_reading(inner);
    auto& strings = inner.var_strings;
    if (inner.workspace.indexed && strings.parsed_format == format && strings.parsed_reading == reading) {
        return std::nullopt;
    }
    auto reparse = format_change::reparse_stale_documents(inner);
    if (reparse.files != 0) rebuild_graph(inner, generation);
    strings.parsed_format = format;
    strings.parsed_reading = reading;
    return std::move(reparse.change);
}

void store_region(state::ServerStateInner& inner, std::uint64_t generation, RegionParse parsed) {
    auto& ws = inner.workspace;
    const std::string& key = parsed.uri;
    const auto* document = ws.get_document(key);
    if (!document) return;
    auto& result = parsed.result;
    const std::span<const tolm_core::passage::Passage> before(document->passages.data() + parsed.first, parsed.count);

    tolm_formats::plugin::drop_empty_groups(result.diagnostic_groups);
    splice_groups(inner.format_diagnostics[key], parsed.start, parsed.old_end, parsed.shift,
                  std::move(result.diagnostic_groups));
    splice_groups(inner.token_groups[key], parsed.start, parsed.old_end, parsed.shift, std::move(result.token_groups));
    {
        auto& r = record(inner, generation);
        incremental::ModelChange::Splice splice;
        splice.uri = key;
        splice.first = parsed.first;
        splice.removed = parsed.count;
        splice.added = result.passages.size();
        splice.start = parsed.start;
        splice.new_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(parsed.old_end) + parsed.shift);
        splice.first_line = parsed.first_line;
        splice.after_line = parsed.after_line;
        splice.line_shift = parsed.line_shift;
        r.splices.push_back(std::move(splice));
        note_related_keys(r, before);
        note_related_keys(r, result.passages);
    }
    inner.variable_uses.update_passages(key, parsed.first, before, result.passages);

    const FormatPlugin* plugin = inner.format_registry.get(ws.resolve_format());
    auto& strings = inner.var_strings;
    // The variable strings change only when those of the replaced passages
    // and of the new ones differ.
    bool strings_changed = stale_format(inner) ||
                           (plugin ? plugin->cross_file_signature() : 0) != strings.cross_file_signature;
    bool document_strings = false;
    if (!strings_changed && plugin) {
        auto strings_of = [&](std::span<const tolm_core::passage::Passage> passages) {
            tolm_core::document::Document part;
            part.uri = key;
            part.passages.assign(passages.begin(), passages.end());
            return plugin->build_document_var_string_map(part);
        };
        document_strings = strings_of(before) != strings_of(result.passages);
    }
    // Resolved with the story's map as it stands: a change of the map that
    // the new passages make derives the whole graph anew below.
    auto links = strings_changed
                     ? tolm_core::workspace::DynamicLinks{}
                     : graph::resolve_passage_links(plugin, result.passages, strings.merged, strings.format_version);
    auto change = ws.replace_passages(key, parsed.first, parsed.count, std::move(result.passages), parsed.shift,
                                      std::move(links), graph::edge_classifier(plugin));
    ws.set_document_version(key, parsed.version);
    if (document_strings) {
        // Dynamic links anywhere may follow other values now.
        auto map = plugin->build_document_var_string_map(*ws.get_document(key));
        if (map.empty()) {
            strings.per_document.erase(key);
        } else {
            strings.per_document[key] = std::move(map);
        }
        strings_changed = strings.merge();
    }
    if (strings_changed) {
        rebuild_graph(inner, generation);
    } else {
        auto& r = record(inner, generation);
        r.names.insert(r.names.end(), change.touched.begin(), change.touched.end());
    }
}

void remove_document(state::ServerStateInner& inner, std::uint64_t generation, const std::string& uri) {
    auto& ws = inner.workspace;
    inner.line_indexes.erase(uri);
    parsing::forget_contributions(inner.format_registry, uri, parsed_format(inner, uri));
    note_document(inner, generation, uri);
    note_related_keys(record(inner, generation), ws.get_document(uri));
    if (!ws.indexed) {
        ws.remove_document_and_update_graph(uri);
        inner.variable_uses_valid = false;
        return;
    }
    inner.variable_uses.update_document(uri, nullptr);
    const FormatPlugin* plugin = inner.format_registry.get(ws.resolve_format());
    tolm_core::workspace::GraphChange change;
    ws.remove_document(uri, graph::edge_classifier(plugin), &change);
    auto& r = record(inner, generation);
    r.names.insert(r.names.end(), change.touched.begin(), change.touched.end());
    const bool strings_changed = inner.var_strings.per_document.erase(uri) != 0 && inner.var_strings.merge();
    if (strings_changed || stale_format(inner) ||
        (plugin ? plugin->cross_file_signature() : 0) != inner.var_strings.cross_file_signature) {
        rebuild_graph(inner, generation);
    }
    refresh_story_metadata(inner);
    follow_format_version(inner, generation);
}

}  // namespace tolm_server::handlers::helpers::model
