/*
 * Checks the bookkeeping of the passage graph and of the index-stable directed graph under it. An
 * edge to an unknown name creates a placeholder node, add_passage later fills that node in place,
 * and recheck_broken_links moves edges between Broken and their remembered type. Lists of special
 * passages, the uniqueness of edges and a digest of the graph's shape must stay in step through
 * removals and repeated additions. The last two tests use StableDiGraph directly with simple
 * payloads.
 */
#include "core/graph/passage_graph.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/graph/story_builders.hpp"

using namespace tolm_core::graph;
using namespace tolm_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

PassageNode real(std::string name, std::string file = "file:///a.tw") {
    PassageNode n;
    n.name = std::move(name);
    n.file = std::move(file);
    return n;
}

// The behaviour may be absent while the node is still special; the passage Bare below relies on
// that combination.
PassageNode special_node(std::string name, std::optional<SpecialPassageBehavior> behavior) {
    PassageNode n = real(std::move(name));
    n.is_special = true;
    n.behavior = std::move(behavior);
    return n;
}

PassageEdge edge(std::optional<std::string> label, EdgeType type = EdgeType::Navigation) {
    return PassageEdge{std::move(label), type, std::nullopt};
}

std::vector<PassageEdge> edges_between(const PassageGraph& g, std::string_view s, std::string_view t) {
    std::vector<PassageEdge> out;
    const auto& c = g.graph();
    for (EdgeIndex e = 0; e < c.edge_bound(); ++e) {
        // Slots of removed edges lie below the bound too, and their ends must not be read. The
        // result is in index order, which tests use when they take [0] and [1] for the first and
        // second edge added.
        if (!c.contains_edge(e)) continue;
        if (c.node(c.source(e)).name == s && c.node(c.target(e)).name == t) out.push_back(c.edge(e));
    }
    return out;
}

}  // namespace

TEST(PassageGraph, PlaceholderTurnsIntoRealNodeKeepingIndexAndBrokenEdges) {
    PassageGraph g;
    g.add_passage(real("A"));
    g.add_edge("A", "B", PassageEdge{std::nullopt, EdgeType::Broken, EdgeType::Include});
    // Kept for comparison with the index add_passage returns. The placeholder has to be filled in
    // place, because a node under a new index would leave the edge from A pointing at the old one.
    const NodeIndex b = *g.node_index("B");
    EXPECT_TRUE(g.get_passage("B")->is_placeholder);
    EXPECT_TRUE(g.get_passage("B")->file.empty());

    EXPECT_EQ(g.add_passage(real("B")), b);
    EXPECT_FALSE(g.get_passage("B")->is_placeholder);
    ASSERT_EQ(edges_between(g, "A", "B").size(), 1u);
    // Adding the passage does not mend its incoming edges. That is the recheck's work, so it has
    // to be called once the passages are in.
    EXPECT_EQ(edges_between(g, "A", "B")[0].edge_type, EdgeType::Broken);

    g.recheck_broken_links();
    EXPECT_EQ(edges_between(g, "A", "B")[0], (PassageEdge{std::nullopt, EdgeType::Include, std::nullopt}));
}

TEST(PassageGraph, RecheckBreaksAndRestoresEdges) {
    PassageGraph g;
    g.add_passage(real("A"));
    g.add_edge("A", "Gone", edge("x", EdgeType::Upstream));
    g.add_edge("A", "Later", PassageEdge{"y", EdgeType::Broken, std::nullopt});
    g.recheck_broken_links();
    // Gone exists only as the placeholder made by the link, so the recheck breaks the edge and
    // puts Upstream aside.
    EXPECT_EQ(edges_between(g, "A", "Gone")[0], (PassageEdge{"x", EdgeType::Broken, EdgeType::Upstream}));
    // A second pass must not store Broken as the remembered type, or Upstream would be lost for
    // good.
    g.recheck_broken_links();  // already broken: unchanged
    EXPECT_EQ(edges_between(g, "A", "Gone")[0], (PassageEdge{"x", EdgeType::Broken, EdgeType::Upstream}));

    g.add_passage(real("Later"));
    g.add_passage(real("Gone"));
    g.recheck_broken_links();
    // This edge was added as Broken with no remembered type, so it falls back to Navigation, while
    // the one to Gone gets its Upstream back.
    EXPECT_EQ(edges_between(g, "A", "Later")[0], (PassageEdge{"y", EdgeType::Navigation, std::nullopt}));
    EXPECT_EQ(edges_between(g, "A", "Gone")[0], (PassageEdge{"x", EdgeType::Upstream, std::nullopt}));
}

