// Passage graph costs on synthetic stories: a full rebuild, graph surgery of
// the hub passage, and the structural analysis of a story with many broken
// links. Story size is the benchmark argument.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/analysis/analysis_engine.hpp"
#include "core/editing/graph_surgery.hpp"
#include "core/graph/passage_graph.hpp"
#include "core/workspace/workspace.hpp"

namespace {

using namespace tolm_core;

constexpr const char* kFile = "file:///bench/story.tw";
constexpr std::size_t kHubLinks = 1000;

passage::Passage make_passage(std::string name) {
    passage::Passage p;
    p.name = std::move(name);
    p.blocks.push_back(passage::TextBlock{"Some words of text in the passage body.", {}});
    return p;
}

void add_link(passage::Passage& p, std::string target) {
    p.links.push_back(passage::Link{std::move(target), std::nullopt, {}, std::nullopt});
}

// A chain of `n` passages; "Start" is the hub linking to the first 1,000.
// With `broken` > 0 that many passages also link to a missing target each.
std::vector<passage::Passage> make_story(std::size_t n, std::size_t broken = 0) {
    std::vector<passage::Passage> story;
    story.reserve(n);
    story.push_back(make_passage("Start"));
    for (std::size_t i = 1; i < n; ++i) story.push_back(make_passage("P" + std::to_string(i)));
    for (std::size_t i = 1; i < n && i <= kHubLinks; ++i) add_link(story[0], story[i].name);
    for (std::size_t i = 1; i + 1 < n; ++i) add_link(story[i], story[i + 1].name);
    for (std::size_t i = 0; i < broken && i + 1 < n; ++i) add_link(story[i + 1], "Missing" + std::to_string(i));
    return story;
}

graph::PassageGraph build(const std::vector<passage::Passage>& story) {
    graph::PassageGraph g;
    editing::graph_surgery(g, {}, story, kFile, {});
    g.recheck_broken_links();
    return g;
}

void BM_GraphRebuild(benchmark::State& state) {
    const auto story = make_story(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto g = build(story);
        benchmark::DoNotOptimize(g.edge_count());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GraphRebuild)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

// Re-parsing the document of the hub: its 1,000 links are dropped and added
// again, one passage is renamed (removed and added), and broken links are
// re-derived as the workspace does after every edit.
void BM_GraphSurgeryHubEdit(benchmark::State& state) {
    const auto old_story = make_story(static_cast<std::size_t>(state.range(0)));
    auto new_story = old_story;
    new_story.back().name = "Renamed";
    auto g = build(old_story);
    bool flip = false;
    for (auto _ : state) {
        const auto& from = flip ? new_story : old_story;
        const auto& to = flip ? old_story : new_story;
        std::vector<passage::Passage> from_doc{from[0], from.back()};
        std::vector<passage::Passage> to_doc{to[0], to.back()};
        auto r = editing::graph_surgery(g, from_doc, to_doc, kFile, {});
        g.recheck_broken_links();
        benchmark::DoNotOptimize(r.changed);
        flip = !flip;
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GraphSurgeryHubEdit)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_AnalysisWithBrokenLinks(benchmark::State& state) {
    workspace::Workspace ws(*uri::Url::parse("file:///bench"));
    document::Document document;
    document.uri = kFile;
    document.passages = make_story(static_cast<std::size_t>(state.range(0)), 1000);
    ws.apply_document_update(kFile, std::move(document), {});
    for (auto _ : state) {
        auto diags = analysis::AnalysisEngine::analyze(ws);
        benchmark::DoNotOptimize(diags.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AnalysisWithBrokenLinks)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_Dataflow(benchmark::State& state) {
    auto story = make_story(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < story.size(); i += 7) {
        story[i].var_ops.push_back(passage::VarOp{"$v" + std::to_string(i % 50), {}, true, false, {}});
    }
    const auto g = build(story);
    std::vector<analysis::PassageRef> refs;
    for (const auto& p : story) refs.push_back({kFile, &p});
    const auto data = analysis::AnalysisEngine::collect_passage_data(refs);
    for (auto _ : state) {
        auto flow = analysis::AnalysisEngine::run_dataflow(g, "Start", data, {});
        benchmark::DoNotOptimize(flow.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Dataflow)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
