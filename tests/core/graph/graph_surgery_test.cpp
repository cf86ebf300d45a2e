/*
 * Checks how the passages of one file are merged into a graph that may hold other files.
 * graph_surgery gets the file's old and new passages and a list of resolved links, changes the
 * graph in place and reports which names were added, removed or modified. A link to a passage that
 * is added later in the same call is left Broken, so tests that expect it whole call
 * recheck_broken_links afterwards.
 */
#include "core/editing/graph_surgery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/graph/story_builders.hpp"

using namespace tolm_core::graph;
using namespace tolm_core::editing;
using namespace tolm_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

constexpr const char* kA = "file:///a.tw";
constexpr const char* kB = "file:///b.tw";

std::vector<PassageEdge> edges_between(const PassageGraph& g, std::string_view s, std::string_view t) {
    std::vector<PassageEdge> out;
    const auto& c = g.graph();
    // The index range can hold slots whose edge was removed, so contains_edge has to come before
    // source and target are read. The edges are copied out and stay usable after the graph
    // changes. Callers read them with at(0), which throws when none matches.
    for (EdgeIndex e = 0; e < c.edge_bound(); ++e) {
        if (c.contains_edge(e) && c.node(c.source(e)).name == s && c.node(c.target(e)).name == t) {
            out.push_back(c.edge(e));
        }
    }
    return out;
}

}  // namespace

TEST(GraphSurgery, EmptyToEmptyChangesNothing) {
    PassageGraph g;
    auto r = graph_surgery(g, {}, {}, kA, {});
    EXPECT_THAT(r.added, IsEmpty());
    EXPECT_THAT(r.removed, IsEmpty());
    EXPECT_THAT(r.modified, IsEmpty());
    EXPECT_FALSE(r.changed);
}

TEST(GraphSurgery, BrokenEdgeRestoredWhenTargetIsAdded) {
    PassageGraph g;
    Passage start = passage("Start");
    link(start, "Cellar", "down", EdgeType::Include);
    graph_surgery(g, {}, {start}, kA, {});
    // The third field keeps the type the link had before it broke. Without it the recheck below
    // could not tell that this was an Include.
    EXPECT_EQ(edges_between(g, "Start", "Cellar").at(0), (PassageEdge{"down", EdgeType::Broken, EdgeType::Include}));

    // Another document gains the passage.
    auto r = graph_surgery(g, {}, {passage("Cellar")}, kB, {});
    EXPECT_THAT(r.added, ElementsAre("Cellar"));
    EXPECT_TRUE(r.changed);
    g.recheck_broken_links();
    EXPECT_EQ(edges_between(g, "Start", "Cellar").at(0), (PassageEdge{"down", EdgeType::Include, std::nullopt}));
    EXPECT_EQ(g.get_passage("Cellar")->file, kB);
    EXPECT_THAT(g.detect_broken_links(), IsEmpty());
}

TEST(GraphSurgery, ReparseRebuildsOutgoingAndKeepsIncoming) {
    PassageGraph g;
    std::vector<Passage> doc_a{passage("Start", {"Room"}), passage("Room", {"Start"})};
    graph_surgery(g, {}, doc_a, kA, {});
    graph_surgery(g, {}, {passage("Other", {"Room"})}, kB, {});

    std::vector<Passage> doc_a2{passage("Start", {"Hall"}), passage("Room", {"Start"})};
    auto r = graph_surgery(g, doc_a, doc_a2, kA, {});
    // Room has the same link in both versions and is still listed: here a passage found in both
    // lists counts as modified without its content being compared.
    EXPECT_THAT(r.modified, UnorderedElementsAre("Start", "Room"));
    EXPECT_THAT(r.added, IsEmpty());
    EXPECT_THAT(g.outgoing_neighbors("Start"), ElementsAre("Hall"));
    // Start no longer links to Room, but the edge from Other belongs to another file and has to
    // survive when this file's outgoing edges are rebuilt.
    EXPECT_THAT(g.incoming_neighbors("Room"), ElementsAre("Other"));
    EXPECT_EQ(edges_between(g, "Start", "Hall").at(0).edge_type, EdgeType::Broken);
    // The old target keeps its node, without the edge.
    EXPECT_TRUE(g.contains_passage("Room"));
}

