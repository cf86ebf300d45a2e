/*
 * Keeps the link graph in step with what is derived from it: the name index, the edge keys, the
 * lists of special names and a running digest. A change first takes out the old key, term or list
 * entry while the graph still holds the old data, then alters the graph, then adds the new ones.
 * Names are resolved to indices once, and the rest of the work runs on indices. Inserting a
 * passage does not retype the links that point at it, so recheck_broken_links has to run
 * afterwards for edge types to be current.
 */
#include "core/graph/passage_graph.hpp"

#include <algorithm>

namespace tolm_core::graph {

using passage::SpecialPassageBehavior;
using passage::SpecialPassageBehaviorKind;

namespace {

// Null means the kind has no list of its own: such a special passage appears in all_names alone,
// so callers must test the result.
std::vector<std::string>* bundle_list(SpecialPassageBundle& b, const SpecialPassageBehavior& behavior) {
    switch (behavior.kind) {
        case SpecialPassageBehaviorKind::Startup: return &b.startup;
        case SpecialPassageBehaviorKind::PassageReady: return &b.passage_ready;
        case SpecialPassageBehaviorKind::Chrome: return &b.chrome;
        case SpecialPassageBehaviorKind::ChromeInterceptor: return &b.chrome_interceptor;
        case SpecialPassageBehaviorKind::StructureTemplate: return &b.structure_template;
        case SpecialPassageBehaviorKind::Metadata: return &b.metadata;
        case SpecialPassageBehaviorKind::ScriptInjection: return &b.script_injection;
        case SpecialPassageBehaviorKind::StyleInjection:
        case SpecialPassageBehaviorKind::Custom: return nullptr;
    }
    return nullptr;
}

// The SplitMix64 step. Terms are combined by plain addition, so similar inputs such as
// neighbouring indices have to be scattered over all 64 bits first, or their sums would easily
// coincide.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

// The index is shifted by three to leave room for the three flag bits: node 5, special and
// metadata, gives 40 | 3 = 43 before the name hash is mixed in. The term reads the stored data, so
// it must be subtracted before that data changes and added after. std::hash may differ between
// program runs, so the digest is only comparable within one.
std::uint64_t PassageGraph::node_term(NodeIndex n) const {
    const PassageNode& node = graph_.node(n);
    const std::uint64_t flags = (node.is_special ? 1u : 0u) | (node.is_metadata ? 2u : 0u) |
                                (node.is_placeholder ? 4u : 0u);
    return mix(((static_cast<std::uint64_t>(n) << 3) | flags) ^ std::hash<std::string_view>{}(node.name));
}

// The source is mixed once more than the target, so that a link and its reverse get different
// terms. Label and type are left out: changing an edge's type needs no digest update, and parallel
// edges each add the same term.
std::uint64_t PassageGraph::edge_term(EdgeIndex e) const {
    return mix(mix(graph_.source(e)) ^ (static_cast<std::uint64_t>(graph_.target(e)) + 0x51ed2701ULL));
}

// The key and the term are both computed from the live edge, so the removal from the graph has to
// come last.
void PassageGraph::drop_edge(EdgeIndex e) {
    forget_edge_key(e);
    reach_digest_ -= edge_term(e);
    graph_.remove_edge(e);
}

// Packs both indices into one word, so source 1 and target 2 hash 0x100000002, then folds in the
// label. A missing label takes its own branch, being distinct from an empty one. Keys may collide;
// find_edge settles that.
std::uint64_t PassageGraph::edge_key(NodeIndex source, NodeIndex target, const std::optional<std::string>& label) {
    std::uint64_t h = std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(source) << 32) | target);
    if (label) {
        h ^= std::hash<std::string_view>{}(*label) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    } else {
        h ^= 0x51ed27;
    }
    return h;
}

std::optional<EdgeIndex> PassageGraph::find_edge(std::uint64_t key, NodeIndex source, NodeIndex target,
                                                 const std::optional<std::string>& label) const {
    auto [it, end] = edge_keys_.equal_range(key);
    for (; it != end; ++it) {
        const EdgeIndex e = it->second;
        if (graph_.source(e) == source && graph_.target(e) == target && graph_.edge(e).label == label) return e;
    }
    return std::nullopt;
}

std::optional<NodeIndex> PassageGraph::node_index(std::string_view name) const {
    auto it = name_index_.find(name);
    if (it == name_index_.end()) return std::nullopt;
    return it->second;
}

