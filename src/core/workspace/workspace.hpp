#pragma once
// One story project as the server knows it: its documents keyed by URI text,
// the passage graph, the story metadata and the project configuration.
//
// Documents are walked in ascending byte order of their URI text, and each
// document's passages in file order. Passage look-ups by name and the
// detection of URIs that name the same file go through indexes kept beside
// the documents, so neither scans the whole project.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/document.hpp"
#include "core/editing/graph_surgery.hpp"
#include "core/graph/diagnostic.hpp"
#include "core/graph/link_targets.hpp"
#include "core/graph/passage_graph.hpp"
#include "core/passage.hpp"
#include "core/result.hpp"
#include "core/uri/url.hpp"
#include "core/workspace/config.hpp"
#include "core/workspace/story_metadata.hpp"

namespace tolm_core::workspace {

using document::Document;
using passage::Passage;
using passage::StoryFormat;

struct DocumentUpdateResult {
    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::vector<std::string> modified;
    bool changed = false;
    StoryFormat format_after = StoryFormat::Core;
    // The format of the story metadata before the update; none without metadata.
    std::optional<StoryFormat> format_before;
    bool operator==(const DocumentUpdateResult&) const = default;
};

// How the story format types a link that carries no type hint, asked with
// the first passage of the link's source name; none gives Navigation.
using EdgeClassifier = std::function<std::optional<graph::EdgeType>(
    const Passage& source, std::optional<std::string_view> display_text, std::string_view target)>;

// Links the story format resolves for the passages of one document beyond
// their own links: one list per passage, in file order.
using DynamicLinks = std::vector<std::vector<editing::ResolvedLink>>;
// The dynamic links of the document stored under a URI; null without any.
using DynamicLinksLookup = std::function<const DynamicLinks*(std::string_view uri)>;

// What a graph update may have changed: every name whose node was derived
// again, whose incoming links changed between broken and whole, or that
// gained or lost an include or upstream edge.
struct GraphChange {
    std::vector<std::string> touched;
    // Documents dropped because their URIs name the stored document's file.
    std::vector<std::string> dropped_documents;
};

using DocumentMap = std::map<std::string, Document, std::less<>>;

// The documents of a document map, as a range of `const Document&` in the
// map's order.
class DocumentValues {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Document;
        using difference_type = std::ptrdiff_t;
        using pointer = const Document*;
        using reference = const Document&;
        iterator() = default;
        explicit iterator(DocumentMap::const_iterator it) : it_(it) {}
        reference operator*() const { return it_->second; }
        pointer operator->() const { return &it_->second; }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++it_;
            return old;
        }
        bool operator==(const iterator&) const = default;

    private:
        DocumentMap::const_iterator it_;
    };
    explicit DocumentValues(const DocumentMap& map) : map_(&map) {}
    iterator begin() const { return iterator(map_->begin()); }
    iterator end() const { return iterator(map_->end()); }
    std::size_t size() const { return map_->size(); }
    bool empty() const { return map_->empty(); }

private:
    const DocumentMap* map_;
};

class Workspace;

// Write access to one stored document. Its passages leave the name index
// while the handle lives and are filed again when it goes, so look-ups made
// meanwhile do not see them.
class DocumentMut {
public:
    DocumentMut(DocumentMut&& other) noexcept;
    DocumentMut& operator=(DocumentMut&&) = delete;
    DocumentMut(const DocumentMut&) = delete;
    DocumentMut& operator=(const DocumentMut&) = delete;
    ~DocumentMut();

    explicit operator bool() const { return document_ != nullptr; }
    Document& operator*() const { return *document_; }
    Document* operator->() const { return document_; }
    Document* get() const { return document_; }

private:
    friend class Workspace;
    DocumentMut(Workspace* workspace, std::string key, Document* document)
        : workspace_(workspace), key_(std::move(key)), document_(document) {}

    Workspace* workspace_ = nullptr;
    std::string key_;
    Document* document_ = nullptr;
};

class Workspace {
public:
    using DocumentMap = workspace::DocumentMap;

    explicit Workspace(uri::Url root);

    // The indexes point into the document map, which a move carries over intact.
    Workspace(Workspace&&) = default;
    Workspace& operator=(Workspace&&) = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // --- documents ---
    // Stores `document` under its `uri` after dropping the entries of other
    // URIs that name the same file; returns what was stored under exactly
    // that URI text before.
    std::optional<Document> insert_document(Document document);
    const Document* get_document(std::string_view uri) const;
    const Document* get_document(const uri::Url& uri) const { return get_document(uri.as_str()); }
    DocumentMut get_document_mut(std::string_view uri);
    DocumentMut get_document_mut(const uri::Url& uri) { return get_document_mut(uri.as_str()); }
    // Every document in URI order.
    DocumentValues documents() const { return DocumentValues(documents_); }
    const DocumentMap& document_map() const { return documents_; }
    std::size_t document_count() const { return documents_.size(); }

