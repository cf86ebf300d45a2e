// Rebuilding the whole passage graph from a workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"

using namespace tolm_server::handlers::helpers;
using tolm_core::graph::EdgeType;
using tolm_core::graph::PassageEdge;
using tolm_core::graph::PassageGraph;
using tolm_core::passage::SpecialPassageBehavior;
using tolm_core::passage::SpecialPassageBehaviorKind;
using tolm_core::passage::SpecialPassageDef;
using tolm_core::passage::StoryFormat;
using tolm_core::uri::Url;

namespace {

std::vector<PassageEdge> edges_between(const PassageGraph& graph, std::string_view from, std::string_view to) {
    std::vector<PassageEdge> out;
    const auto& c = graph.graph();
    for (tolm_core::graph::EdgeIndex e = 0; e < c.edge_bound(); ++e) {
        if (!c.contains_edge(e)) continue;
        if (c.node(c.source(e)).name == from && c.node(c.target(e)).name == to) out.push_back(c.edge(e));
    }
    return out;
}

struct Fixture {
    tolm_core::workspace::Workspace workspace{Url::parse("file:///p").value()};
    tolm_formats::plugin::FormatRegistry registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    void add(const std::string& uri, const std::string& text) {
        auto parsed =
            parsing::parse_with_format_plugin(registry, Url::parse(uri).value(), text, StoryFormat::Core, 0);
        workspace.insert_document(std::move(parsed.first));
    }
    PassageGraph build() { return graph::rebuild_graph(workspace, registry, StoryFormat::Core); }
};

SpecialPassageDef special(SpecialPassageBehaviorKind kind) {
    SpecialPassageDef def;
    def.behavior = SpecialPassageBehavior::of(kind);
    return def;
}

}  // namespace

TEST(GraphRebuild, LinksBrokenLinksAndMetadataNodes) {
    Fixture f;
    f.add("file:///p/a.tw", "::Start\n[[Gone]] [[Next]]\n::Next\n[[Gone]]\n::StoryData\n{}\n");
    // A hinted link and a link with an empty target, set on the model by hand.
    {
        auto doc = f.workspace.get_document_mut("file:///p/a.tw");
        doc->passages[1].links.push_back({"Start", std::string("inc"), {0, 1}, EdgeType::Include});
        doc->passages[1].links.push_back({"", std::nullopt, {0, 1}, std::nullopt});
        doc->passages[2].set_special_def(std::nullopt);
    }
    const PassageGraph graph = f.build();
    for (const char* from : {"Start", "Next"}) {
        auto broken = edges_between(graph, from, "Gone");
        ASSERT_EQ(broken.size(), 1u) << from;
        EXPECT_EQ(broken[0].edge_type, EdgeType::Broken);
        EXPECT_EQ(broken[0].saved_type, EdgeType::Navigation);
    }
    ASSERT_TRUE(graph.get_passage("Gone"));
    EXPECT_TRUE(graph.get_passage("Gone")->is_placeholder);
    auto next = edges_between(graph, "Start", "Next");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].edge_type, EdgeType::Navigation);
    EXPECT_EQ(next[0].saved_type, std::nullopt);
    auto include = edges_between(graph, "Next", "Start");
    ASSERT_EQ(include.size(), 1u);
    EXPECT_EQ(include[0].edge_type, EdgeType::Include);
    EXPECT_FALSE(graph.contains_passage(""));
    const auto* story_data = graph.get_passage("StoryData");
    ASSERT_TRUE(story_data);
    EXPECT_TRUE(story_data->is_metadata);
    EXPECT_EQ(static_cast<int>(story_data->category), 6);
}

TEST(GraphRebuild, UpstreamEdgesFromScriptsAndTheFirstStartup) {
    Fixture f;
    f.add("file:///p/a.tw", "::Script\nx\n::Init1\ny\n::Init2\nz\n::Start\nw\n");
    {
        auto doc = f.workspace.get_document_mut("file:///p/a.tw");
        doc->passages[0].set_special_def(special(SpecialPassageBehaviorKind::ScriptInjection));
        doc->passages[1].set_special_def(special(SpecialPassageBehaviorKind::Startup));
        doc->passages[2].set_special_def(special(SpecialPassageBehaviorKind::Startup));
        // Already linked: no upstream edge on top.
        doc->passages[0].links.push_back({"Init2", std::nullopt, {0, 1}, std::nullopt});
    }
    const PassageGraph graph = f.build();
    auto to_first = edges_between(graph, "Script", "Init1");
    ASSERT_EQ(to_first.size(), 1u);
    EXPECT_EQ(to_first[0].edge_type, EdgeType::Upstream);
    EXPECT_EQ(to_first[0].label, "(upstream: Script \u2192 Init1)");
    EXPECT_EQ(edges_between(graph, "Script", "Init2").size(), 1u);
    auto to_start = edges_between(graph, "Init1", "Start");
    ASSERT_EQ(to_start.size(), 1u);
    EXPECT_EQ(to_start[0].label, "(upstream: Init1 \u2192 Start)");
    EXPECT_TRUE(edges_between(graph, "Init2", "Start").empty());

    // Without startup passages nothing points at the start passage.
    Fixture plain;
    plain.add("file:///p/a.tw", "::Script\nx\n::Start\nw\n");
    EXPECT_TRUE(edges_between(plain.build(), "Script", "Start").empty());
}

