/*
 * Checks what is computed from a finished passage graph: unreachable passages, broken links, game
 * loops and the export. The tests describe passages by name and link targets, and build turns them
 * into a graph. Diagnostics are compared as whole values and in order, so wording and sequence are
 * part of what is checked. Loops and the export also take data from the caller, such as the
 * variables a passage writes, which the graph does not hold itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/editing/graph_surgery.hpp"
#include "core/graph/passage_graph.hpp"
#include "core/graph/story_builders.hpp"

using namespace tolm_core::graph;
using namespace tolm_test;
using tolm_core::editing::graph_surgery;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

constexpr const char* kFile = "file:///story.tw";

// The old passage list is empty, so the file counts as new and each passage is added. The recheck
// has to come last: a link to a passage further down the list is made while that name has no real
// node, and it stays Broken until then.
PassageGraph build(const std::vector<Passage>& passages, const std::string& file = kFile) {
    PassageGraph g;
    graph_surgery(g, {}, passages, file, {});
    g.recheck_broken_links();
    return g;
}

// The message has to match the one from detect_unreachable to the letter, because diagnostics are
// compared whole.
GraphDiagnostic unreachable(const std::string& name, const std::string& start, const std::string& file = kFile) {
    return {name, file, "Passage '" + name + "' is unreachable from start passage '" + start + "'",
            DiagnosticKind::UnreachablePassage};
}

}  // namespace

// Start reaches A, and A reaches B over an Upstream edge. Footer is special and links to the
// ordinary ViaFooter, so it is a starting point of its own. Orphan2 does have an incoming link,
// but from Orphan, which nothing reaches, so both are reported. StoryData and StoryTitle have no
// incoming links either and must not be reported.
TEST(Reachability, ReportsOrdinaryPassagesNotReachedFromStartOrSpecialSeeds) {
    using K = SpecialPassageBehaviorKind;
    Passage start = passage("Start", {"A"});
    Passage a = passage("A", {"Missing"});
    link(a, "B", std::nullopt, EdgeType::Upstream);
    Passage b = passage("B");
    Passage orphan = passage("Orphan", {"Orphan2"});
    Passage orphan2 = passage("Orphan2");
    Passage footer = special_passage("Footer", K::Chrome, {"Init", "ViaFooter"});  // leads to an ordinary one
    Passage init = special_passage("Init", K::Startup, {"Footer"});                // only specials: no seed
    Passage via_footer = passage("ViaFooter");
    Passage data = passage("StoryData");
    Passage title = passage("StoryTitle");
    auto g = build({start, a, b, orphan, orphan2, footer, init, via_footer, data, title});

    EXPECT_EQ(g.detect_unreachable("Start"), (std::vector{unreachable("Orphan", "Start"),
                                                           unreachable("Orphan2", "Start")}));
}

// Without a passage of the start's name (not even when links to it leave a
// placeholder node) nothing is unreachable: the missing start is reported
// once by the story-data check instead of once per passage.
TEST(Reachability, MissingStartReportsNothing) {
    auto g = build({passage("One", {"Two"}), passage("Two", {"Begin"}), passage("Orphan"), passage("StoryData")});
    // Begin has a placeholder node, made by the link from Two, while Start has no node at all.
    // Both count as a missing start.
    for (const char* start : {"Begin", "Start"}) {
        EXPECT_THAT(g.detect_unreachable(start), IsEmpty()) << start;
        const auto reached = g.reachable_from(start);
        // With the start missing, the reach vector marks each node with 1, so the count of ones
        // equals its size. That keeps a caller from taking all passages for unreachable.
        EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), static_cast<std::ptrdiff_t>(reached.size())) << start;
    }
    EXPECT_THAT(PassageGraph().detect_unreachable("Start"), IsEmpty());
}

TEST(Reachability, BrokenChainsStillReach) {
    // Start -> Ghost is broken, but an edge out of the placeholder's name still counts once it exists.
    PassageGraph g = build({passage("Start", {"Ghost"}), passage("Far")});
    // Added after build, so no recheck touches it. The walk has to pass from Start through the
    // placeholder Ghost to Far over two Broken edges; if it stopped at either one, Far would be
    // reported.
    g.add_edge("Ghost", "Far", PassageEdge{std::nullopt, EdgeType::Broken, std::nullopt});
    EXPECT_THAT(g.detect_unreachable("Start"), IsEmpty());
}

// A name may hold "::": the story formats follow [[A::B]] to the passage A::B.
TEST(BrokenLinks, ReportsEachBrokenEdgeExceptScriptsAndStyles) {
    using K = SpecialPassageBehaviorKind;
    Passage start = passage("Start");
    // Links to one target with different texts are separate edges, so Nowhere is expected twice
    // below.
    link(start, "Nowhere", "one");
    link(start, "Nowhere", "two");
    link(start, "A::B");
    link(start, "Fine");
    // Script, Style and Footer all link to the same missing name, so the single entry for Lost
    // shows that the first two are skipped because of their behaviour and not their target.
    Passage script = special_passage("Script", K::ScriptInjection, {"Lost"});
    Passage style = special_passage("Style", K::StyleInjection, {"Lost"});
    Passage footer = special_passage("Footer", K::Chrome, {"Lost"});
    auto g = build({start, passage("Fine"), script, style, footer});
    const GraphDiagnostic nowhere{"Start", kFile, "Link target 'Nowhere' not found in workspace",
                                  DiagnosticKind::BrokenLink};
    const GraphDiagnostic lost{"Footer", kFile, "Link target 'Lost' not found in workspace",
                               DiagnosticKind::BrokenLink};
    const GraphDiagnostic colons{"Start", kFile, "Link target 'A::B' not found in workspace",
                                 DiagnosticKind::BrokenLink};
    EXPECT_EQ(g.detect_broken_links(), (std::vector{nowhere, nowhere, colons, lost}));
}

TEST(GameLoops, FindsLoopsWithHeadersAndMutation) {
    // A -> B -> C -> A, with D -> B from outside: B has the most incoming edges.
    auto g = build({passage("A", {"B"}), passage("B", {"C"}), passage("C", {"A"}), passage("D", {"B"}),
                    passage("Self", {"Self"}), passage("Lone"), passage("X", {"Y"}), passage("Y", {"X"})});
    // One writing member is enough: C marks the whole loop of A, B and C as mutating. Lone writes
    // too but lies on no loop, and the empty list of Y counts as no write.
    const NameListMap writes{{"C", {"$gold"}}, {"Lone", {"$x"}}, {"Y", {}}};
    auto loops = g.detect_game_loops_for_export(writes);
    ASSERT_EQ(loops.size(), 3u);
    // The order in which loops are found is not checked, so they are sorted by header to give
    // fixed positions: B, Self, then X or Y. The comparison dereferences the headers, so each loop
    // needs one.
    std::sort(loops.begin(), loops.end(), [](const auto& l, const auto& r) { return *l.header < *r.header; });

    EXPECT_THAT(loops[0].members, UnorderedElementsAre("A", "B", "C"));
    EXPECT_EQ(loops[0].header, "B");
    EXPECT_TRUE(loops[0].has_mutation);

    EXPECT_THAT(loops[1].members, ElementsAre("Self"));
    EXPECT_EQ(loops[1].header, "Self");
    EXPECT_FALSE(loops[1].has_mutation);

    // X and Y have one incoming edge each, a tie, so the header of this loop is left unchecked.
    EXPECT_THAT(loops[2].members, UnorderedElementsAre("X", "Y"));
    EXPECT_FALSE(loops[2].has_mutation);  // Y's list is empty

    // The writes have no say in what is a loop: without any, the same three are counted and only
    // the mutation mark goes.
    EXPECT_EQ(g.game_loop_count({}), 3u);
    for (const auto& loop : g.detect_game_loops_for_export({})) EXPECT_FALSE(loop.has_mutation);
}

TEST(GraphExport, ExportsRealNodesAllEdgesAndCallerData) {
    auto g = build({passage("Start", {"Gone", "Next"}), passage("Next", {"Start"})});
    // The arguments are, in order, tags, unreachable names, positions, variables written,
    // variables read, groups and colors. Next is listed as unreachable although Start links to it,
    // which shows that the export takes the caller's word and doesn't work it out again.
    auto out = g.export_graph_with_metadata_and_vars({{"Start", {"tag"}}}, {"Next"}, {{"Next", {1.5, -2.0}}},
                                                     {{"Next", {"$v"}}}, {{"Start", {"$v"}}}, {{"Start", "g1"}},
                                                     {{"Next", "red"}});
    // By name, whatever the order of the nodes' indices.
    ASSERT_EQ(out.nodes.size(), 2u);
    const auto& start = out.nodes[1];
    EXPECT_EQ(start.id, "Start");
    EXPECT_EQ(start.label, "Start");
    EXPECT_EQ(start.file, kFile);
    EXPECT_THAT(start.tags, ElementsAre("tag"));
    // The broken link to Gone counts as well as the one to Next, though Gone is a placeholder and
    // gets no node in the export.
    EXPECT_EQ(start.out_degree, 2u);
    EXPECT_EQ(start.in_degree, 1u);
    EXPECT_FALSE(start.is_unreachable);
    EXPECT_FALSE(start.position.has_value());
    EXPECT_THAT(start.var_reads, ElementsAre("$v"));
    EXPECT_EQ(start.group, "g1");
    EXPECT_FALSE(start.color.has_value());
    const auto& next = out.nodes[0];
    EXPECT_EQ(next.id, "Next");
    EXPECT_TRUE(next.is_unreachable);
    EXPECT_EQ(next.position, std::make_pair(1.5, -2.0));
    EXPECT_EQ(next.color, "red");

    // The edge from Next comes first although those of Start were added earlier, so edges come by
    // source name and not by insertion. The edge to Gone stays in the list, so a reader of the
    // export must expect a target without a node.
    EXPECT_THAT(out.edges, ElementsAre(GraphEdgeExport{"Next", "Start", EdgeType::Navigation, std::nullopt},
                                       GraphEdgeExport{"Start", "Gone", EdgeType::Broken, std::nullopt},
                                       GraphEdgeExport{"Start", "Next", EdgeType::Navigation, std::nullopt}));
    ASSERT_EQ(out.game_loops.size(), 1u);
    // Start and Next link to each other and Next writes $v, so the write map passed in above
    // reaches the loop search too.
    EXPECT_TRUE(out.game_loops[0].has_mutation);
}