TEST(PassageGraph, FilesSpecialPassagesByBehaviour) {
    using K = SpecialPassageBehaviorKind;
    PassageGraph g;
    g.add_passage(special_node("Init", SpecialPassageBehavior::of(K::Startup)));
    g.add_passage(special_node("Css", SpecialPassageBehavior::of(K::StyleInjection)));
    g.add_passage(special_node("Mine", SpecialPassageBehavior::make_custom("Mine")));
    g.add_passage(special_node("Bare", std::nullopt));
    g.add_passage(special_node("Js", SpecialPassageBehavior::of(K::ScriptInjection)));
    g.add_passage(special_node("Init2", SpecialPassageBehavior::of(K::Startup)));
    const auto& b = g.specials();
    EXPECT_THAT(b.startup, ElementsAre("Init", "Init2"));
    EXPECT_THAT(b.script_injection, ElementsAre("Js"));
    // Bare has no behaviour and so fits no behaviour list, but it is still found here. The names
    // come sorted and not in the order they were added.
    EXPECT_THAT(b.all_names, ElementsAre("Bare", "Css", "Init", "Init2", "Js", "Mine"));

    // Same passage again under another behaviour moves it, never files twice.
    g.add_passage(special_node("Init", SpecialPassageBehavior::of(K::PassageReady)));
    g.add_passage(special_node("Init", SpecialPassageBehavior::of(K::PassageReady)));
    EXPECT_THAT(g.specials().startup, ElementsAre("Init2"));
    EXPECT_THAT(g.specials().passage_ready, ElementsAre("Init"));

    // Turning ordinary leaves every list.
    g.add_passage(real("Init2"));
    EXPECT_THAT(g.specials().startup, IsEmpty());
    EXPECT_FALSE(g.specials().all_names.contains("Init2"));

    g.remove_passage("Js");
    EXPECT_THAT(g.specials().script_injection, IsEmpty());
    EXPECT_FALSE(g.specials().all_names.contains("Js"));
}

TEST(PassageGraph, AddEdgeDeduplicatesBySourceTargetAndLabel) {
    PassageGraph g;
    g.add_edge("A", "B", edge(std::nullopt, EdgeType::Navigation));
    g.add_edge("A", "B", edge(std::nullopt, EdgeType::Include));  // dropped: same label (absent)
    g.add_edge("A", "B", edge("go"));
    g.add_edge("A", "B", edge("go", EdgeType::Upstream));  // dropped
    g.add_edge("A", "B", edge("Go"));
    g.add_edge("B", "A", edge("go"));
    // Of five edges from A to B three remain: without a label, "go" and "Go". Labels are compared
    // with case, the type is not part of the key, and the edge added first wins. The edge from B
    // to A has its own key, which makes four in all.
    auto ab = edges_between(g, "A", "B");
    ASSERT_EQ(ab.size(), 3u);
    EXPECT_EQ(ab[0], edge(std::nullopt, EdgeType::Navigation));
    EXPECT_EQ(ab[1], edge("go"));
    EXPECT_EQ(g.edge_count(), 4u);

    // After the edges go, an equal edge can be added again.
    g.remove_edges_from("A");
    EXPECT_EQ(g.edge_count(), 1u);
    // The key has to be forgotten along with its edge. Otherwise this one would be dropped as a
    // duplicate and at(0) below would throw.
    g.add_edge("A", "B", edge("go", EdgeType::Include));
    EXPECT_EQ(edges_between(g, "A", "B").at(0).edge_type, EdgeType::Include);
}

TEST(PassageGraph, AddEdgeCreatesPlaceholdersSourceFirst) {
    PassageGraph g;
    g.add_edge("Src", "Dst", edge(std::nullopt));
    EXPECT_THAT(g.passage_names(), ElementsAre("Src", "Dst"));
    EXPECT_TRUE(g.get_passage("Src")->is_placeholder);
    const PassageNode& dst = *g.get_passage("Dst");
    // Nothing is known about a passage that is merely linked to, so its placeholder must not look
    // special or like metadata to code that sorts nodes by these fields.
    EXPECT_EQ(dst.category, PassageCategory::Ordinary);
    EXPECT_FALSE(dst.is_special || dst.is_metadata || dst.layer || dst.behavior);
}

TEST(PassageGraph, NeighboursOnePerEdgeNewestFirst) {
    PassageGraph g;
    g.add_edge("A", "B", edge("one"));
    g.add_edge("A", "B", edge("two"));
    g.add_edge("A", "C", edge(std::nullopt));
    g.add_edge("C", "B", edge(std::nullopt));
    // B appears twice because two edges lead there, so a caller who wants distinct names has to
    // remove duplicates. C comes first as its edge is the newest.
    EXPECT_THAT(g.outgoing_neighbors("A"), ElementsAre("C", "B", "B"));
    EXPECT_THAT(g.incoming_neighbors("B"), ElementsAre("C", "A", "A"));
    EXPECT_THAT(g.outgoing_neighbors("Nope"), IsEmpty());
    EXPECT_TRUE(g.has_outgoing("A"));
    EXPECT_FALSE(g.has_outgoing("B"));
    // An unknown name is an ordinary case that gives false or an empty list, not an error.
    EXPECT_FALSE(g.has_outgoing("Nope"));
}