const PassageNode* PassageGraph::get_passage(std::string_view name) const {
    auto n = node_index(name);
    return n ? &graph_.node(*n) : nullptr;
}

// Appends at the end of the list, so a name still filed from before would appear twice; callers
// that replace a node run remove_from_bundle first.
void PassageGraph::file_special(NodeIndex n) {
    const PassageNode& node = graph_.node(n);
    if (!node.is_special) return;
    specials_.all_names.insert(node.name);
    if (node.behavior) {
        if (auto* list = bundle_list(specials_, *node.behavior)) list->push_back(node.name);
    }
}

// Needs the behaviour the node was filed under, since that alone tells which list holds the name.
// The name must not view a string inside specials_, because the first erase would free it while it
// is still needed below.
void PassageGraph::remove_from_bundle(std::string_view name, const std::optional<SpecialPassageBehavior>& behavior) {
    if (auto it = specials_.all_names.find(name); it != specials_.all_names.end()) specials_.all_names.erase(it);
    if (!behavior) return;
    if (auto* list = bundle_list(specials_, *behavior)) {
        list->erase(std::remove(list->begin(), list->end(), name), list->end());
    }
}

NodeIndex PassageGraph::add_passage(PassageNode node) {
    NodeIndex n;
    if (auto existing = node_index(node.name)) {
        n = *existing;
        // Unsigned arithmetic wraps, so subtracting a term exactly undoes its earlier addition
        // even when the sum has overflowed.
        reach_digest_ -= node_term(n);
        PassageNode& stored = graph_.node(n);
        // A replaced special passage is filed anew at the end: startup {A, B} becomes {B, A} after
        // A is replaced. order_specials can restore a fixed order.
        remove_from_bundle(stored.name, stored.behavior);
        stored = std::move(node);
    } else {
        // The name is copied because the node is moved into the graph before the index entry is
        // made.
        std::string name = node.name;
        n = graph_.add_node(std::move(node));
        name_index_.emplace(std::move(name), n);
    }
    reach_digest_ += node_term(n);
    file_special(n);
    return n;
}

NodeIndex PassageGraph::get_or_create_node(std::string_view name) {
    if (auto n = node_index(name)) return *n;
    NodeIndex n = graph_.add_node(placeholder_node(std::string(name)));
    name_index_.emplace(std::string(name), n);
    reach_digest_ += node_term(n);
    return n;
}

// Indices survive the growth that creating the target may cause, where references to nodes would
// not. With equal names the second lookup finds the node the first one created.
void PassageGraph::add_edge(std::string_view source, std::string_view target, PassageEdge edge) {
    const NodeIndex s = get_or_create_node(source);
    const NodeIndex t = get_or_create_node(target);
    add_edge(s, t, std::move(edge));
}

void PassageGraph::add_edge(NodeIndex source, NodeIndex target, PassageEdge edge) {
    const std::uint64_t key = edge_key(source, target, edge.label);
    // The first edge wins: a later one with the same ends and label is dropped even if its type
    // differs.
    if (find_edge(key, source, target, edge.label)) return;
    const EdgeIndex e = graph_.add_edge(source, target, std::move(edge));
    edge_keys_.emplace(key, e);
    reach_digest_ += edge_term(e);
}

bool PassageGraph::has_edge_with_label(std::string_view source, std::string_view target,
                                       const std::optional<std::string>& label) const {
    auto s = node_index(source);
    auto t = node_index(target);
    if (!s || !t) return false;
    return find_edge(edge_key(*s, *t, label), *s, *t, label).has_value();
}

// Recomputes the key from the edge, so the edge must still be live and its label unchanged since
// add_edge. Comparing indices picks the right entry when several edges share a key.
void PassageGraph::forget_edge_key(EdgeIndex e) {
    auto [it, end] = edge_keys_.equal_range(edge_key(graph_.source(e), graph_.target(e), graph_.edge(e).label));
    for (; it != end; ++it) {
        if (it->second == e) {
            edge_keys_.erase(it);
            return;
        }
    }
}

