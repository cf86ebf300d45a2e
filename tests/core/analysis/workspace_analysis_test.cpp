/*
 * Runs the analysis engine's public entry points on small workspaces, from filed documents to
 * final results. One test fixes the full ordered list of findings, with and without story
 * metadata, including where findings supplied by the caller are placed. The other goes through the
 * dataflow steps in the order they depend on each other: passage data first, then the seed
 * variables taken from it, then the flow that needs both.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/analysis/analysis_engine.hpp"
#include "core/graph/story_builders.hpp"
#include "core/workspace/workspace.hpp"

namespace uri = tolm_core::uri;
namespace model = tolm_core::passage;
using namespace tolm_core::analysis;
using tolm_core::graph::DiagnosticKind;
using tolm_core::graph::GraphDiagnostic;
using model::Passage;
using tolm_test::passage;
using tolm_core::workspace::Document;
using tolm_core::workspace::StoryMetadata;
using tolm_core::workspace::Workspace;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

Passage with_text(Passage p, std::string text) {
    p.blocks.push_back(model::TextBlock{std::move(text), {}});
    return p;
}

// Files one document with no resolved links. The URI goes both into the document and in as the
// key, so the two agree; inside this function the parameter hides the namespace alias of the same
// name.
void put(Workspace& ws, std::string uri, std::vector<Passage> passages) {
    Document d;
    d.uri = uri;
    d.passages = std::move(passages);
    ws.apply_document_update(uri, std::move(d), {});
}

}  // namespace

TEST(WorkspaceAnalysis, SmallStoryGivesExactDiagnostics) {
    const std::string a = "file:///s/a.tw";
    const std::string b = "file:///s/b.tw";
    Workspace ws(*uri::Url::parse("file:///s"));
    ws.metadata = StoryMetadata{model::StoryFormat::SugarCube, std::nullopt, "Start", std::nullopt};
    // Hall's text is white space alone, which counts as no content, while Nowhere is never filed
    // and so gives the broken link.
    put(ws, a,
        {passage("StoryData"), with_text(passage("Start", {"Hall", "Nowhere"}), "Go on"),
         with_text(passage("Hall"), " \n\t")});
    // The second "Hall" links back, so the name's node has an outgoing edge
    // and the empty first "Hall" is no dead end.
    put(ws, b, {with_text(passage("Orphan"), "hello"), with_text(passage("Hall", {"Start"}), "A hall")});

    // Stands in the list as the caller passed it: it must come out unchanged and after all the
    // structural findings.
    const GraphDiagnostic from_format{"Start", a, "format finding", DiagnosticKind::VariableAvailabilityHint};
    EXPECT_THAT(
        AnalysisEngine::analyze_with_format_diagnostics(ws, {from_format}),
        ElementsAre(
            GraphDiagnostic{"Start", a, "Link target 'Nowhere' not found in workspace", DiagnosticKind::BrokenLink},
            GraphDiagnostic{"Orphan", b, "Passage 'Orphan' is unreachable from start passage 'Start'",
                            DiagnosticKind::UnreachablePassage},
            GraphDiagnostic{"Hall", a, "Passage name 'Hall' is used 2 times; passage names should be unique",
                            DiagnosticKind::DuplicatePassageName},
            GraphDiagnostic{"Hall", a, "Passage 'Hall' has no content", DiagnosticKind::EmptyPassage},
            GraphDiagnostic{"Orphan", b, "Passage 'Orphan' has no outgoing links (dead end)",
                            DiagnosticKind::DeadEndPassage},
            from_format));

    // Without metadata the start name is "Start" and the StoryData findings lead.
    Workspace empty(*uri::Url::parse("file:///s"));
    // One bare passage sets off several checks: no content, no links, and no links from the start.
    // The missing StoryData belongs to no file, so its finding carries the workspace's root URL
    // instead.
    put(empty, a, {passage("Start")});
    EXPECT_THAT(AnalysisEngine::analyze(empty),
                ElementsAre(GraphDiagnostic{"StoryData", "file:///s",
                                            "Missing StoryData passage. Falling back to core Twine engine (no "
                                            "format-specific features).",
                                            DiagnosticKind::MissingStoryData},
                            GraphDiagnostic{"Start", a, "Passage 'Start' has no content", DiagnosticKind::EmptyPassage},
                            GraphDiagnostic{"Start", a, "Passage 'Start' has no outgoing links (dead end)",
                                            DiagnosticKind::DeadEndPassage},
                            GraphDiagnostic{"Start", a,
                                            "Start passage 'Start' has no outgoing links; the story has no player "
                                            "choices",
                                            DiagnosticKind::MissingStartLink}));
}

TEST(WorkspaceAnalysis, DataflowRunsOnTheWorkspaceGraph) {
    using Kind = model::SpecialPassageBehaviorKind;
    const std::string a = "file:///s/a.tw";
    Workspace ws(*uri::Url::parse("file:///s"));
    Passage init = tolm_test::special_passage("Init", Kind::Startup);
    // Set so that Init's write to $seeded is picked up as a story-wide initializer, which the seed
    // expected below depends on.
    init.special_def->contributes_variables = true;
    tolm_test::write(init, "$seeded");
    Passage start = passage("Start", {"Room"});
    tolm_test::write(start, "$x");
    // Written next to $x in the same passage, yet expected to be absent on entry to Room:
    // temporary variables do not carry over a link.
    tolm_test::write(start, "_tmp", true);
    put(ws, a, {passage("StoryData"), init, start, passage("Room")});

    const auto data = AnalysisEngine::collect_passage_data(ws);
    EXPECT_FALSE(data.contains("StoryData"));
    EXPECT_EQ(data.at("Start").file, a);
    // Only Init's variable belongs here. Start writes $x, but as an ordinary passage it adds to
    // the flow, not to the seed.
    const auto seed = AnalysisEngine::collect_special_passage_initializers(ws, data);
    EXPECT_THAT(seed, UnorderedElementsAre("$seeded"));
    const auto flow = AnalysisEngine::run_dataflow(ws, ws.start_passage_name(), data, seed);
    // Room writes nothing itself, so its entry set is the seed {$seeded} joined with {$x} from
    // Start, its one predecessor.
    EXPECT_THAT(flow.at("Room").initialized_at_entry, UnorderedElementsAre("$seeded", "$x"));
    // Both ways of running the flow must agree given the same start, data and seed. No metadata is
    // set, so the workspace's own start name is the default "Start" used here.
    EXPECT_EQ(AnalysisEngine::run_dataflow_from_engine(ws, "Start", data, seed), flow);
}