TEST(PassageGraph, RemovePassageDropsAllItsEdgesAndKeepsIndexValid) {
    PassageGraph g;
    for (const char* n : {"A", "B", "C", "D", "E"}) g.add_passage(real(n));
    g.add_edge("A", "C", edge(std::nullopt));
    g.add_edge("C", "D", edge(std::nullopt));
    g.add_edge("B", "C", edge("x"));

    // A failed removal returns nothing and must leave the five nodes as they were.
    EXPECT_FALSE(g.remove_passage("Nope").has_value());
    EXPECT_EQ(g.node_count(), 5u);

    // C has incoming edges from A and B and an outgoing one to D. All three have to go, as an edge
    // left behind would point at a freed node.
    auto removed = g.remove_passage("C");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->name, "C");
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_THAT(g.incoming_neighbors("D"), IsEmpty());
    EXPECT_THAT(g.outgoing_neighbors("A"), IsEmpty());
    g.remove_passage("A");
    // After two removals each remaining name must still lead to the node that carries it, or later
    // lookups would land on the wrong passage or on a free slot.
    for (const auto& name : g.passage_names()) {
        EXPECT_EQ(g.graph().node(*g.node_index(name)).name, name);
    }
    EXPECT_THAT(g.passage_names(), UnorderedElementsAre("B", "D", "E"));

    // A removed edge's key is forgotten: the same edge can be added again.
    g.add_passage(real("C"));
    g.add_edge("B", "C", edge("x"));
    EXPECT_EQ(g.edge_count(), 1u);
}

// The digest of what reachability reads comes back when a change is undone
// (edges dropped and linked again, a node removed and added again) and moves
// with a change of an edge's ends or a node's flags; a label or an edge's
// kind leaves it.
TEST(PassageGraph, ReachDigestFollowsTheShapeReachabilityReads) {
    PassageGraph g;
    for (const char* n : {"A", "B", "C"}) g.add_passage(real(n));
    g.add_edge("A", "B", edge(std::nullopt));
    g.add_edge("B", "C", edge("go"));
    g.add_edge("C", "C", edge(std::nullopt));
    // The reference value for all cases below; same says whether the changed copy has to come back
    // to it.
    const std::uint64_t start = g.reach_digest();

    struct Case {
        const char* what;
        std::function<void(PassageGraph&)> change;
        bool same;
    };
    const std::vector<Case> cases = {
        {"edges of a name dropped and linked again",
         [](PassageGraph& h) {
             h.remove_edges_from("B");
             h.add_edge("B", "C", edge("go"));
         },
         true},
        {"a node with a loop removed and added again with its edges",
         [](PassageGraph& h) {
             // The loop on C is both an outgoing and an incoming edge of it. It must leave the
             // digest once, as taking it out twice would keep the value from coming back when the
             // edges are added again.
             h.remove_passage("C");
             h.add_passage(real("C"));
             h.add_edge("B", "C", edge("go"));
             h.add_edge("C", "C", edge(std::nullopt));
         },
         true},
        {"an edge's label and kind changed",
         [](PassageGraph& h) {
             h.remove_edges_from("B");
             h.add_edge("B", "C", edge("other", EdgeType::Include));
         },
         true},
        {"a node's data replaced by equal flags", [](PassageGraph& h) { h.add_passage(real("B", "file:///b.tw")); },
         true},
        {"an edge added", [](PassageGraph& h) { h.add_edge("A", "C", edge(std::nullopt)); }, false},
        {"an edge's target moved",
         [](PassageGraph& h) {
             h.remove_edges_from("A");
             h.add_edge("A", "C", edge(std::nullopt));
         },
         false},
        {"a node turned special",
         [](PassageGraph& h) { h.set_node(*h.node_index("B"), special_node("B", std::nullopt)); }, false},
        {"a placeholder made by a link", [](PassageGraph& h) { h.add_edge("A", "Missing", edge(std::nullopt)); },
         false},
        {"a node removed", [](PassageGraph& h) { h.remove_passage("C"); }, false},
    };
    for (const auto& c : cases) {
        // Each case changes its own copy, so g keeps the reference shape for the next one.
        PassageGraph h = g;
        c.change(h);
        EXPECT_EQ(h.reach_digest() == start, c.same) << c.what;
    }
}