std::optional<PassageNode> PassageGraph::remove_passage(std::string_view name) {
    auto it = name_index_.find(name);
    if (it == name_index_.end()) return std::nullopt;
    const NodeIndex n = it->second;
    name_index_.erase(it);
    // remove_node deletes the edges itself but knows nothing of keys or the digest, so both are
    // settled here, while the lists can still be walked.
    for (EdgeIndex e = graph_.first_out(n); e != kNoIndex; e = graph_.next_out(e)) {
        forget_edge_key(e);
        reach_digest_ -= edge_term(e);
    }
    // A loop is among the outgoing edges already.
    for (EdgeIndex e = graph_.first_in(n); e != kNoIndex; e = graph_.next_in(e)) {
        if (graph_.source(e) == n) continue;
        forget_edge_key(e);
        reach_digest_ -= edge_term(e);
    }
    reach_digest_ -= node_term(n);
    std::optional<PassageNode> removed = graph_.remove_node(n);
    remove_from_bundle(removed->name, removed->behavior);
    // Node indices are stable, so the other entries of the name index stay valid.
    return removed;
}

// Takes the head of the list anew each time, since dropping an edge unlinks it and makes its
// successor the head.
void PassageGraph::remove_edges_from(std::string_view name) {
    auto n = node_index(name);
    if (!n) return;
    while (graph_.first_out(*n) != kNoIndex) drop_edge(graph_.first_out(*n));
}

void PassageGraph::remove_edge(EdgeIndex e) {
    if (!graph_.contains_edge(e)) return;
    drop_edge(e);
}

// The name index is not touched, so the new data must carry the name the node already has. The
// order of steps is that of add_passage.
void PassageGraph::set_node(NodeIndex n, PassageNode node) {
    reach_digest_ -= node_term(n);
    PassageNode& stored = graph_.node(n);
    remove_from_bundle(stored.name, stored.behavior);
    stored = std::move(node);
    reach_digest_ += node_term(n);
    file_special(n);
}

// Names that compare equal keep their filing order, as the sort is stable.
void PassageGraph::order_specials(const std::function<bool(const std::string&, const std::string&)>& before) {
    for (auto* list : {&specials_.script_injection, &specials_.startup, &specials_.chrome,
                       &specials_.chrome_interceptor, &specials_.structure_template, &specials_.metadata,
                       &specials_.passage_ready}) {
        std::stable_sort(list->begin(), list->end(), before);
    }
}

bool PassageGraph::has_outgoing(std::string_view name) const {
    auto n = node_index(name);
    return n && graph_.first_out(*n) != kNoIndex;
}

std::vector<std::string> PassageGraph::passage_names() const {
    std::vector<std::string> names;
    names.reserve(graph_.node_count());
    // Freed slots leave gaps below the bound, so each index has to be tested.
    for (NodeIndex n = 0; n < graph_.node_bound(); ++n) {
        if (graph_.contains_node(n)) names.push_back(graph_.node(n).name);
    }
    return names;
}

std::vector<std::string> PassageGraph::outgoing_neighbors(std::string_view name) const {
    std::vector<std::string> out;
    auto n = node_index(name);
    if (!n) return out;
    out.reserve(graph_.out_degree(*n));
    for (EdgeIndex e = graph_.first_out(*n); e != kNoIndex; e = graph_.next_out(e)) {
        out.push_back(graph_.node(graph_.target(e)).name);
    }
    return out;
}

std::vector<std::string> PassageGraph::incoming_neighbors(std::string_view name) const {
    std::vector<std::string> out;
    auto n = node_index(name);
    if (!n) return out;
    out.reserve(graph_.in_degree(*n));
    for (EdgeIndex e = graph_.first_in(*n); e != kNoIndex; e = graph_.next_in(e)) {
        out.push_back(graph_.node(graph_.source(e)).name);
    }
    return out;
}

void PassageGraph::recheck_broken_links() {
    for (EdgeIndex e = 0; e < graph_.edge_bound(); ++e) {
        if (!graph_.contains_edge(e)) continue;
        PassageEdge& edge = graph_.edge(e);
        // An empty file is what marks a target without a passage, not the placeholder flag.
        const bool missing = graph_.node(graph_.target(e)).file.empty();
        // An edge already Broken is skipped, or its saved type would be overwritten with Broken. A
        // Navigation link to a missing passage becomes Broken with Navigation saved, and gets it
        // back once the target has a file.
        if (missing && edge.edge_type != EdgeType::Broken) {
            edge.saved_type = edge.edge_type;
            edge.edge_type = EdgeType::Broken;
        } else if (!missing && edge.edge_type == EdgeType::Broken) {
            // An edge that was added as Broken with no saved type falls back to Navigation.
            edge.edge_type = edge.saved_type.value_or(EdgeType::Navigation);
            edge.saved_type.reset();
        }
    }
}

}  // namespace tolm_core::graph
