// Keeping the passage graph equal to the one built from scratch while
// documents come, change and go: every update derives the nodes of the names
// it touched again, then the upstream edges.
#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "core/graph/link_targets.hpp"
#include "core/script_file.hpp"
#include "core/workspace/workspace.hpp"

namespace tolm_core::workspace {

using graph::EdgeIndex;
using graph::EdgeType;
using graph::kNoIndex;
using graph::NodeIndex;
using graph::PassageEdge;

namespace {

// A broken edge still counts as an include when the type saved in it is Include, so a missing
// include target is reported as touched just like one that exists.
bool is_include(const PassageEdge& edge) {
    return edge.edge_type == EdgeType::Include ||
           (edge.edge_type == EdgeType::Broken && edge.saved_type == EdgeType::Include);
}

void touch(std::vector<std::string>& names, const std::string& name) { names.push_back(name); }

using UpstreamSet = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// An empty `links` is kept as no entry at all, so `dynamic_links` answers null for it.
void Workspace::set_dynamic_links(std::string_view uri_text, DynamicLinks links) {
    auto it = dynamic_links_.find(uri_text);
    if (links.empty()) {
        if (it != dynamic_links_.end()) dynamic_links_.erase(it);
        return;
    }
    if (it == dynamic_links_.end()) {
        dynamic_links_.emplace(std::string(uri_text), std::move(links));
    } else {
        it->second = std::move(links);
    }
}

// The pointer leads into the map's entry, so it holds only until that entry is replaced or erased.
const DynamicLinks* Workspace::dynamic_links(std::string_view uri_text) const {
    auto it = dynamic_links_.find(uri_text);
    return it == dynamic_links_.end() ? nullptr : &it->second;
}

// Orders names by the key of the first document holding them, then by the passage's index there: a
// name at index 3 of "a.tw" comes before one at index 0 of "b.tw". A name without a passage gets
// the empty key and so comes first.
bool Workspace::walks_before(const std::string& a, const std::string& b) const {
    auto position = [this](const std::string& name) -> std::pair<std::string_view, std::size_t> {
        auto found = names_.find(name);
        if (found == names_.end() || found->second.empty()) return {std::string_view(), 0};
        return {found->second.begin()->first, found->second.begin()->second.first};
    };
    return position(a) < position(b);
}

// The lookup captures `this` and reads the map when called, so it must not outlive the workspace
// and sees later changes to the links.
DynamicLinksLookup Workspace::stored_links() const {
    return [this](std::string_view uri_text) { return dynamic_links(uri_text); };
}

// Adds the outgoing edges of one name, gathered from every passage of that name in walking order,
// to the graph `g`. It removes nothing, so the name's old edges must be gone before. Both
// `refresh_name` and `build_graph` link through here, which keeps an updated graph equal to a
// fresh one.
void Workspace::link_name(graph::PassageGraph& g, const std::string& name, const DynamicLinksLookup& links,
                          const EdgeClassifier& classify) const {
    // The classifier is given the first passage of the name even for links found in later passages
    // of the same name.
    const Passage* first = nullptr;
    std::optional<graph::NodeIndex> source;
    const graph::AddressCharacters characters = address_characters();
    // `written`: the target as the link gives it; `resolve`: whether it
    // names its passage as link markup does (`link_target_name`), rather
    // than exactly.
    auto add = [&](std::string_view written, const std::optional<std::string>& label, std::optional<EdgeType> hint,
                   bool conditional, bool resolve) {
        const std::string target(resolve ? link_target_name(written) : written);
        if (target.empty()) return;
        // URLs, targets computed at run time and bare-name hooks are no
        // links to passages unless a passage of that name exists.
        if (conditional && !has_passage(target)) return;
        // A hint on the link wins over the classifier, and Navigation is what remains when neither
        // gives a type.
        EdgeType kind = EdgeType::Navigation;
        if (hint) {
            kind = *hint;
        } else if (classify && first) {
            std::optional<std::string_view> display;
            if (label) display = *label;
            if (auto classified = classify(*first, display, written)) kind = *classified;
        }
        const auto target_index = g.node_index(target);
        PassageEdge edge;
        edge.label = label;
        if (target_index && !g.graph().node(*target_index).is_placeholder) {
            edge.edge_type = kind;
        } else {
            // The intended type is kept beside Broken so that `refresh_name` can restore it once
            // the target gets a passage.
            edge.edge_type = EdgeType::Broken;
            edge.saved_type = kind;
        }
        // Placeholders are made as `add_edge` by names makes them: source first.
        if (!source) source = g.get_or_create_node(name);
        g.add_edge(*source, target_index ? *target_index : g.get_or_create_node(target), std::move(edge));
    };
    for_each_passage_named(name, [&](const Document& document, const Passage& passage, std::size_t index) {
        if (!first) first = &passage;
        for (const auto& link : passage.links) {
            if (!graph::is_link_under(link, characters)) continue;
            add(link.target, link.display_text, link.type_hint, graph::is_conditional_link(link, characters), true);
        }
        // Dynamic links are matched to passages by index. The list may be shorter than the
        // document's passages; those past its end simply have none.
        if (const DynamicLinks* dynamic = links ? links(document.uri) : nullptr; dynamic && index < dynamic->size()) {
            for (const auto& link : (*dynamic)[index]) add(link.target, link.label, link.hint, false, false);
        }
    });
}

// Derives one name's node and outgoing edges again from the name index, which must already show
// the new state. Incoming edges stay in place and only switch between Broken and their saved type.
// All outgoing edges are removed, upstream ones included, so `refresh_graph` takes those out and
// records them first. `touched` may receive a name several times; the caller removes repeats.
void Workspace::refresh_name(const std::string& name, const EdgeClassifier& classify,
                             std::vector<std::string>& touched, std::vector<NodeIndex>& orphan_candidates) {
    touch(touched, name);
    const auto existing = graph.node_index(name);
    const auto first = find_passage(name);
    const auto& c = graph.graph();
    if (existing) {
        // The old outgoing edges go; their include targets may stop being
        // included and their placeholder targets may be left without links.
        while (c.first_out(*existing) != kNoIndex) {
            // Starts from the first edge again on each pass, since the edge just handled has been
            // removed.
            const EdgeIndex e = c.first_out(*existing);
            const NodeIndex target = c.target(e);
            if (is_include(c.edge(e))) touch(touched, c.node(target).name);
            // For a link to itself the target is this very node, and whether it stays is decided
            // below.
            if (target != *existing) orphan_candidates.push_back(target);
            graph.remove_edge(e);
        }
    }
    if (!first) {
        if (!existing) return;
        // Links from the name to itself went with the outgoing edges, so they do not keep the node
        // alive here.
        if (c.in_degree(*existing) == 0) {
            graph.remove_passage(name);
            return;
        }
        // Links into the name stay, broken, on a placeholder.
        if (!c.node(*existing).is_placeholder) graph.set_node(*existing, graph::placeholder_node(name));
        for (EdgeIndex e = c.first_in(*existing); e != kNoIndex; e = c.next_in(e)) {
            PassageEdge& edge = graph.edge_data(e);
            // Saving the type of an edge that is already broken would overwrite the real type with
            // Broken and lose it.
            if (edge.edge_type == EdgeType::Broken || edge.edge_type == EdgeType::Upstream) continue;
            edge.saved_type = edge.edge_type;
            edge.edge_type = EdgeType::Broken;
            touch(touched, c.node(c.source(e)).name);
        }
        return;
    }
    NodeIndex n;
    graph::PassageNode data = graph::node_from_passage(*first->second, first->first->uri);
    if (existing) {
        n = *existing;
        // The node keeps its index, so the edges leading to it stay attached while its data
        // changes from placeholder or old passage to the new one.
        graph.set_node(n, std::move(data));
        for (EdgeIndex e = c.first_in(n); e != kNoIndex; e = c.next_in(e)) {
            PassageEdge& edge = graph.edge_data(e);
            if (edge.edge_type != EdgeType::Broken) continue;
            // The reverse of the breaking above: an edge broken as an Include becomes an Include
            // again. One without a saved type becomes Navigation.
            edge.edge_type = edge.saved_type.value_or(EdgeType::Navigation);
            edge.saved_type.reset();
            touch(touched, c.node(c.source(e)).name);
        }
    } else {
        n = graph.add_passage(std::move(data));
    }
    link_name(graph, name, stored_links(), classify);
    // The old include targets were touched while their edges were removed; these are the new ones,
    // so a passage that gains an inclusion is reported as well as one that loses it.
    for (EdgeIndex e = c.first_out(n); e != kNoIndex; e = c.next_out(e)) {
        if (is_include(c.edge(e))) touch(touched, c.node(c.target(e)).name);
    }
}

// Looks only at edges leaving the script and startup passages, where `add_upstream_edges` puts
// them. The result is sorted because `refresh_graph` compares two of these lists with
// `set_symmetric_difference`, which needs sorted input.
std::vector<std::pair<std::string, std::string>> Workspace::upstream_edges() const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto& c = graph.graph();
    for (const auto* list : {&graph.specials().script_injection, &graph.specials().startup}) {
        for (const auto& source : *list) {
            auto n = graph.node_index(source);
            if (!n) continue;
            for (EdgeIndex e = c.first_out(*n); e != kNoIndex; e = c.next_out(e)) {
                if (c.edge(e).edge_type == EdgeType::Upstream) out.emplace_back(source, c.node(c.target(e)).name);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void Workspace::remove_upstream_edges(std::vector<NodeIndex>& orphan_candidates) {
    const auto& c = graph.graph();
    for (const auto* list : {&graph.specials().script_injection, &graph.specials().startup}) {
        for (const auto& source : *list) {
            auto n = graph.node_index(source);
            if (!n) continue;
            for (EdgeIndex e = c.first_out(*n); e != kNoIndex;) {
                // Read before the removal, after which `e` can no longer lead to the next edge.
                const EdgeIndex next = c.next_out(e);
                if (c.edge(e).edge_type == EdgeType::Upstream) {
                    orphan_candidates.push_back(c.target(e));
                    graph.remove_edge(e);
                }
                e = next;
            }
        }
    }
}

// Candidates are only hints: one may be listed twice, be gone already, have become a passage or
// have gained links again, so each is checked anew.
void Workspace::drop_orphan_placeholders(const std::vector<NodeIndex>& candidates) {
    const auto& c = graph.graph();
    for (NodeIndex n : candidates) {
        if (!c.contains_node(n)) continue;
        const auto& node = c.node(n);
        if (!node.is_placeholder || c.in_degree(n) != 0 || c.out_degree(n) != 0) continue;
        // A copy, because the node that owns the name is about to be removed.
        const std::string name = node.name;
        graph.remove_passage(name);
    }
}

// Brings the graph up to date for `names` after the documents, name index and dynamic links have
// changed. Upstream edges come out first and go back last, because whether one is needed depends
// on the ordinary links. The names touched are returned sorted and without repeats.
GraphChange Workspace::refresh_graph(const std::vector<std::string>& names, const EdgeClassifier& classify) {
    GraphChange change;
    std::vector<NodeIndex> orphans;
    const UpstreamSet before = upstream_edges();
    remove_upstream_edges(orphans);
    // Passages whose links to these names count only while the names have
    // passages are linked again too.
    std::vector<std::string> all = names;
    for (const auto& name : names) {
        if (auto sources = conditional_sources_.find(name); sources != conditional_sources_.end()) {
            for (const auto& [source, count] : sources->second) all.push_back(source);
        }
    }
    // Holds views of the strings in `all`, which must not grow from here on.
    std::unordered_set<std::string_view> seen;
    for (const auto& name : all) {
        if (!seen.insert(name).second) continue;
        refresh_name(name, classify, change.touched, orphans);
    }
    // Waits until all names are linked again, since a placeholder left by one name may be the
    // target of another.
    drop_orphan_placeholders(orphans);
    // The first startup passage gets the edge to the start passage, so the order must match the
    // walking order before the upstream edges are rebuilt.
    graph.order_specials([this](const std::string& a, const std::string& b) { return walks_before(a, b); });
    rebuild_upstream_edges();
    // The ends of upstream edges that came or went.
    const UpstreamSet after = upstream_edges();
    UpstreamSet differing;
    // Edges in both lists drop out: with (a, b) before and (a, b), (a, c) after, only (a, c)
    // remains, and a and c are touched.
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(differing));
    for (const auto& [source, target] : differing) {
        touch(change.touched, source);
        touch(change.touched, target);
    }
    std::sort(change.touched.begin(), change.touched.end());
    change.touched.erase(std::unique(change.touched.begin(), change.touched.end()), change.touched.end());
    return change;
}

// Collects the names of the stored version, of documents that reach the same file by another URI,
// and of the new version. The first two must be read before `insert_document` replaces or drops
// those documents, or their nodes would not be refreshed.
GraphChange Workspace::replace_document(Document document, DynamicLinks links, const EdgeClassifier& classify) {
    std::vector<std::string> names;
    std::vector<std::string> dropped;
    const auto path = comparable_file_path(document.uri);
    if (auto it = documents_.find(document.uri); it != documents_.end()) {
        for (const auto& p : it->second.passages) names.push_back(p.name);
    }
    if (path) {
        if (auto found = paths_.find(*path); found != paths_.end()) {
            for (const auto key : found->second) {
                if (key == document.uri) continue;
                dropped.emplace_back(key);
                for (const auto& p : documents_.find(key)->second.passages) names.push_back(p.name);
            }
        }
    }
    for (const auto& p : document.passages) names.push_back(p.name);
    // The document is moved from on the next line, but its URI is still needed for the dynamic
    // links.
    const std::string key = document.uri;
    insert_document(std::move(document));
    // Has to follow `insert_document`, which erases the dynamic links stored for this URI.
    set_dynamic_links(key, std::move(links));
    GraphChange change = refresh_graph(names, classify);
    change.dropped_documents = std::move(dropped);
    return change;
}

std::optional<Document> Workspace::remove_document(std::string_view uri_text, const EdgeClassifier& classify,
                                                   GraphChange* change) {
    auto it = documents_.find(uri_text);
    if (it == documents_.end()) return std::nullopt;
    // The document leaves the index first, so that `refresh_graph` finds its names gone, or held
    // by another document that has them too.
    auto removed = erase_document(it);
    std::vector<std::string> names;
    for (const auto& p : removed->passages) names.push_back(p.name);
    GraphChange result = refresh_graph(names, classify);
    if (change) *change = std::move(result);
    return removed;
}

void Workspace::rebuild_graph(const EdgeClassifier& classify) { graph = build_graph(stored_links(), classify); }

// Builds a separate graph without changing the workspace. `links` supplies the dynamic links,
// which need not be the stored ones.
graph::PassageGraph Workspace::build_graph(const DynamicLinksLookup& links, const EdgeClassifier& classify) const {
    graph::PassageGraph g;
    // Nodes first, in walking order of their first passage, then each
    // name's edges: the same nodes and edges every update keeps.
    std::vector<std::string> names;
    std::unordered_set<std::string_view> seen;
    std::size_t passages = 0;
    std::size_t link_count = 0;
    for (const auto& [key, document] : documents_) {
        passages += document.passages.size();
        for (const auto& p : document.passages) link_count += p.links.size();
    }
    // Room for every passage and link, and a quarter more for the link
    // targets without a passage and the edges other rules add.
    g.reserve(passages + passages / 4, link_count + link_count / 4);
    seen.reserve(passages);
    for (const auto& [key, document] : documents_) {
        // Passages of script files are not in the name index, so `find_passage` could find nothing
        // for them, and its result is used unchecked below.
        if (is_script_file(key)) continue;
        for (const auto& p : document.passages) {
            if (!seen.insert(p.name).second) continue;
            names.push_back(p.name);
            const auto first = find_passage(p.name);
            g.add_passage(graph::node_from_passage(*first->second, first->first->uri));
        }
    }
    // Every node exists by now, so a link to a name later in the walk is not taken for broken.
    for (const auto& name : names) link_name(g, name, links, classify);
    // Comes after the links, because a target already reached by a link gets no upstream edge.
    add_upstream_edges(g, start_passage_name());
    g.shrink_to_fit();
    return g;
}

}  // namespace tolm_core::workspace