    // --- passages ---
    // The passage of a script file bears no name of the story: look-ups by
    // name, the name counts and the graph leave it out.
    // The first passage named exactly `name`: documents in URI order,
    // passages in file order.
    std::optional<std::pair<const Document*, const Passage*>> find_passage(std::string_view name) const;
    std::optional<uri::Url> find_passage_file_uri(std::string_view name) const;
    // The key under which the document of that first passage is stored.
    std::optional<std::string_view> find_passage_file_key(std::string_view name) const;
    bool has_passage(std::string_view name) const;
    // The name of the passage a link target leads to in this story
    // (`graph::target_passage_name`): the target as written when a passage
    // has that name, else the target trimmed. A view of `target`.
    std::string_view link_target_name(std::string_view target) const;
    // How many passages bear exactly `name`.
    std::size_t passage_count_named(std::string_view name) const;
    // All passage names in walking order; duplicates stay.
    std::vector<std::string> all_passage_names() const;
    std::size_t passage_count() const { return passage_count_; }

    // --- story ---
    // The configured format when it parses, else the story metadata's, else Core.
    StoryFormat resolve_format() const;
    // What makes a link markup target that names no passage a web address,
    // by the resolved format and the story metadata's version of it.
    graph::AddressCharacters address_characters() const;
    // The start passage of the story metadata, or "Start" without metadata.
    std::string_view start_passage_name() const;
    // The version of the format in use as the story metadata gives it; none
    // when the metadata names no version that reads, or another format than
    // the resolved one.
    std::optional<FormatVersion> format_version() const;
    // A new upper-case version-4 UUID.
    static std::string generate_ifid();
    // Findings about the StoryData passages and the start passage. They are
    // filed under the document of the first StoryData passage in walking
    // order, where an editor shows them on its name; without one, under the
    // root.
    std::vector<graph::GraphDiagnostic> validate_story_data() const;

    // --- graph upkeep ---
    // Replaces the document stored under `uri` and brings the graph up to date.
    DocumentUpdateResult apply_document_update(std::string_view uri, Document document,
                                               const std::vector<editing::ResolvedLink>& resolved_links);
    DocumentUpdateResult apply_document_update(const uri::Url& uri, Document document,
                                               const std::vector<editing::ResolvedLink>& resolved_links) {
        return apply_document_update(uri.as_str(), std::move(document), resolved_links);
    }
    // Adds the missing upstream edges: every script passage to every startup
    // passage, and the first startup passage to the start passage.
    void rebuild_upstream_edges();
    // Removes the document stored under exactly `uri` and the graph node of
    // each of its passages; the graph is untouched when there is none.
    std::optional<Document> remove_document_and_update_graph(std::string_view uri);
    std::optional<Document> remove_document_and_update_graph(const uri::Url& uri) {
        return remove_document_and_update_graph(uri.as_str());
    }

    // --- graph upkeep by passage name ---
    // The graph holds one node per passage name, derived from the first
    // passage of that name in walking order; its outgoing edges are the
    // links of every passage of that name (own links, then dynamic links,
    // passages in walking order). A name without passages that other
    // passages still link to stays as a placeholder, so those links are
    // broken rather than lost. Upstream edges are derived again after every
    // update.

    // Stores `document` with its dynamic links (replacing what was stored
    // under its URI and under URIs naming the same file) and derives the
    // nodes of every name it held before or holds now.
    GraphChange replace_document(Document document, DynamicLinks links, const EdgeClassifier& classify);
    // Removes the document stored under exactly `uri` and derives the nodes
    // of its names again; none when there was no such document.
    std::optional<Document> remove_document(std::string_view uri, const EdgeClassifier& classify,
                                            GraphChange* change = nullptr);
    // Replaces passages [first, first + count) of the document stored under
    // `uri` by `passages`, whose offsets are final, moves the base offsets of
    // the passages after them by `shift`, gives the new passages the dynamic
    // links `links` (one list per passage, or none at all) and derives the
    // nodes of the names the replaced and the new passages bear. Costs the
    // passages replaced, their names and a pass over the offsets after them.
    GraphChange replace_passages(std::string_view uri, std::size_t first, std::size_t count,
                                 std::vector<Passage> passages, std::ptrdiff_t shift, DynamicLinks links,
                                 const EdgeClassifier& classify);
    // Sets the editor's version of the document stored under `uri`.
    void set_document_version(std::string_view uri, std::int32_t version);
    // How many passages of the document stored under `uri` bear exactly `name`.
    std::size_t passage_count_named_in(std::string_view uri, std::string_view name) const;
    // The index of the first of them; none without any.
    std::optional<std::size_t> first_passage_named_in(std::string_view uri, std::string_view name) const;
    // Derives the nodes of `names` again from the stored documents.
    GraphChange refresh_graph(const std::vector<std::string>& names, const EdgeClassifier& classify);
    // Builds the whole graph anew from the documents and their dynamic links.
    void rebuild_graph(const EdgeClassifier& classify);
    // The graph `rebuild_graph` builds, with the dynamic links `links` gives.
    graph::PassageGraph build_graph(const DynamicLinksLookup& links, const EdgeClassifier& classify) const;
    void set_dynamic_links(std::string_view uri, DynamicLinks links);
    // The stored dynamic links of a document; null without any.
    const DynamicLinks* dynamic_links(std::string_view uri) const;
    // Every passage named exactly `name`, in walking order, with its
    // document and its index in the document.
    template <typename Visit>
    void for_each_passage_named(std::string_view name, Visit&& visit) const;