TEST(GraphSurgery, RenameRemovesOldNodeWithItsIncomingEdges) {
    PassageGraph g;
    std::vector<Passage> doc_a{passage("Old")};
    graph_surgery(g, {}, doc_a, kA, {});
    graph_surgery(g, {}, {passage("Other", {"Old"})}, kB, {});

    // A rename is seen as one name gone and another new; nothing ties New to Old.
    auto r = graph_surgery(g, doc_a, {passage("New")}, kA, {});
    EXPECT_THAT(r.removed, ElementsAre("Old"));
    EXPECT_THAT(r.added, ElementsAre("New"));
    EXPECT_FALSE(g.contains_passage("Old"));
    // The edge from Other goes with the node it pointed to; no placeholder for Old is left to
    // carry it as a broken link.
    EXPECT_THAT(g.outgoing_neighbors("Other"), IsEmpty());
}

TEST(GraphSurgery, PlaceholderOutlivesItsLastLinkAndEmptyTargetsAddNothing) {
    PassageGraph g;
    std::vector<Passage> v1{passage("Start", {"Ghost", ""})};
    // An empty target comes in both ways, from the passage's own links and from a resolved link.
    // Neither may make a node with an empty name, so only Start, Ghost and the edge between them
    // exist.
    graph_surgery(g, {}, v1, kA, {ResolvedLink{"Start", std::nullopt, "", std::nullopt}});
    EXPECT_THAT(g.passage_names(), ElementsAre("Start", "Ghost"));
    EXPECT_EQ(g.edge_count(), 1u);

    graph_surgery(g, v1, {passage("Start")}, kA, {});
    EXPECT_TRUE(g.contains_passage("Ghost"));
    EXPECT_THAT(g.passage_names(), ElementsAre("Start", "Ghost"));
    EXPECT_EQ(g.edge_count(), 0u);
}

TEST(GraphSurgery, ResolvedLinksAddEdgesForTheirSourceOnly) {
    PassageGraph g;
    // The first link has no type and will end as Navigation, the second brings Include, and the
    // third names a source that is not among this file's passages and must be skipped.
    std::vector<ResolvedLink> resolved{{"Start", "computed", "Room", std::nullopt},
                                       {"Start", std::nullopt, "Nowhere", EdgeType::Include},
                                       {"Elsewhere", std::nullopt, "Room", std::nullopt}};
    graph_surgery(g, {}, {passage("Start"), passage("Room")}, kA, resolved);
    // Room was not there yet when Start's links were added.
    EXPECT_EQ(edges_between(g, "Start", "Room").at(0).edge_type, EdgeType::Broken);
    g.recheck_broken_links();
    EXPECT_EQ(edges_between(g, "Start", "Room").at(0), (PassageEdge{"computed", EdgeType::Navigation, std::nullopt}));
    // The recheck leaves this one Broken, as Nowhere still has no passage, and Include stays
    // stored as the type to go back to.
    EXPECT_EQ(edges_between(g, "Start", "Nowhere").at(0),
              (PassageEdge{std::nullopt, EdgeType::Broken, EdgeType::Include}));
    EXPECT_FALSE(g.contains_passage("Elsewhere"));
}

TEST(GraphSurgery, TwoLinksToOneMissingTargetWithDifferentTexts) {
    PassageGraph g;
    Passage p = passage("Start");
    link(p, "Void", "left");
    link(p, "Void", "right");
    // Same target and same text as the link before, so it adds no third edge and no third
    // diagnostic.
    link(p, "Void", "right");
    graph_surgery(g, {}, {p}, kA, {});
    EXPECT_EQ(edges_between(g, "Start", "Void").size(), 2u);
    EXPECT_EQ(g.detect_broken_links().size(), 2u);
}
