// The extension's story views on a generated SugarCube story of about 5 MB
// (files of ten passages with prose, links, some broken, <<set>>, <<if>>,
// variable reads, widget calls): "tolm/graph", "tolm/profile",
// "tolm/variableFlow", "tolm/watchVariables" and "tolm/passageDiagnostics",
// each with its JSON answer serialised as the server replies (the graph and
// the variable flow written straight into text). "Warm" runs repeat a request on an
// unchanged model; "AfterChange" runs take the write side of the lock before
// each request (outside the timing), as an edit does, so that nothing derived
// from the previous model is reused.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/uri/url.hpp"
#include "generated_story.hpp"
#include "server/handlers/graph.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/passage_diagnostics.hpp"
#include "server/handlers/profile.hpp"
#include "server/handlers/variables.hpp"
#include "server/lsp_ext/results_graph_write.hpp"
#include "server/lsp_ext/results_variables_write.hpp"
#include "server/state.hpp"

namespace {

using namespace tolm_server;
using tolm_core::passage::StoryFormat;

constexpr int kPassagesPerFile = 10;
constexpr std::size_t kTargetBytes = 5u << 20;

std::string room(int i) { return "Room " + std::to_string(i); }

// The story loaded as indexing loads it, built once for every benchmark.
struct Story {
    Story() {
        std::mt19937 rng(7);
        // About 480 bytes a passage: enough files for the target size.
        const int files = static_cast<int>(kTargetBytes / (480 * kPassagesPerFile)) + 1;
        const int total = files * kPassagesPerFile;
        auto state = lock.write();
        state->workspace = tolm_core::workspace::Workspace(tolm_core::uri::Url::parse("file:///bench").value());
        for (int f = 0; f < files; ++f) {
            const auto uri = tolm_core::uri::Url::parse("file:///bench/part" + std::to_string(f) + ".twee").value();
            std::string text = tolm_bench::generated_story_file(f, kPassagesPerFile, total, rng);
            bytes += text.size();
            auto [document, result] = handlers::helpers::parsing::parse_with_format_plugin(
                state->format_registry, uri, text, StoryFormat::SugarCube, 0);
            handlers::helpers::parsing::extract_and_set_metadata(state->workspace, document, text);
            state->open_documents[uri.as_str()] = std::move(text);
            state->workspace.insert_document(std::move(document));
        }
        state->workspace.graph =
            handlers::helpers::graph::rebuild_graph(state->workspace, state->format_registry, StoryFormat::SugarCube);
        state->workspace.mark_indexed();
        passages = state->workspace.passage_count();
        middle = room(total / 2);
    }
    state::StateLock lock;
    std::size_t bytes = 0;
    std::size_t passages = 0;
    std::string middle;  // an ordinary passage halfway through the story
};

Story& story() {
    static Story s;
    return s;
}

// Runs `request` (which serialises its answer and returns its size); with
// `after_change` the write side is taken first, outside the timing.
template <typename Request>
void run(benchmark::State& bench, bool after_change, Request&& request) {
    Story& s = story();
    std::size_t answer = 0;
    for (auto _ : bench) {
        if (after_change) {
            bench.PauseTiming();
            { auto bump = s.lock.write(); }
            bench.ResumeTiming();
        }
        answer = request(s);
    }
    bench.counters["story_MB"] = static_cast<double>(s.bytes) / (1 << 20);
    bench.counters["passages"] = static_cast<double>(s.passages);
    bench.counters["answer_KB"] = static_cast<double>(answer) / 1024;
}

std::size_t profile(Story& s) {
    return lsp_ext::to_json(handlers::profile::tolm_profile(s.lock, {})).dump().size();
}
std::size_t watch_variables(Story& s) {
    return lsp_ext::to_json(handlers::variables::tolm_watch_variables(s.lock, {"", s.middle, std::nullopt}))
        .dump()
        .size();
}
std::size_t passage_diagnostics(Story& s) {
    return lsp_ext::to_json(handlers::passage_diagnostics::tolm_passage_diagnostics(s.lock, {"", s.middle}))
        .dump()
        .size();
}

// The answer written straight into text.
template <typename Record>
std::size_t written(const Record& record) {
    jsonrpc::JsonWriter out;
    lsp_ext::write_json(out, record);
    return out.take().text.size();
}
std::size_t graph(Story& s) { return written(handlers::graph::tolm_graph(s.lock, {})); }
std::size_t variable_flow(Story& s) { return written(handlers::variables::tolm_variable_flow(s.lock, {})); }

// The handlers alone, without building and writing the JSON answer.
std::size_t graph_records(Story& s) { return handlers::graph::tolm_graph(s.lock, {}).nodes.size(); }
std::size_t variable_flow_records(Story& s) {
    return handlers::variables::tolm_variable_flow(s.lock, {}).variables.size();
}

// Writing alone: the answer computed once, then written into text.
template <typename Record>
void write_only(benchmark::State& bench, const Record& record) {
    std::size_t answer = 0;
    for (auto _ : bench) answer = written(record);
    bench.counters["answer_KB"] = static_cast<double>(answer) / 1024;
}
void BM_GraphWriterOnly(benchmark::State& b) { write_only(b, handlers::graph::tolm_graph(story().lock, {})); }
void BM_VariableFlowWriterOnly(benchmark::State& b) {
    write_only(b, handlers::variables::tolm_variable_flow(story().lock, {}));
}

void BM_Graph(benchmark::State& b) { run(b, false, graph); }
void BM_GraphRecords(benchmark::State& b) { run(b, false, graph_records); }
void BM_VariableFlowRecords(benchmark::State& b) { run(b, false, variable_flow_records); }
void BM_GraphAfterChange(benchmark::State& b) { run(b, true, graph); }
void BM_Profile(benchmark::State& b) { run(b, false, profile); }
void BM_ProfileAfterChange(benchmark::State& b) { run(b, true, profile); }
void BM_VariableFlow(benchmark::State& b) { run(b, false, variable_flow); }
void BM_WatchVariables(benchmark::State& b) { run(b, false, watch_variables); }
void BM_WatchVariablesAfterChange(benchmark::State& b) { run(b, true, watch_variables); }
void BM_PassageDiagnostics(benchmark::State& b) { run(b, false, passage_diagnostics); }
void BM_PassageDiagnosticsAfterChange(benchmark::State& b) { run(b, true, passage_diagnostics); }

BENCHMARK(BM_Graph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphWriterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphAfterChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Profile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileAfterChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariableFlow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariableFlowWriterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariableFlowRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchVariables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchVariablesAfterChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassageDiagnostics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassageDiagnosticsAfterChange)->Unit(benchmark::kMillisecond);

}  // namespace
