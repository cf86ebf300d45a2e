/*
 * Stores nodes and edges in two vectors of slots and links them by index rather than by pointer,
 * so the vectors can grow without breaking a list. A slot is live while its data is set; removal
 * clears the data and puts the index in a heap, from which the next insertion takes it. An index
 * kept past its element's removal may therefore come to name a different element. The component
 * search reads the same lists without changing them.
 */
#pragma once
// A directed multigraph whose node and edge indices stay valid until the
// element they name is removed. Each node keeps doubly linked lists of its
// outgoing and incoming edges (newest edge first), so adding and removing an
// edge costs constant time and removing a node costs its degree. Freed slots
// are reused lowest index first.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

namespace tolm_core::graph {

using NodeIndex = std::uint32_t;
using EdgeIndex = std::uint32_t;
// Ends each list and marks an unset link, so it can never serve as a real slot index.
inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

template <typename N, typename E>
class StableDiGraph {
public:
    std::size_t node_count() const { return node_count_; }
    std::size_t edge_count() const { return edge_count_; }
    // One past the highest slot ever used; live indices are below it.
    std::size_t node_bound() const { return nodes_.size(); }
    // Makes room for this many nodes and edges in all.
    void reserve(std::size_t nodes, std::size_t edges) {
        nodes_.reserve(nodes);
        edges_.reserve(edges);
    }
    // Gives back the storage that growth left unused.
    void shrink_to_fit() {
        nodes_.shrink_to_fit();
        edges_.shrink_to_fit();
    }
    std::size_t edge_bound() const { return edges_.size(); }

    // Safe for any index, in range or not; the accessors below check nothing and need a live one.
    bool contains_node(NodeIndex n) const { return n < nodes_.size() && nodes_[n].data.has_value(); }
    bool contains_edge(EdgeIndex e) const { return e < edges_.size() && edges_[e].data.has_value(); }

    // The reference lasts only until an insertion makes the vector grow, so keep the index across
    // changes.
    N& node(NodeIndex n) { return *nodes_[n].data; }
    const N& node(NodeIndex n) const { return *nodes_[n].data; }
    E& edge(EdgeIndex e) { return *edges_[e].data; }
    const E& edge(EdgeIndex e) const { return *edges_[e].data; }
    NodeIndex source(EdgeIndex e) const { return edges_[e].source; }
    NodeIndex target(EdgeIndex e) const { return edges_[e].target; }

    std::uint32_t out_degree(NodeIndex n) const { return nodes_[n].out_count; }
    std::uint32_t in_degree(NodeIndex n) const { return nodes_[n].in_count; }

    // Adjacency walks: first_out(n), then next_out(e) until kNoIndex.
    EdgeIndex first_out(NodeIndex n) const { return nodes_[n].first_out; }
    EdgeIndex next_out(EdgeIndex e) const { return edges_[e].next_out; }
    EdgeIndex first_in(NodeIndex n) const { return nodes_[n].first_in; }
    EdgeIndex next_in(EdgeIndex e) const { return edges_[e].next_in; }

    // With slots 2 and 5 free, the next nodes get 2, then 5, and only then does the vector grow.
    NodeIndex add_node(N data) {
        NodeIndex n;
        if (!free_nodes_.empty()) {
            n = free_nodes_.top();
            free_nodes_.pop();
            nodes_[n] = NodeSlot{};
        } else {
            n = static_cast<NodeIndex>(nodes_.size());
            nodes_.emplace_back();
        }
        nodes_[n].data.emplace(std::move(data));
        ++node_count_;
        return n;
    }

    // Both end nodes must be live; this is not checked. Parallel edges and loops are accepted, and
    // duplicates are the caller's concern.
    EdgeIndex add_edge(NodeIndex source, NodeIndex target, E data) {
        EdgeIndex e;
        if (!free_edges_.empty()) {
            e = free_edges_.top();
            free_edges_.pop();
        } else {
            e = static_cast<EdgeIndex>(edges_.size());
            edges_.emplace_back();
        }
        // The reference is taken after the vector has grown, as growth may move the slots. The
        // reset clears links left over from the slot's earlier use.
        EdgeSlot& slot = edges_[e];
        slot = EdgeSlot{};
        slot.data.emplace(std::move(data));
        slot.source = source;
        slot.target = target;
        NodeSlot& s = nodes_[source];
        // The new edge becomes the head: with 3 as the first edge, adding 7 sets 7's next to 3,
        // 3's previous to 7 and first_out to 7.
        slot.next_out = s.first_out;
        if (s.first_out != kNoIndex) edges_[s.first_out].prev_out = e;
        s.first_out = e;
        ++s.out_count;
        // For a loop this is the same node slot as the source, which works because the two lists
        // use separate fields.
        NodeSlot& t = nodes_[target];
        slot.next_in = t.first_in;
        if (t.first_in != kNoIndex) edges_[t.first_in].prev_in = e;
        t.first_in = e;
        ++t.in_count;
        ++edge_count_;
        return e;
    }