    void mark_indexed();

    uri::Url root;
    graph::PassageGraph graph;
    std::optional<StoryMetadata> metadata;
    TolmConfig config;
    bool indexed = false;

private:
    friend class DocumentMut;

    // Where a name occurs in one document.
    struct NameEntry {
        std::size_t first = 0;  // index of its first passage in file order
        std::size_t count = 0;  // passages of that name in the document
    };
    // Documents holding each name, ordered as the documents are walked. The
    // views point at the keys of `documents_`.
    using NameIndex = std::unordered_map<std::string, std::map<std::string_view, NameEntry>, graph::StringHash,
                                         std::equal_to<>>;

    // Adds the edges of every passage of `name` to its node.
    void link_name(graph::PassageGraph& g, const std::string& name, const DynamicLinksLookup& links,
                   const EdgeClassifier& classify) const;
    DynamicLinksLookup stored_links() const;
    // The order of names by their first passage in walking order.
    bool walks_before(const std::string& a, const std::string& b) const;
    void refresh_name(const std::string& name, const EdgeClassifier& classify, std::vector<std::string>& touched,
                      std::vector<graph::NodeIndex>& orphan_candidates);
    // Every upstream edge as (source, target), sorted.
    std::vector<std::pair<std::string, std::string>> upstream_edges() const;
    void remove_upstream_edges(std::vector<graph::NodeIndex>& orphan_candidates);
    void drop_orphan_placeholders(const std::vector<graph::NodeIndex>& candidates);
    // Links that stayed out of the graph while no passage had their target's
    // name (URL-like, computed or bare-name hook targets) get their edges
    // once a passage of one of `names` exists; the document stored under
    // `skip_uri` has been linked already.
    void link_answered_targets(const std::unordered_set<std::string>& names, std::string_view skip_uri);
    void index_document(DocumentMap::iterator it);
    void unindex_document(DocumentMap::iterator it);
    std::optional<Document> erase_document(DocumentMap::iterator it);
    // Erases every other entry whose URI names the same file as `uri`.
    void drop_equivalent_uris(std::string_view uri, const std::string& path);

    DocumentMap documents_;
    std::map<std::string, DynamicLinks, std::less<>> dynamic_links_;
    // Links whose edges depend on which passages exist: those that count only
    // while a passage of their target's name exists (URL-like, computed or
    // bare-name hook targets), filed under their trimmed target, and those
    // whose target has white space at an end, filed under the target as
    // written. Name -> source passage names, each with its number of such
    // links.
    std::unordered_map<std::string, std::map<std::string, std::size_t>> conditional_sources_;
    // Files (`add`) or unfiles the passage's links in `conditional_sources_`.
    void file_conditional_links(const Passage& passage, bool add);
    NameIndex names_;
    // Component-normalised file path -> keys of the documents of that file.
    std::map<std::string, std::set<std::string_view>, std::less<>> paths_;
    std::size_t passage_count_ = 0;
};

template <typename Visit>
void Workspace::for_each_passage_named(std::string_view name, Visit&& visit) const {
    auto found = names_.find(name);
    if (found == names_.end()) return;
    for (const auto& [key, entry] : found->second) {
        auto doc = documents_.find(key);
        if (doc == documents_.end()) continue;
        const auto& passages = doc->second.passages;
        std::size_t left = entry.count;
        for (std::size_t i = entry.first; i < passages.size() && left > 0; ++i) {
            if (passages[i].name != name) continue;
            --left;
            visit(doc->second, passages[i], i);
        }
    }
}

// Adds the missing upstream edges of a graph: every script passage to every
// startup passage, and the first startup passage to the start passage.
void add_upstream_edges(graph::PassageGraph& graph, std::string_view start);

// The file path of a URI compared component by component: repeated
// separators, a trailing separator and "." components removed; none when the
// URI has no local file path.
std::optional<std::string> comparable_file_path(std::string_view uri);

}  // namespace tolm_core::workspace
