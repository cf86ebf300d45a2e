// The real server over standard input and output on the generated workload
// (../shared/perf/gen-story.py, by default 1,000 files of 10 passages):
// cold indexing up to the last publication with its peak memory, keystrokes
// in part0001.twee up to the publication of that file's diagnostics (or the
// end of the server's work when its list did not change), a burst
// of keystrokes followed by a request, and the semantic tokens of a 1 MB file.
//
// TOLM_GEN_STORY names the generator when it is not at its usual place;
// TOLM_SERVER names another server binary to measure (an older build).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stdio_server.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolm_bench::percentile;
using tolm_bench::StdioServer;
using tolm_test::json;

namespace {

struct Workload : tolm_bench::StoryFolder {
    explicit Workload(const std::string& args) : StoryFolder("tolm-stdio-bench") {
        failed = !generate(args);
        for (const auto& entry : fs::directory_iterator(root / "story")) bytes += fs::file_size(entry.path());
    }
    std::string file_text(const std::string& name) const { return tolm_bench::slurp(root / "story" / name); }
    std::uintmax_t bytes = 0;
    bool failed = false;
};

const Workload& default_workload() {
    static Workload w("");
    return w;
}

// The time from "tolm/clientReady" until "tolm/formatDetected" on a server
// initialised with the workload's folder.
double index_workload(StdioServer& server, const Workload& w) {
    return server.start(w.story_uri(), std::chrono::seconds(120));
}

json change_params(const std::string& uri, int version, bool insert) {
    // Line 1 of part0001.twee is the prose of its first passage.
    json change{{"range",
                 {{"start", {{"line", 1}, {"character", 4}}}, {"end", {{"line", 1}, {"character", insert ? 4 : 5}}}}},
                {"text", insert ? "x" : ""}};
    return json{{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", json::array({change})}};
}

void BM_ColdIndexing(benchmark::State& state) {
    const Workload& w = default_workload();
    if (w.failed) {
        state.SkipWithError("gen-story.py failed");
        return;
    }
    double rss = 0;
    for (auto _ : state) {
        StdioServer server(w.root / "tmp");
        state.SetIterationTime(index_workload(server, w));
        rss = std::max(rss, static_cast<double>(tolm_bench::peak_rss(server.client().pid())));
    }
    state.counters["source_mb"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["peak_rss_mb"] = rss / 1e6;
    state.counters["rss_per_source"] = rss / static_cast<double>(w.bytes);
}
BENCHMARK(BM_ColdIndexing)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A server on the default workload with part0001.twee open and published;
// none (and the benchmark skipped) when the workload could not be written.
std::unique_ptr<StdioServer> edited_server(benchmark::State& state, std::string& uri) {
    const Workload& w = default_workload();
    if (w.failed) {
        state.SkipWithError("gen-story.py failed");
        return nullptr;
    }
    auto server = std::make_unique<StdioServer>(w.root / "tmp");
    index_workload(*server, w);
    uri = w.file_uri("part0001.twee");
    server->open(uri, w.file_text("part0001.twee"), std::chrono::seconds(30));
    return server;
}

// One keystroke in part0001.twee per iteration. Without `method` an
// iteration times the keystroke up to the publication of the file's
// diagnostics (or, when its list did not change, up to the answer to a
// barrier sent right behind it); with it, the request at (line, character)
// sent once that has arrived: a request while the story is edited.
void keystrokes(benchmark::State& state, const char* method = nullptr, int line = 0, int character = 0) {
    std::string uri;
    auto server = edited_server(state, uri);
    if (!server) return;
    std::vector<double> samples;
    int version = 2;
    for (auto _ : state) {
        auto start = Clock::now();
        server->edit(uri, change_params(uri, version, version % 2 == 0));
        ++version;
        auto at = server->stamp().seen(std::chrono::seconds(30));
        if (!at) {
            state.SkipWithError("the edit was not handled");
            break;
        }
        if (method) {
            start = Clock::now();
            auto reply = server->client().request(
                method, json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}},
                std::chrono::seconds(30));
            at = Clock::now();
            if (!reply) {
                state.SkipWithError("no answer");
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(*at - start).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
        server->client().drop_received();
    }
    state.counters["median_ms"] = percentile(samples, 0.5) * 1000;
    state.counters["p90_ms"] = percentile(samples, 0.9) * 1000;
}

void BM_Keystroke(benchmark::State& state) { keystrokes(state); }
BENCHMARK(BM_Keystroke)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// Line 5 of part0001.twee is "<<set $gold += 4>>".
void BM_CompletionAfterKeystroke(benchmark::State& state) { keystrokes(state, "textDocument/completion", 5, 7); }
BENCHMARK(BM_CompletionAfterKeystroke)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HoverAfterKeystroke(benchmark::State& state) { keystrokes(state, "textDocument/hover", 5, 9); }
BENCHMARK(BM_HoverAfterKeystroke)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// 300 keystrokes sent without waiting, then one request: how long until it is
// answered.
void BM_KeystrokeBurstThenRequest(benchmark::State& state) {
    std::string uri;
    auto server = edited_server(state, uri);
    if (!server) return;
    int version = 2;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < 300; ++i) {
            server->client().notify("textDocument/didChange", change_params(uri, version, version % 2 == 0));
            ++version;
        }
        auto reply = server->client().request("textDocument/semanticTokens/full",
                                              json{{"textDocument", {{"uri", uri}}}}, std::chrono::seconds(300));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!reply) state.SkipWithError("no answer");
        server->client().drop_received();
    }
}
BENCHMARK(BM_KeystrokeBurstThenRequest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SemanticTokens1MB(benchmark::State& state) {
    // One file of about 1 MB.
    static Workload w("--files 1 --passages 2150");
    if (w.failed) {
        state.SkipWithError("gen-story.py failed");
        return;
    }
    StdioServer server(w.root / "tmp");
    index_workload(server, w);
    const std::string uri = w.file_uri("part0000.twee");
    std::size_t numbers = 0;
    int id = 1;
    for (auto _ : state) {
        const json request_id = "tokens-" + std::to_string(id++);
        server.stamp().watch([request_id](const json& m) { return !m.contains("method") && m.value("id", json()) == request_id; });
        const auto start = Clock::now();
        server.client().send(json{{"jsonrpc", "2.0"},
                                  {"id", request_id},
                                  {"method", "textDocument/semanticTokens/full"},
                                  {"params", {{"textDocument", {{"uri", uri}}}}}});
        auto at = server.stamp().seen(std::chrono::seconds(60));
        auto reply = server.client().wait_for_response(request_id, std::chrono::seconds(60));
        if (!at || !reply) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*at - start).count());
        numbers = (*reply)["result"]["data"].size();
    }
    state.counters["file_mb"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["numbers"] = static_cast<double>(numbers);
}
BENCHMARK(BM_SemanticTokens1MB)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