TEST(PassageGraph, NodeFromPassageDerivesCategoryAndMetadata) {
    using K = SpecialPassageBehaviorKind;
    using L = SpecialPassageLayer;
    struct Case {
        const char* name;
        std::optional<SpecialPassageDef> def;
        PassageCategory category;
        bool metadata;
    };
    // The category joins the layer with the flag given as the third argument, which leads to the
    // ByTag values. Two rows break the pattern: LegacyCore with the flag is CoreByTag, and
    // UserDefined with it is still FormatByName. The metadata mark comes from the Metadata
    // behaviour or from the exact names StoryData and StoryTitle, so a StoryData without a
    // definition is Ordinary and metadata at once.
    const Case cases[] = {
        {"Plain", std::nullopt, PassageCategory::Ordinary, false},
        {"StoryData", std::nullopt, PassageCategory::Ordinary, true},
        {"StoryTitle", std::nullopt, PassageCategory::Ordinary, true},
        {"storydata", std::nullopt, PassageCategory::Ordinary, false},
        {"StoryData", special(SpecialPassageBehavior::of(K::Metadata), L::TwineCore), PassageCategory::CoreMetadata,
         true},
        {"Start", special(SpecialPassageBehavior::make_custom("Start"), L::TwineCore), PassageCategory::CoreByName,
         false},
        {"s", special(SpecialPassageBehavior::of(K::ScriptInjection), L::TwineCore, true), PassageCategory::CoreByTag,
         false},
        {"L", special(SpecialPassageBehavior::of(K::Chrome), L::LegacyCore), PassageCategory::LegacyByName, false},
        {"L", special(SpecialPassageBehavior::of(K::Chrome), L::LegacyCore, true), PassageCategory::CoreByTag, false},
        {"F", special(SpecialPassageBehavior::of(K::Startup), L::Format), PassageCategory::FormatByName, false},
        {"F", special(SpecialPassageBehavior::of(K::Startup), L::Format, true), PassageCategory::FormatByTag, false},
        {"U", special(SpecialPassageBehavior::of(K::Metadata), L::UserDefined, true), PassageCategory::FormatByName,
         true},
    };
    for (const auto& c : cases) {
        Passage p = passage(c.name);
        p.set_special_def(c.def);
        PassageNode n = node_from_passage(p, "file:///x.tw");
        EXPECT_EQ(n.category, c.category) << c.name;
        EXPECT_EQ(n.is_metadata, c.metadata) << c.name;
        EXPECT_EQ(n.is_special, c.def.has_value()) << c.name;
        EXPECT_EQ(n.file, "file:///x.tw");
        EXPECT_FALSE(n.is_placeholder);
        // The node's behaviour comes from the definition, so without one it stays absent, even for
        // StoryData, which is recognised by its name.
        EXPECT_EQ(n.behavior.has_value(), c.def.has_value());
    }
}

TEST(StableDiGraph, SccSearchIsIterativeOnLongChains) {
    StableDiGraph<int, int> g;
    // Large enough that a search with one nested call per node could run out of stack.
    constexpr int kCount = 100000;
    for (int i = 0; i < kCount; ++i) g.add_node(i);
    for (int i = 0; i + 1 < kCount; ++i) g.add_edge(i, i + 1, 0);
    // Closes the chain into a ring, so each node can reach each other one and all form a single
    // component. The loop above made edges 0 to kCount - 2, which gives this one the index kCount
    // - 1 used for its removal below.
    g.add_edge(kCount - 1, 0, 0);
    auto one = g.strongly_connected_components();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size(), static_cast<std::size_t>(kCount));
    g.remove_edge(static_cast<EdgeIndex>(kCount - 1));
    // With the ring cut no node can get back to itself, so each is a component of its own.
    EXPECT_EQ(g.strongly_connected_components().size(), static_cast<std::size_t>(kCount));
}

TEST(StableDiGraph, ReusesLowestFreedSlotsAndKeepsOtherIndices) {
    StableDiGraph<std::string, int> g;
    for (const char* n : {"a", "b", "c", "d"}) g.add_node(n);
    g.add_edge(0, 3, 1);
    // Slot 2 is freed before slot 1, yet the next node takes 1 and the one after it 2. Code that
    // keeps an index past a removal may therefore find another node under it.
    g.remove_node(2);
    g.remove_node(1);
    EXPECT_EQ(g.node(3), "d");
    EXPECT_EQ(g.add_node("x"), 1u);
    EXPECT_EQ(g.add_node("y"), 2u);
    EXPECT_EQ(g.node_count(), 4u);
    // The edge had neither removed node as an end, so it survives, and its target is still index 3
    // because nodes are not moved to close gaps.
    EXPECT_EQ(g.target(0), 3u);
}
