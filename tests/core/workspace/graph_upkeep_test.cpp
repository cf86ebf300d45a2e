/*
 * Checks that a workspace's passage graph, kept current through replace_document and
 * remove_document, equals one built from scratch. After an edit the tests turn the graph into text
 * with describe and compare it with the result of fresh, which loads the same documents into a new
 * workspace and rebuilds. Hand-written cases cover renames, duplicate names and startup passages;
 * random edits cover their combinations. Adjacency order is part of the comparison, so an update
 * must also put edges where a rebuild would.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "core/analysis/analysis_engine.hpp"
#include "core/graph/story_builders.hpp"
#include "core/workspace/workspace.hpp"

namespace uri = tolm_core::uri;
namespace graph = tolm_core::graph;
namespace model = tolm_core::passage;
using namespace tolm_core::workspace;
using graph::EdgeType;
using tolm_test::link;
using tolm_test::passage;
using tolm_test::special_passage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

Workspace make_workspace() { return Workspace(*uri::Url::parse("file:///proj")); }

Document doc(std::string uri, std::vector<Passage> passages) {
    Document d;
    d.uri = std::move(uri);
    d.passages = std::move(passages);
    return d;
}

// The graph as names with node data and outgoing edges in adjacency order;
// equal graphs describe alike whatever their indices.
std::map<std::string, std::string> describe(const graph::PassageGraph& g) {
    // Keyed by name, the map does not depend on the order in which passage_names returns the
    // nodes.
    std::map<std::string, std::string> out;
    const auto& c = g.graph();
    for (const auto& name : g.passage_names()) {
        const auto n = *g.node_index(name);
        const auto& node = c.node(n);
        std::string text = node.file + (node.is_placeholder ? " placeholder" : "") + (node.is_special ? " special" : "");
        // The edges follow the graph's own linked list, unsorted, so two graphs with the same
        // edges in another order compare as different.
        for (auto e = c.first_out(n); e != graph::kNoIndex; e = c.next_out(e)) {
            const auto& edge = c.edge(e);
            text += " -> " + c.node(c.target(e)).name + "[" + edge.label.value_or("") + "|" +
                    std::to_string(static_cast<int>(edge.edge_type)) + "|" +
                    (edge.saved_type ? std::to_string(static_cast<int>(*edge.saved_type)) : "") + "]";
        }
        out[name] = text;
    }
    // The startup list sits beside the passages under a key of its own, with its order kept,
    // because the first entry decides where upstream edges go.
    out["#startup"] = "";
    for (const auto& s : g.specials().startup) out["#startup"] += s + ",";
    return out;
}

// Documents and dynamic links go in first and the graph is built once at the end, when each link
// can see the passages of all documents. The metadata is copied because it names the format and
// the start passage; the configuration is not, so a test that sets one cannot rely on this
// comparison.
std::map<std::string, std::string> fresh(const Workspace& ws) {
    Workspace copy = make_workspace();
    copy.metadata = ws.metadata;
    for (const auto& d : ws.documents()) copy.insert_document(d);
    for (const auto& d : ws.documents()) {
        if (auto links = ws.dynamic_links(d.uri)) copy.set_dynamic_links(d.uri, *links);
    }
    copy.rebuild_graph({});
    return describe(copy.graph);
}

// a.tw sorts before b.tw; the tests on duplicates and startup order depend on that.
const std::string kA = "file:///proj/a.tw";
const std::string kB = "file:///proj/b.tw";

}  // namespace

TEST(GraphUpkeep, RenamedPassageLeavesOtherFilesLinksBroken) {
    Workspace ws = make_workspace();
    ws.replace_document(doc(kA, {passage("Start", {"Target"})}), {}, {});
    ws.replace_document(doc(kB, {passage("Target", {"Other"}), passage("Other")}), {}, {});
    EXPECT_THAT(ws.graph.detect_broken_links(), IsEmpty());

    // A header rename in b.tw: a.tw's link now misses its target.
    auto change = ws.replace_document(doc(kB, {passage("TaXrget", {"Other"}), passage("Other")}), {}, {});
    // The link is in a.tw, which was not stored again. Its old target stays in the graph as a
    // placeholder, and Start is reported as touched although the edit was in b.tw.
    ASSERT_EQ(ws.graph.detect_broken_links().size(), 1u);
    EXPECT_EQ(ws.graph.detect_broken_links()[0].passage, "Start");
    EXPECT_TRUE(ws.graph.get_passage("Target")->is_placeholder);
    EXPECT_TRUE(std::find(change.touched.begin(), change.touched.end(), "Start") != change.touched.end());
    EXPECT_EQ(describe(ws.graph), fresh(ws));

    // Renamed back: whole again; the placeholder's last link going removes it.
    ws.replace_document(doc(kB, {passage("Target", {"Other"}), passage("Other")}), {}, {});
    EXPECT_THAT(ws.graph.detect_broken_links(), IsEmpty());
    // The link goes first and the definition second, so at the end neither a passage nor a link is
    // left to hold a node named "Target".
    ws.replace_document(doc(kA, {passage("Start")}), {}, {});
    ws.replace_document(doc(kB, {passage("Other")}), {}, {});
    EXPECT_FALSE(ws.graph.contains_passage("Target"));
    EXPECT_EQ(describe(ws.graph), fresh(ws));

    // Deleting a file keeps the links into its passages, broken.
    ws.replace_document(doc(kA, {passage("Start", {"Other"})}), {}, {});
    ws.remove_document(kB, {});
    EXPECT_EQ(ws.graph.detect_broken_links().size(), 1u);
    EXPECT_EQ(describe(ws.graph), fresh(ws));
}

TEST(GraphUpkeep, DuplicateNameKeepsEveryDefinitionsLinksAndTheFirstDefinitionsNode) {
    Workspace ws = make_workspace();
    // b.tw is stored first on purpose: the node must still pass to a.tw once that arrives.
    ws.replace_document(doc(kB, {passage("Start", {"FromB"}), passage("FromB")}), {}, {});
    ws.replace_document(doc(kA, {passage("Start", {"FromA"}), passage("FromA")}), {}, {});
    // The node is a.tw's (first by URI); the edges come from both.
    EXPECT_EQ(ws.graph.get_passage("Start")->file, kA);
    EXPECT_THAT(ws.graph.outgoing_neighbors("Start"), ElementsAre("FromB", "FromA"));

    // A trivial edit of a.tw keeps b.tw's link, so FromB stays reachable.
    ws.replace_document(doc(kA, {passage("Start", {"FromA"}), passage("FromA", {"Start"})}), {}, {});
    // Storing a.tw again takes out and re-adds its own edge only, and the order stays as a rebuild
    // gives it.
    EXPECT_THAT(ws.graph.outgoing_neighbors("Start"), ElementsAre("FromB", "FromA"));
    EXPECT_EQ(describe(ws.graph), fresh(ws));
    auto unreachable = tolm_core::analysis::AnalysisEngine::analyze(ws);
    // Had the edit dropped b.tw's edge, nothing would lead to FromB and it would be reported here.
    for (const auto& d : unreachable) EXPECT_NE(d.kind, graph::DiagnosticKind::UnreachablePassage) << d.message;

    // Removing a.tw hands the node to b.tw.
    ws.remove_document(kA, {});
    EXPECT_EQ(ws.graph.get_passage("Start")->file, kB);
    EXPECT_EQ(describe(ws.graph), fresh(ws));
}

TEST(GraphUpkeep, UpstreamEdgesFollowTheFirstStartupInWalkingOrder) {
    using Kind = model::SpecialPassageBehaviorKind;
    Workspace ws = make_workspace();
    ws.replace_document(doc(kB, {special_passage("InitB", Kind::Startup), passage("Start")}), {}, {});
    ws.replace_document(doc(kA, {special_passage("Script", Kind::ScriptInjection)}), {}, {});
    ws.replace_document(doc(kA, {special_passage("Script", Kind::ScriptInjection), special_passage("InitA", Kind::Startup)}),
                        {}, {});
    // InitB was stored first, but a.tw walks first, so InitA leads. Only the leading startup
    // passage is joined to Start, and InitB loses the edge it had.
    EXPECT_THAT(ws.graph.specials().startup, ElementsAre("InitA", "InitB"));
    EXPECT_THAT(ws.graph.outgoing_neighbors("InitA"), ElementsAre("Start"));
    EXPECT_THAT(ws.graph.outgoing_neighbors("InitB"), IsEmpty());
    EXPECT_EQ(describe(ws.graph), fresh(ws));

    // The startup tag goes: so do its upstream edges.
    ws.replace_document(doc(kA, {special_passage("Script", Kind::ScriptInjection), passage("InitA")}), {}, {});
    // InitA is now an ordinary passage, so the chain moves over to the next startup passage:
    // Script to InitB, InitB to Start.
    EXPECT_THAT(ws.graph.outgoing_neighbors("Script"), ElementsAre("InitB"));
    EXPECT_THAT(ws.graph.outgoing_neighbors("InitB"), ElementsAre("Start"));
    EXPECT_EQ(describe(ws.graph), fresh(ws));
}

// Random edits of three small documents, each step compared with a graph
// built from scratch.
TEST(GraphUpkeep, RandomUpdatesEqualAFreshBuild) {
    using Kind = model::SpecialPassageBehaviorKind;
    const std::vector<std::string> names = {"Start", "A", "B", "C", "D"};
    const std::vector<std::string> uris = {kA, kB, "file:///proj/c.tw"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        Workspace ws = make_workspace();
        for (int step = 0; step < 40; ++step) {
            const std::string& u = uris[rng() % uris.size()];
            // The document may not be stored at this point; removing it must then leave the graph
            // equal to a rebuild as well.
            if (rng() % 6 == 0) {
                ws.remove_document(u, {});
            } else {
                std::vector<Passage> passages;
                DynamicLinks dynamic;
                // Zero passages is a valid draw and stores an empty document. Five names shared by
                // three documents make duplicates frequent.
                const int count = static_cast<int>(rng() % 4);
                for (int i = 0; i < count; ++i) {
                    Passage p = rng() % 7 == 0 ? special_passage(names[rng() % names.size()],
                                                                 rng() % 2 ? Kind::Startup : Kind::ScriptInjection)
                                               : passage(names[rng() % names.size()]);
                    const int links = static_cast<int>(rng() % 3);
                    for (int l = 0; l < links; ++l) {
                        // One target in five gets an "x" appended, a name no passage here bears,
                        // so its link stays broken.
                        link(p, names[rng() % names.size()] + (rng() % 5 == 0 ? "x" : ""),
                             rng() % 2 ? std::optional<std::string>("t") : std::nullopt,
                             rng() % 3 == 0 ? std::optional<EdgeType>(EdgeType::Include) : std::nullopt);
                    }
                    std::vector<tolm_core::editing::ResolvedLink> resolved;
                    if (rng() % 4 == 0) resolved.push_back({p.name, "via $x", names[rng() % names.size()], std::nullopt});
                    // One entry per passage, empty or not, keeps the dynamic links at the same
                    // positions as the passages. The name is read above, before the passage is
                    // moved away.
                    dynamic.push_back(std::move(resolved));
                    passages.push_back(std::move(p));
                }
                ws.replace_document(doc(u, std::move(passages)), std::move(dynamic), {});
            }
            ASSERT_EQ(describe(ws.graph), fresh(ws)) << "seed " << seed << " step " << step;
        }
    }
}
