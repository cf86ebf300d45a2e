/*
 * Keeps the story's documents together with indexes by passage name, file path and conditional
 * link target, and updates the passage graph from them. When a document is replaced or dropped,
 * its old passages leave the indexes before the stored ones change, because an index is undone by
 * walking the very passages it was made from. The graph follows the indexes, since whether a link
 * makes an edge can depend on which names have passages. The name index holds views of the
 * document keys, so its entries must go before the document does.
 */
#include "core/workspace/workspace.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <unordered_set>

#include "core/graph/link_targets.hpp"
#include "core/script_file.hpp"
#include "core/workspace/uuid.hpp"

namespace tolm_core::workspace {

using graph::DiagnosticKind;
using graph::GraphDiagnostic;

namespace {

constexpr std::string_view kStoryData = "StoryData";

// A link that makes an edge only while a passage of its target's name
// exists, whatever the story's version: the index of such links holds
// every link that may be one, so it stays right when the version changes.
bool is_conditional(const passage::Link& link) {
    return graph::is_conditional_link(link, graph::AddressCharacters::AnyVersion);
}

// A name list as debug output writes it: ["a", "b"].
std::string debug_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        for (char c : names[i]) {
            // Quotes and backslashes are escaped, so a name holding `", "` cannot be taken for two
            // names.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += ']';
    return out;
}

}  // namespace

// Gives URIs that name one file the same text to compare. Empty and "." components are dropped, so
// "/a//./b/" becomes "/a/b"; ".." and letter case stay as they are. None when the URI does not
// parse or has no file path.
std::optional<std::string> comparable_file_path(std::string_view uri_text) {
    auto url = uri::Url::parse(uri_text);
    if (!url) return std::nullopt;
    auto path = url->to_file_path();
    if (!path) return std::nullopt;
    std::string out;
    std::size_t pos = 0;
    const std::string& p = *path;
    if (!p.empty() && p.front() == '/') out = "/";
    while (pos <= p.size()) {
        std::size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        const std::string_view component(p.data() + pos, end - pos);
        if (!component.empty() && component != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += component;
        }
        pos = end + 1;
    }
    return out;
}

// --- DocumentMut ---

DocumentMut::DocumentMut(DocumentMut&& other) noexcept
    : workspace_(std::exchange(other.workspace_, nullptr)),
      key_(std::move(other.key_)),
      document_(std::exchange(other.document_, nullptr)) {}

// Puts the document back into the indexes that `get_document_mut` took it out of, with whatever
// passages it has now. A handle that was moved from, or that found no document, does nothing. The
// document is looked up again by key, so one erased in the meantime is skipped.
DocumentMut::~DocumentMut() {
    if (workspace_ == nullptr || document_ == nullptr) return;
    auto it = workspace_->documents_.find(key_);
    if (it != workspace_->documents_.end()) workspace_->index_document(it);
}

// --- Workspace ---

Workspace::Workspace(uri::Url root_url) : root(std::move(root_url)) {}

// Files each passage under its name and document with the first index and the count: passages A,
// B, A give A first 0, count 2 and B first 1, count 1. Must run once per stored document, since a
// second run would double the counts.
void Workspace::index_document(DocumentMap::iterator it) {
    // A script file's passage is the story's code, named by no name of the story.
    if (is_script_file(it->first)) return;
    // A view of the map's own key, which lasts as long as the document's entry; the name index
    // stores this view.
    const std::string_view key = it->first;
    const auto& passages = it->second.passages;
    for (std::size_t i = 0; i < passages.size(); ++i) {
        auto found = names_.find(passages[i].name);
        if (found == names_.end()) found = names_.emplace(passages[i].name, std::map<std::string_view, NameEntry>{}).first;
        // For a repeated name the existing entry stays, so the index remains that of the first
        // passage and only the count grows.
        auto [entry, fresh] = found->second.try_emplace(key, NameEntry{i, 0});
        ++entry->second.count;
        file_conditional_links(passages[i], true);
    }
    passage_count_ += passages.size();
}

// Counts, per target name and source passage name, the links whose edge depends on that target
// having a passage; `refresh_graph` uses this to find which sources to link again. Two such links
// from A to B give a count of 2, and A is forgotten only when both are withdrawn. A passage must
// therefore be withdrawn with the same links it was added with.
void Workspace::file_conditional_links(const Passage& passage, bool add) {
    const auto file = [&](std::string_view name) {
        if (add) {
            ++conditional_sources_[std::string(name)][passage.name];
            return;
        }
        auto target = conditional_sources_.find(std::string(name));
        if (target == conditional_sources_.end()) return;
        if (auto source = target->second.find(passage.name); source != target->second.end() && --source->second == 0) {
            target->second.erase(source);
        }
        if (target->second.empty()) conditional_sources_.erase(target);
    };
    for (const auto& link : passage.links) {
        const std::string_view target = link.target;
        const std::string_view trimmed = text::trim(target);
        if (is_conditional(link)) file(trimmed);
        // A target with outer space, such as " Cave ", is filed as written too, conditional or
        // not, because a passage with exactly that name may appear and take the link over.
        if (trimmed.size() != target.size() && !trimmed.empty()) file(target);
    }
}

// The reverse of `index_document`; it must run while the document still holds the passages that
// were indexed.
void Workspace::unindex_document(DocumentMap::iterator it) {
    if (is_script_file(it->first)) return;
    const std::string_view key = it->first;
    for (const auto& p : it->second.passages) {
        auto found = names_.find(p.name);
        if (found != names_.end()) {
            // Removes the document's whole entry at the first passage of the name; later passages
            // of that name find nothing left to erase.
            found->second.erase(key);
            // Names without passages may not linger, because `has_passage` only asks whether the
            // name is there.
            if (found->second.empty()) names_.erase(found);
        }
        file_conditional_links(p, false);
    }
    passage_count_ -= it->second.passages.size();
}

// Takes the document out of the name index, the paths and the dynamic links before its map entry,
// whose key they are found by. The graph is left for the caller to update.
std::optional<Document> Workspace::erase_document(DocumentMap::iterator it) {
    unindex_document(it);
    if (auto path = comparable_file_path(it->first)) {
        auto found = paths_.find(*path);
        if (found != paths_.end()) {
            found->second.erase(it->first);
            if (found->second.empty()) paths_.erase(found);
        }
    }
    if (auto links = dynamic_links_.find(it->first); links != dynamic_links_.end()) dynamic_links_.erase(links);
    Document doc = std::move(it->second);
    documents_.erase(it);
    return doc;
}

void Workspace::drop_equivalent_uris(std::string_view uri_text, const std::string& path) {
    auto found = paths_.find(path);
    if (found == paths_.end()) return;
    // Collected as copies first, because `erase_document` changes the set of keys and may remove
    // it altogether.
    std::vector<std::string> stale;
    for (const auto key : found->second) {
        if (key != uri_text) stale.emplace_back(key);
    }
    for (const auto& key : stale) {
        spdlog::warn("Removing URI-equivalent document: {} (canonical: {})", key, uri_text);
        erase_document(documents_.find(key));
    }
}

// Stores the document so that one file is held under one URI: documents reaching the same path by
// other URIs are dropped with a warning. Only the earlier document of the same URI is returned.
// The graph is not updated here, and the dynamic links of the URI are discarded, since they match
// the old passages by index.
std::optional<Document> Workspace::insert_document(Document document) {
    const auto path = comparable_file_path(document.uri);
    if (path) drop_equivalent_uris(document.uri, *path);

    std::optional<Document> previous;
    if (auto links = dynamic_links_.find(document.uri); links != dynamic_links_.end()) dynamic_links_.erase(links);
    auto it = documents_.find(document.uri);
    if (it != documents_.end()) {
        // Must come before the exchange, as it reads the names and links of the old passages.
        unindex_document(it);
        previous = std::exchange(it->second, std::move(document));
    } else {
        // The key is copied out because the document is moved into the map in the same call.
        std::string key = document.uri;
        it = documents_.emplace(std::move(key), std::move(document)).first;
        // A document that was already stored had its path filed when its key was first added.
        if (path) paths_[*path].insert(it->first);
    }
    index_document(it);
    return previous;
}

const Document* Workspace::get_document(std::string_view uri_text) const {
    auto it = documents_.find(uri_text);
    return it == documents_.end() ? nullptr : &it->second;
}

// While the handle lives, the document's passages are missing from the name index, so lookups by
// name do not find them there. The handle's destructor files them again. For an unknown URI the
// handle is empty.
DocumentMut Workspace::get_document_mut(std::string_view uri_text) {
    auto it = documents_.find(uri_text);
    if (it == documents_.end()) return DocumentMut(nullptr, {}, nullptr);
    unindex_document(it);
    return DocumentMut(this, std::string(it->first), &it->second);
}

// With several passages of the name, takes the document with the lowest key and the first such
// passage in it. The pointers lead into the stored documents and do not outlast a change to them.
std::optional<std::pair<const Document*, const Passage*>> Workspace::find_passage(std::string_view name) const {
    auto found = names_.find(name);
    if (found == names_.end() || found->second.empty()) return std::nullopt;
    const auto& [key, entry] = *found->second.begin();
    auto doc = documents_.find(key);
    if (doc == documents_.end() || entry.first >= doc->second.passages.size()) return std::nullopt;
    return std::pair{&doc->second, &doc->second.passages[entry.first]};
}

std::optional<std::string_view> Workspace::find_passage_file_key(std::string_view name) const {
    auto found = names_.find(name);
    if (found == names_.end() || found->second.empty()) return std::nullopt;
    return found->second.begin()->first;
}

std::optional<uri::Url> Workspace::find_passage_file_uri(std::string_view name) const {
    auto key = find_passage_file_key(name);
    if (!key) return std::nullopt;
    auto url = uri::Url::parse(*key);
    if (!url) return std::nullopt;
    return std::move(url).value();
}

// Relies on names being erased from the index together with their last passage.
bool Workspace::has_passage(std::string_view name) const { return names_.find(name) != names_.end(); }

// The answer depends on the names indexed now and on the story format, so the same target may
// resolve differently after an edit.
std::string_view Workspace::link_target_name(std::string_view target) const {
    return graph::target_passage_name(target, [this](std::string_view name) { return has_passage(name); },
                                      graph::takes_targets_as_written(resolve_format()));
}

// Counts repeats within a document as well as across documents: two in one and one in another make
// 3.
std::size_t Workspace::passage_count_named(std::string_view name) const {
    auto found = names_.find(name);
    if (found == names_.end()) return 0;
    std::size_t count = 0;
    for (const auto& [key, entry] : found->second) count += entry.count;
    return count;
}

// A name is listed once for every passage that has it. The reserved size fits, because script
// files are left out of `passage_count_` too.
std::vector<std::string> Workspace::all_passage_names() const {
    std::vector<std::string> out;
    out.reserve(passage_count_);
    for (const auto& [key, doc] : documents_) {
        if (is_script_file(key)) continue;
        for (const auto& p : doc.passages) out.push_back(p.name);
    }
    return out;
}

// The project file's format comes first. A name that is not recognised there is passed over, so
// the story data decides, and Core is the last resort.
StoryFormat Workspace::resolve_format() const {
    if (config.format) {
        if (auto f = passage::story_format_from_str(*config.format)) return *f;
    }
    if (metadata) return metadata->format;
    return StoryFormat::Core;
}

graph::AddressCharacters Workspace::address_characters() const {
    return graph::address_characters(resolve_format(), format_version());
}

std::string_view Workspace::start_passage_name() const {
    return metadata ? std::string_view(metadata->start) : std::string_view("Start");
}

// The version in the story data describes the format named there. When the project file selects
// another format, that number says nothing about it.
std::optional<FormatVersion> Workspace::format_version() const {
    if (!metadata || metadata->format != resolve_format()) return std::nullopt;
    return format_version_of(*metadata);
}

// `uuid_v4` writes lower-case digits; here a to f become capitals, while digits and hyphens stay
// as they are.
std::string Workspace::generate_ifid() {
    std::string id = uuid_v4();
    for (char& c : id) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return id;
}

std::vector<GraphDiagnostic> Workspace::validate_story_data() const {
    std::vector<GraphDiagnostic> out;
    // A folder without story files is no story: nothing to say about it, as
    // when the indexing finds no files at all.
    if (documents_.empty()) return out;
    std::size_t count = 0;
    // Problems are reported at the workspace root unless a StoryData passage exists, in which case
    // the first document holding one is named.
    std::string file = root.as_str();
    if (auto found = names_.find(kStoryData); found != names_.end()) {
        for (const auto& [key, entry] : found->second) {
            if (count == 0 && entry.count > 0) file = std::string(key);
            count += entry.count;
        }
    }
    // Two StoryData passages in a single document count as duplicates just as two in separate
    // documents do.
    if (count > 1) {
        out.push_back({std::string(kStoryData), file,
                       "Found " + std::to_string(count) + " StoryData passages; expected exactly 1",
                       DiagnosticKind::DuplicateStoryData});
    }
    if (count == 0) {
        // With no StoryData the story is read as the project file's format,
        // when it names one the server knows; else with the core rules.
        std::optional<StoryFormat> configured;
        if (config.format) {
            // Core named in the project file is treated like no format here, so the message about
            // falling back is used.
            if (auto f = passage::story_format_from_str(*config.format); f && *f != StoryFormat::Core) configured = *f;
        }
        std::string message =
            configured ? "Missing StoryData passage. Reading the story as " + std::string(passage::to_string(*configured)) +
                             ", the format named in .vscode/tolm.json."
                       : "Missing StoryData passage. Falling back to core Twine engine (no format-specific features).";
        out.push_back({std::string(kStoryData), file, std::move(message), DiagnosticKind::MissingStoryData});
    }
    // Checked independently of the count, so a missing start passage can be reported next to a
    // duplicate or missing StoryData.
    if (metadata && !has_passage(metadata->start)) {
        out.push_back({std::string(kStoryData), file, "Start passage '" + metadata->start + "' not found in workspace",
                       DiagnosticKind::MissingStartPassage});
    }
    return out;
}

// Updates the graph by comparing the document's old and new passages instead of deriving names
// again as `replace_document` does. The old passages are saved first, then the document is stored,
// the graph changed, links from other documents added, broken links rechecked and upstream edges
// completed.
DocumentUpdateResult Workspace::apply_document_update(std::string_view uri_text, Document document,
                                                      const std::vector<editing::ResolvedLink>& resolved_links) {
    std::optional<StoryFormat> format_before;
    if (metadata) format_before = metadata->format;

    const std::string file(uri_text);
    std::vector<Passage> old_passages;
    const bool same_key = document.uri == file;
    // When the new document has another URI, `insert_document` may drop the old one as an
    // equivalent, so its passages are copied beforehand. With the same URI they can be moved out
    // of the returned document.
    if (!same_key) {
        if (const Document* old = get_document(file)) old_passages = old->passages;
    }
    const std::string new_key = document.uri;
    auto previous = insert_document(std::move(document));
    if (same_key && previous) old_passages = std::move(previous->passages);
    const Document* stored = get_document(new_key);
    // Names no passage answered before this edit.
    std::unordered_set<std::string> answered;
    for (const auto& p : stored->passages) {
        // The graph still shows the state before the edit, so this has to run ahead of
        // `graph_surgery`. A placeholder counts as unanswered, because it only stands for the
        // target of links.
        const graph::PassageNode* node = graph.get_passage(p.name);
        if (node == nullptr || node->is_placeholder) answered.insert(p.name);
    }

    const editing::UpdateResult surgery =
        editing::graph_surgery(graph, old_passages, stored->passages, file, resolved_links, address_characters(),
                               graph::takes_targets_as_written(resolve_format()));
    // The updated document is skipped, since its own passages were already handed to
    // `graph_surgery`.
    link_answered_targets(answered, new_key);
    spdlog::debug("apply_document_update: graph_surgery added={} removed={} modified={}, graph nodes={} edges={}",
                  debug_list(surgery.added), debug_list(surgery.removed), debug_list(surgery.modified),
                  graph.node_count(), graph.edge_count());
    graph.recheck_broken_links();
    rebuild_upstream_edges();

    DocumentUpdateResult result;
    result.added = surgery.added;
    result.removed = surgery.removed;
    result.modified = surgery.modified;
    result.changed = surgery.changed;
    result.format_after = resolve_format();
    result.format_before = format_before;
    return result;
}

// Walks the links of the other documents for those affected by names that have just gained a
// passage. Conditional links get the edge they lacked until now, and links written with outer
// space move to the passage that bears the written name.
void Workspace::link_answered_targets(const std::unordered_set<std::string>& names, std::string_view skip_uri) {
    if (names.empty()) return;
    const auto drop_edges = [this](std::string_view source, std::string_view target,
                                   const std::optional<SmallString>& label) {
        const auto s = graph.node_index(source);
        const auto t = graph.node_index(target);
        if (!s || !t) return;
        const auto& c = graph.graph();
        for (graph::EdgeIndex e = c.first_out(*s); e != graph::kNoIndex;) {
            const graph::EdgeIndex next = c.next_out(e);
            const auto& edge_label = c.edge(e).label;
            // Two missing labels count as equal, so an unlabelled link removes only unlabelled
            // edges.
            const bool same_label = label ? edge_label && *edge_label == label->view() : !edge_label;
            if (c.target(e) == *t && same_label) graph.remove_edge(e);
            e = next;
        }
        // If the old target was a placeholder and this was its last link, it goes too.
        drop_orphan_placeholders({*t});
    };
    const graph::AddressCharacters characters = address_characters();
    const bool as_written = graph::takes_targets_as_written(resolve_format());
    for (const auto& [key, doc] : documents_) {
        if (key == skip_uri || is_script_file(key)) continue;
        for (const auto& p : doc.passages) {
            for (const auto& link : p.links) {
                if (!graph::is_link_under(link, characters)) continue;
                const std::string_view written = link.target;
                // Where targets are taken as written, the link named its
                // passage all along.
                const std::string_view trimmed =
                    as_written && !text::trim(written).empty() ? written : text::trim(written);
                const graph::PassageEdge edge{link.display_text, link.type_hint.value_or(graph::EdgeType::Navigation),
                                              std::nullopt};
                // For example, a link to " Cave " led to "Cave" while no passage was named with
                // the spaces. Once " Cave " exists, the edge to "Cave" is dropped and one to "
                // Cave " added.
                if (!as_written && graph::has_outer_space(written) && !trimmed.empty() &&
                    names.contains(std::string(written))) {
                    // The link led to the passage its trimmed target names,
                    // or nowhere; now a passage has its name as written.
                    drop_edges(p.name, trimmed, link.display_text);
                    graph.add_edge(p.name, written, edge);
                    continue;
                }
                if (!names.contains(std::string(trimmed))) continue;
                // Other links already have an edge, broken or not, which `recheck_broken_links`
                // deals with afterwards; adding one here would double it.
                if (!graph::is_conditional_link(link, characters)) continue;
                graph.add_edge(p.name, trimmed, edge);
            }
        }
    }
}

// Only adds what is missing. Upstream edges that no longer belong must be removed first, as
// `refresh_graph` does.
void Workspace::rebuild_upstream_edges() { add_upstream_edges(graph, start_passage_name()); }

void add_upstream_edges(graph::PassageGraph& graph, std::string_view start_name) {
    // Copies, so that the loops do not walk lists owned by the graph they are changing.
    const std::vector<std::string> scripts = graph.specials().script_injection;
    const std::vector<std::string> startups = graph.specials().startup;
    const std::string start(start_name);

    if (!scripts.empty() && !startups.empty()) {
        for (const auto& s : scripts) {
            // Targets s already reaches by any edge; kept current as edges are added.
            std::unordered_set<std::string> targets;
            if (graph.contains_passage(s)) {
                for (auto& t : graph.outgoing_neighbors(s)) targets.insert(std::move(t));
            }
            for (const auto& t : startups) {
                if (targets.count(t) != 0) continue;
                std::string label = "(upstream: " + s + " \u2192 " + t + ")";
                graph.add_edge(s, t, graph::PassageEdge{std::move(label), graph::EdgeType::Upstream, std::nullopt});
                // Keeps a name that stands twice among the startups from getting a second edge.
                targets.insert(t);
            }
        }
    }

    if (!startups.empty() && graph.contains_passage(start)) {
        // Which passage is first depends on the order of the startup list, which `refresh_graph`
        // sets before it calls for these edges.
        const std::string& first = startups.front();
        const auto neighbors = graph.outgoing_neighbors(first);
        if (std::find(neighbors.begin(), neighbors.end(), start) == neighbors.end()) {
            std::string label = "(upstream: " + first + " \u2192 " + start + ")";
            graph.add_edge(first, start, graph::PassageEdge{std::move(label), graph::EdgeType::Upstream, std::nullopt});
        }
    }
}

void Workspace::set_document_version(std::string_view uri_text, std::int32_t version) {
    if (auto it = documents_.find(uri_text); it != documents_.end()) it->second.version = version;
}

std::size_t Workspace::passage_count_named_in(std::string_view uri_text, std::string_view name) const {
    auto found = names_.find(name);
    if (found == names_.end()) return 0;
    auto entry = found->second.find(uri_text);
    return entry == found->second.end() ? 0 : entry->second.count;
}

// The result is an index into the document's own passages, so it holds only until they change.
std::optional<std::size_t> Workspace::first_passage_named_in(std::string_view uri_text, std::string_view name) const {
    auto found = names_.find(name);
    if (found == names_.end()) return std::nullopt;
    auto entry = found->second.find(uri_text);
    if (entry == found->second.end() || entry->second.count == 0) return std::nullopt;
    return entry->second.first;
}

// Replaces `count` passages from index `first` on and corrects the indexes in place, without
// filing the whole document again. `shift` is how far the text after the replaced part moved. An
// unknown URI gives an empty change.
GraphChange Workspace::replace_passages(std::string_view uri_text, std::size_t first, std::size_t count,
                                        std::vector<Passage> passages, std::ptrdiff_t shift, DynamicLinks links,
                                        const EdgeClassifier& classify) {
    auto it = documents_.find(uri_text);
    if (it == documents_.end()) return {};
    // The name index keeps this view, so it must be of the stored key and not of the caller's
    // `uri_text`.
    const std::string_view key = it->first;
    auto& stored = it->second.passages;
    first = std::min(first, stored.size());
    // Clamps the range to the passages there are: with 5 passages, first 4 and count 3, only one
    // is replaced.
    count = std::min(count, stored.size() - first);

    // The names of both sides, and whether the document holds them elsewhere.
    std::vector<std::string> names;
    for (std::size_t i = first; i < first + count; ++i) names.push_back(stored[i].name);
    for (const auto& p : passages) names.push_back(p.name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::unordered_set<std::string_view> held_elsewhere;
    for (const auto& name : names) {
        std::size_t inside = 0;
        for (std::size_t i = first; i < first + count; ++i) inside += stored[i].name == name;
        // In a document A, B, A where the first A is replaced, A counts 2 with 1 inside the range,
        // so it is also held elsewhere and the whole document is searched for it below.
        if (passage_count_named_in(key, name) > inside) held_elsewhere.insert(name);
        // The document's entry goes for every name on either side and is made anew further down,
        // once the passages are in place.
        if (auto found = names_.find(name); found != names_.end()) {
            found->second.erase(key);
            if (found->second.empty()) names_.erase(found);
        }
    }
    // The old links must be withdrawn while `stored` still holds them, and the new ones filed
    // before `passages` is moved from.
    for (std::size_t i = first; i < first + count; ++i) file_conditional_links(stored[i], false);
    for (const auto& p : passages) file_conditional_links(p, true);
    passage_count_ = passage_count_ - count + passages.size();

    // The passages, their offsets and their dynamic links.
    const std::size_t added = passages.size();
    // Signed, as the document may shrink: replacing 2 passages with 3 gives 1, replacing 3 with 1
    // gives -2.
    const auto moved = static_cast<std::ptrdiff_t>(added) - static_cast<std::ptrdiff_t>(count);
    if (added == count) {
        std::move(passages.begin(), passages.end(), stored.begin() + static_cast<std::ptrdiff_t>(first));
    } else {
        stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(first),
                     stored.begin() + static_cast<std::ptrdiff_t>(first + count));
        stored.insert(stored.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(passages.begin()),
                      std::make_move_iterator(passages.end()));
    }
    // Only passages after the new ones move in the text; those before the range keep their
    // offsets.
    for (std::size_t i = first + added; i < stored.size(); ++i) {
        Passage& p = stored[i];
        // A base before the header line (spans counted from the start of
        // the text or of an earlier region) cannot always move back by the
        // shift; the header line always can.
        if (shift < 0 && p.base_offset < static_cast<std::size_t>(-shift)) p.rebase(p.base_offset + p.span.start);
        p.base_offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.base_offset) + shift);
    }
    auto dynamic = dynamic_links_.find(key);
    if (dynamic != dynamic_links_.end() || !links.empty()) {
        if (dynamic == dynamic_links_.end()) {
            // Starts with one empty list for each passage before the replacement (6 now and 1 more
            // than before makes 5), so the range below still means the old indices.
            dynamic = dynamic_links_.emplace(std::string(key), DynamicLinks(stored.size() - moved)).first;
        }
        auto& lists = dynamic->second;
        // A stored list may end before the replaced range does, so it is lengthened until the
        // range exists.
        lists.resize(std::max(lists.size(), first + count));
        // Exactly one list for each new passage, or the lists after them would slip to the wrong
        // passages.
        links.resize(added);
        lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(first),
                    lists.begin() + static_cast<std::ptrdiff_t>(first + count));
        lists.insert(lists.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(links.begin()),
                     std::make_move_iterator(links.end()));
    }

    // The name index: the first passages after the replaced ones moved. A
    // name met again after its first passage was moved is left alone.
    if (moved != 0) {
        std::unordered_set<std::string_view> met;
        for (std::size_t i = first + added; i < stored.size(); ++i) {
            // With one passage added and a name now at 5 and 6, its first index goes from 4 to 5.
            // Without this check the passage at 6 would match that 5 and wrongly raise it to 6.
            if (!met.insert(stored[i].name).second) continue;
            auto found = names_.find(stored[i].name);
            if (found == names_.end()) continue;
            auto entry = found->second.find(key);
            if (entry != found->second.end() &&
                entry->second.first == static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) - moved)) {
                entry->second.first = i;
            }
        }
    }
    for (const auto& name : names) {
        NameEntry entry{0, 0};
        // A name found only in the range needs a look at the new passages alone; others are
        // counted over the whole document, where the first may lie before or after the range.
        const bool whole = held_elsewhere.contains(name);
        const std::size_t from = whole ? 0 : first;
        const std::size_t to = whole ? stored.size() : first + added;
        for (std::size_t i = from; i < to; ++i) {
            if (stored[i].name != name) continue;
            if (entry.count++ == 0) entry.first = i;
        }
        // A name that left the document counts 0 and stays out of the index.
        if (entry.count > 0) names_[name].emplace(key, entry);
    }
    // Comes last, since it reads the passages, names and dynamic links just updated.
    return refresh_graph(names, classify);
}

std::optional<Document> Workspace::remove_document_and_update_graph(std::string_view uri_text) {
    auto it = documents_.find(uri_text);
    if (it == documents_.end()) return std::nullopt;
    auto removed = erase_document(it);
    // Passage names in a script file are no names of the story, so removing nodes by them could
    // take away a node that belongs to another document.
    if (is_script_file(removed->uri)) return removed;
    for (const auto& p : removed->passages) graph.remove_passage(p.name);
    return removed;
}

// Sets the flag and writes the log line; building the graph is not part of it.
void Workspace::mark_indexed() {
    indexed = true;
    spdlog::info("Workspace indexing complete — format resolved format={}", passage::to_string(resolve_format()));
}

}  // namespace tolm_core::workspace
