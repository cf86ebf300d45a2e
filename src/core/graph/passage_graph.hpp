#pragma once
// The directed graph of a story: one node per passage name, one edge per
// link, include or upstream relation. Links to passages that do not exist end
// at placeholder nodes and are typed Broken, remembering the type they get
// back once the passage appears.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/graph/diagnostic.hpp"
#include "core/graph/graph_export.hpp"
#include "core/graph/passage_node.hpp"
#include "core/graph/stable_digraph.hpp"

namespace tolm_core::graph {

// Names of the special nodes, filed by behaviour in filing order.
struct SpecialPassageBundle {
    std::vector<std::string> script_injection;
    std::vector<std::string> startup;
    std::vector<std::string> chrome;
    std::vector<std::string> chrome_interceptor;
    std::vector<std::string> structure_template;
    std::vector<std::string> metadata;
    std::vector<std::string> passage_ready;
    std::set<std::string, std::less<>> all_names;  // every special node
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using NameIndex = std::unordered_map<std::string, NodeIndex, StringHash, std::equal_to<>>;

class PassageGraph {
public:
    using Container = StableDiGraph<PassageNode, PassageEdge>;

    PassageGraph() = default;

    const Container& graph() const { return graph_; }
    const SpecialPassageBundle& specials() const { return specials_; }
    const NameIndex& name_index() const { return name_index_; }
    std::size_t node_count() const { return graph_.node_count(); }
    std::size_t edge_count() const { return graph_.edge_count(); }

    // Inserts the node, or replaces the data of the node of that name (which
    // keeps its index and its edges); files special nodes by behaviour.
    NodeIndex add_passage(PassageNode node);
    // The node of that name, created as a placeholder when missing.
    NodeIndex get_or_create_node(std::string_view name);
    // Adds the edge unless one with the same source, target and label exists;
    // creates placeholders (source first) for names without a node.
    void add_edge(std::string_view source, std::string_view target, PassageEdge edge);
    // The same between two existing nodes.
    void add_edge(NodeIndex source, NodeIndex target, PassageEdge edge);
    // Removes the node and all its edges; nothing when the name has no node.
    std::optional<PassageNode> remove_passage(std::string_view name);
    // Removes every outgoing edge of the named node.
    void remove_edges_from(std::string_view name);
    // Removes one edge; nothing when it does not exist.
    void remove_edge(EdgeIndex e);
    // The data of an existing edge for change (its label must stay).
    PassageEdge& edge_data(EdgeIndex e) { return graph_.edge(e); }
    // Replaces the data of an existing node in place (edges and index stay)
    // and files it again by behaviour.
    void set_node(NodeIndex n, PassageNode node);
    // Puts each list of special names into the order `before` gives.
    void order_specials(const std::function<bool(const std::string&, const std::string&)>& before);
    void remove_from_bundle(std::string_view name, const std::optional<passage::SpecialPassageBehavior>& behavior);

    std::optional<NodeIndex> node_index(std::string_view name) const;
    // Read access through the name index; placeholders count.
    const PassageNode* get_passage(std::string_view name) const;
    bool contains_passage(std::string_view name) const { return node_index(name).has_value(); }
    bool has_outgoing(std::string_view name) const;
    // An edge from `source` to `target` carrying exactly `label` exists.
    bool has_edge_with_label(std::string_view source, std::string_view target,
                             const std::optional<std::string>& label) const;
    // All node names, placeholders included, in node-index order.
    std::vector<std::string> passage_names() const;
    // One entry per edge, newest edge first; empty for an unknown name.
    std::vector<std::string> outgoing_neighbors(std::string_view name) const;
    std::vector<std::string> incoming_neighbors(std::string_view name) const;

    // Gives back the storage that building left unused.
    void shrink_to_fit() { graph_.shrink_to_fit(); }
    // Makes room for this many nodes and edges, for a graph built at once.
    void reserve(std::size_t nodes, std::size_t edges) {
        graph_.reserve(nodes, edges);
        name_index_.reserve(nodes);
        edge_keys_.reserve(edges);
    }

    // Re-derives Broken for every edge from whether its target has a passage.
    void recheck_broken_links();

    // --- analyses (reachability, broken links, game loops, export) ---
    // One flag per node index: reached from the start passage or from a
    // special passage that leads into an ordinary one. Without a passage of
    // the start's name every node counts as reached (nothing is unreachable
    // from a start that is not there).
    std::vector<char> reachable_from(std::string_view start) const;
    // A digest of everything `reachable_from` reads but the start's name:
    // the live nodes with their names and their special, metadata and
    // placeholder flags, and the ends of every edge, kept as the graph
    // changes. Two states of a graph with equal digests and node bounds
    // reach the same nodes from the same start.
    std::uint64_t reach_digest() const { return reach_digest_; }
    std::vector<GraphDiagnostic> detect_unreachable(std::string_view start) const;
    std::vector<GraphDiagnostic> detect_broken_links() const;
    std::vector<GameLoopExport> detect_game_loops_for_export(const NameListMap& var_writes) const;
    std::size_t game_loop_count(const NameListMap& var_writes) const;
    GraphExport export_graph_with_metadata_and_vars(const NameListMap& tags, const NameSet& unreachable,
                                                    const PositionMap& positions, const NameListMap& var_writes,
                                                    const NameListMap& var_reads, const NameTextMap& groups,
                                                    const NameTextMap& colors) const;

private:
    static std::uint64_t edge_key(NodeIndex source, NodeIndex target, const std::optional<std::string>& label);
    // The edge of (source, target, label), whose key is `key`.
    std::optional<EdgeIndex> find_edge(std::uint64_t key, NodeIndex source, NodeIndex target,
                                       const std::optional<std::string>& label) const;

    void file_special(NodeIndex n);
    void forget_edge_key(EdgeIndex e);
    // The terms of a node and an edge in `reach_digest_`.
    std::uint64_t node_term(NodeIndex n) const;
    std::uint64_t edge_term(EdgeIndex e) const;
    // Removes an edge, its key and its term.
    void drop_edge(EdgeIndex e);

    Container graph_;
    SpecialPassageBundle specials_;
    NameIndex name_index_;
    // Every edge under a hash of its (source, target, label), for
    // de-duplication; the edge itself tells keys that collide apart.
    std::unordered_multimap<std::uint64_t, EdgeIndex> edge_keys_;
    // The sum of the terms of the live nodes and edges.
    std::uint64_t reach_digest_ = 0;
};

}  // namespace tolm_core::graph