    std::optional<E> remove_edge(EdgeIndex e) {
        // Stops a second removal from unlinking neighbours again, lowering the counts or queueing
        // the slot twice.
        if (!contains_edge(e)) return std::nullopt;
        EdgeSlot& slot = edges_[e];
        NodeSlot& s = nodes_[slot.source];
        // An edge without a predecessor is the head, so the node's first link has to move on
        // instead.
        if (slot.prev_out != kNoIndex) edges_[slot.prev_out].next_out = slot.next_out;
        else s.first_out = slot.next_out;
        if (slot.next_out != kNoIndex) edges_[slot.next_out].prev_out = slot.prev_out;
        --s.out_count;
        NodeSlot& t = nodes_[slot.target];
        if (slot.prev_in != kNoIndex) edges_[slot.prev_in].next_in = slot.next_in;
        else t.first_in = slot.next_in;
        if (slot.next_in != kNoIndex) edges_[slot.next_in].prev_in = slot.prev_in;
        --t.in_count;
        std::optional<E> out = std::move(slot.data);
        // Moving from an optional leaves it engaged, so without this reset the slot would still
        // count as live.
        slot.data.reset();
        free_edges_.push(e);
        --edge_count_;
        return out;
    }

    // Removes the node and every edge into or out of it.
    std::optional<N> remove_node(NodeIndex n) {
        // Each pass below removes the current head until the list is empty. A loop leaves both
        // lists in the first pass, so the second does not meet it again.
        if (!contains_node(n)) return std::nullopt;
        while (nodes_[n].first_out != kNoIndex) remove_edge(nodes_[n].first_out);
        while (nodes_[n].first_in != kNoIndex) remove_edge(nodes_[n].first_in);
        std::optional<N> out = std::move(nodes_[n].data);
        nodes_[n].data.reset();
        free_nodes_.push(n);
        --node_count_;
        return out;
    }

    // Strongly connected components by Tarjan's algorithm, run without
    // recursion. Roots are taken in index order and successors in adjacency
    // order; components come in completion order, members in the order they
    // leave the search stack.
    std::vector<std::vector<NodeIndex>> strongly_connected_components() const {
        constexpr std::uint32_t kUnvisited = kNoIndex;
        const std::size_t bound = nodes_.size();
        // index holds the order of discovery; low holds the smallest index a node is known to
        // reach within its still open component.
        std::vector<std::uint32_t> index(bound, kUnvisited), low(bound, 0);
        std::vector<char> on_stack(bound, 0);
        std::vector<NodeIndex> stack;
        struct Frame {
            // A frame stands for one suspended recursive call: the node and the next outgoing edge
            // to try.
            NodeIndex node;
            EdgeIndex next;
        };
        std::vector<Frame> frames;
        std::vector<std::vector<NodeIndex>> components;
        std::uint32_t counter = 0;
        // Plays the part of entering the recursive call. It may move the frames in memory, so the
        // loop below copies what it needs from the top frame first.
        auto visit = [&](NodeIndex v) {
            index[v] = low[v] = counter++;
            stack.push_back(v);
            on_stack[v] = 1;
            frames.push_back({v, nodes_[v].first_out});
        };
        // Each live node not yet found starts a search of its own, so parts that are not connected
        // are covered too.
        for (NodeIndex root = 0; root < bound; ++root) {
            if (!contains_node(root) || index[root] != kUnvisited) continue;
            visit(root);
            while (!frames.empty()) {
                const NodeIndex v = frames.back().node;
                const EdgeIndex e = frames.back().next;
                if (e != kNoIndex) {
                    // Advance before visiting: afterwards the top frame belongs to the child, and
                    // the parent would take the same edge again.
                    frames.back().next = edges_[e].next_out;
                    const NodeIndex w = edges_[e].target;
                    if (index[w] == kUnvisited) {
                        visit(w);
                    } else if (on_stack[w]) {
                        // Only nodes still on the stack count. One that has left it belongs to a
                        // finished component and must not lower the value.
                        low[v] = std::min(low[v], index[w]);
                    }
                    continue;
                }
                frames.pop_back();
                // A node that reaches nothing older is the root of its component, and everything
                // above it on the stack belongs to it. For edges 0 to 1, 1 to 0 and 1 to 2, node 2
                // closes first as {2}, then node 0 closes {1, 0}. A node on no cycle also forms a
                // component of one, just like a node with only a loop.
                if (low[v] == index[v]) {
                    std::vector<NodeIndex> component;
                    NodeIndex w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        on_stack[w] = 0;
                        component.push_back(w);
                    } while (w != v);
                    components.push_back(std::move(component));
                }
                if (!frames.empty()) {
                    const NodeIndex parent = frames.back().node;
                    // Hands the result to the caller's frame, as a return would. If v has just
                    // closed a component this changes nothing, since its low exceeds the parent's.
                    low[parent] = std::min(low[parent], low[v]);
                }
            }
        }
        return components;
    }

private:
    // The counts mirror the list lengths, so the degrees need no walk.
    struct NodeSlot {
        std::optional<N> data;
        EdgeIndex first_out = kNoIndex;
        EdgeIndex first_in = kNoIndex;
        std::uint32_t out_count = 0;
        std::uint32_t in_count = 0;
    };
    // Each edge sits in two lists at once, its source's outgoing and its target's incoming. The
    // previous links are what let an edge be removed without searching for it.
    struct EdgeSlot {
        std::optional<E> data;
        NodeIndex source = kNoIndex;
        NodeIndex target = kNoIndex;
        EdgeIndex next_out = kNoIndex;
        EdgeIndex prev_out = kNoIndex;
        EdgeIndex next_in = kNoIndex;
        EdgeIndex prev_in = kNoIndex;
    };
    using MinHeap = std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>>;

    std::vector<NodeSlot> nodes_;
    std::vector<EdgeSlot> edges_;
    MinHeap free_nodes_;
    MinHeap free_edges_;
    // Counts live elements only; the vectors' sizes include freed slots.
    std::size_t node_count_ = 0;
    std::size_t edge_count_ = 0;
};

}  // namespace tolm_core::graph