// URLs, targets computed at run time and Harlowe hooks holding a bare name
// make no edge and no broken link in any format, unless a passage has that
// name. SugarCube still resolves what a variable was set to.
TEST(GraphRebuild, TargetsThatNameNoPassageInEveryFormat) {
    struct Case {
        StoryFormat format;
        std::string text;
        std::vector<std::string> edges_from_start;
    };
    const std::vector<Case> cases = {
        {StoryFormat::Core,
         "::Start\n[[Site|https://example.com]] [[Mail->mailto:a@b.c]] [[Day 1: Morning]] [[Note|Chapter:One]]\n"
         "[[Again|passage()]]\n::Chapter:One\nx\n",
         {"Day 1: Morning", "Chapter:One"}},
        {StoryFormat::SugarCube,
         "::Start\n[[Site|https://example.com]] [[Go|$dest]] <<link \"Go\" $B.destination>><</link>>\n"
         "[[Again|passage()]] <<goto $dest>> <<set $dest to \"Hall\">> [[Day 1: Morning]]\n::Hall\nx\n",
         {"Day 1: Morning", "Hall"}},
        {StoryFormat::Harlowe,
         "::Start\n[[Site->https://example.com]] (link: \"Mail\")[[mailto:a@b.c]] [[Go->$dest]] [[Go->_t]]\n"
         "(if: $x)[Yes] (if: $y)[Hall] [[Day 1: Morning]]\n::Hall\nx\n",
         {"Day 1: Morning", "Hall"}},
        {StoryFormat::Chapbook, "::Start\n[[Site->https://example.com]] [[ftp://x.org/f]] [[Day 1: Morning]]\n",
         {"Day 1: Morning"}},
        {StoryFormat::Snowman,
         "::Start\n[[Site|https://example.com]] [[Dine|<%= s.who %>/Dining]] [[Day 1: Morning]]\n",
         {"Day 1: Morning"}},
    };
    for (const auto& c : cases) {
        const auto name = tolm_core::passage::to_string(c.format);
        tolm_core::workspace::Workspace workspace{Url::parse("file:///p").value()};
        auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
        auto parsed = parsing::parse_with_format_plugin(registry, Url::parse("file:///p/a.tw").value(), c.text,
                                                        c.format, 0);
        workspace.insert_document(std::move(parsed.first));
        const PassageGraph graph = graph::rebuild_graph(workspace, registry, c.format);
        auto targets = graph.outgoing_neighbors("Start");
        std::sort(targets.begin(), targets.end());
        auto expected = c.edges_from_start;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(targets, expected) << name;
        std::vector<std::string> broken;
        for (const auto& d : graph.detect_broken_links()) broken.push_back(d.message);
        EXPECT_EQ(broken, std::vector<std::string>{"Link target 'Day 1: Morning' not found in workspace"}) << name;
    }
}


// Graph shape measures: built on a graph made edge by edge, so that repeated
// edges and self-loops are exactly as written.
TEST(GraphMeasures, DepthComponentsAndClustering) {
    tolm_core::workspace::Workspace workspace{Url::parse("file:///p").value()};
    auto& g = workspace.graph;
    const auto edge = [&](const char* from, const char* to, const char* label) {
        g.add_edge(from, to, PassageEdge{std::string(label), EdgeType::Navigation, {}});
    };
    // A has two edges to B, B one to itself: k = 2, one distinct successor,
    // two successor entries each reaching it, coefficient 1.
    edge("A", "B", "one");
    edge("A", "B", "two");
    edge("B", "B", "self");
    // C -> D -> E is a second component.
    edge("C", "D", "");
    edge("D", "E", "");
    EXPECT_EQ(graph::compute_avg_clustering(workspace), 1.0);  // only A has two edges out
    EXPECT_EQ(graph::compute_connected_components(workspace), 2u);
    EXPECT_EQ(graph::compute_max_depth(workspace, "C"), 2u);
    EXPECT_EQ(graph::compute_max_depth(workspace, "A"), 1u);
    EXPECT_EQ(graph::compute_max_depth(workspace, "Nowhere"), 0u);

    // C also reaches a missing passage; D and Gone are not joined: C measures 0.
    edge("C", "Gone", "");
    EXPECT_DOUBLE_EQ(graph::compute_avg_clustering(workspace), 0.5);
    EXPECT_EQ(graph::compute_connected_components(workspace), 2u);

    tolm_core::workspace::Workspace empty{Url::parse("file:///q").value()};
    EXPECT_EQ(graph::compute_avg_clustering(empty), 0.0);
    EXPECT_EQ(graph::compute_connected_components(empty), 0u);
}

// Node indices follow the order in which passages came: the same graph made
// in another order measures the same, to the last bit (coefficients 1/2, 1
// and 1/6, whose floating-point sum depends on its order).
TEST(GraphMeasures, ClusteringIsTheSameWhateverTheOrderOfTheNodes) {
    const std::map<std::string, std::vector<std::pair<const char*, const char*>>> hubs = {
        {"P", {{"P", "p1"}, {"P", "p2"}, {"p1", "p2"}}},
        {"Q", {{"Q", "q1"}, {"Q", "q2"}, {"q1", "q2"}, {"q2", "q1"}}},
        {"R", {{"R", "r1"}, {"R", "r2"}, {"R", "r3"}, {"r1", "r2"}}},
    };
    const auto measure = [&](const std::string& order) {
        tolm_core::workspace::Workspace workspace{Url::parse("file:///p").value()};
        for (char hub : order) {
            for (const auto& [from, to] : hubs.at(std::string(1, hub))) {
                workspace.graph.add_edge(from, to, PassageEdge{std::string(), EdgeType::Navigation, {}});
            }
        }
        return graph::compute_avg_clustering(workspace);
    };
    EXPECT_EQ(measure("PQR"), measure("PRQ"));
    EXPECT_EQ(measure("PQR"), measure("RPQ"));
    EXPECT_NEAR(measure("PQR"), (0.5 + 1.0 + 1.0 / 6) / 3, 1e-12);
}
