// Stories that grow in one direction, through the real server over standard
// input and output:
// - a hub passage that N passages of one file link to is missing (renamed or
//   deleted): the indexing up to "tolm/formatDetected", the bytes of the
//   diagnostics published and the server's peak memory;
// - one "workspace/didChangeWatchedFiles" notification of N changed files (a
//   branch switch): the time from the notification until a request sent
//   right behind it is answered, and the bytes published meanwhile.
//
// TOLM_BENCH_SERVER names another server binary to measure (an older build).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "generated_story.hpp"
#include "stdio_server.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolm_test::json;

namespace {

struct Folder : tolm_bench::StoryFolder {
    Folder() : StoryFolder("tolm-scale-bench") {
        fs::create_directories(root / "story" / ".vscode");
        // Room for the largest run's files.
        write("story/.vscode/tolm.json", "{\"max_files\": 100000}");
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(root / name, std::ios::binary) << text;
    }
};

// A server on the folder; its stamp counts the bytes of the diagnostics it
// publishes.
struct CountingServer {
    explicit CountingServer(const Folder& folder)
        : stdio(folder.root / "tmp", {}, tolm_bench::server_binary("TOLM_BENCH_SERVER")) {}

    double index(const Folder& folder) { return stdio.start(folder.story_uri(), std::chrono::seconds(600)); }
    std::uint64_t published() { return stdio.stamp().published_bytes(); }

    tolm_bench::StdioServer stdio;
};

// N passages in one file, each linking to the next and to the missing "Hub".
void BM_MissingHub(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Folder folder;
    std::string text =
        ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
        "\"format-version\":\"2.37.3\",\"start\":\"P0\"}\n\n";
    for (int i = 0; i < n; ++i) {
        text += ":: P" + std::to_string(i) + "\nOn to [[P" + std::to_string((i + 1) % n) + "]] or back to [[Hub]].\n\n";
    }
    folder.write("story/hub.tw", text);
    double bytes = 0;
    double rss = 0;
    for (auto _ : state) {
        CountingServer server(folder);
        state.SetIterationTime(server.index(folder));
        bytes = static_cast<double>(server.published());
        rss = static_cast<double>(tolm_bench::peak_rss(server.stdio.client().pid()));
    }
    state.counters["published_mb"] = bytes / 1e6;
    state.counters["peak_rss_mb"] = rss / 1e6;
}
BENCHMARK(BM_MissingHub)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// N files of one generated passage each, all changed on disk and reported in
// one notification.
void BM_WatchedFilesAllChanged(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Folder folder;
    auto write_all = [&](unsigned seed) {
        std::mt19937 rng(seed);
        for (int f = 0; f < n; ++f) {
            folder.write("story/f" + std::to_string(f) + ".tw", tolm_bench::generated_story_file(f, 1, n, rng));
        }
    };
    write_all(1);
    CountingServer server(folder);
    state.counters["indexing_ms"] = server.index(folder) * 1000;
    json changes = json::array();
    for (int f = 0; f < n; ++f) {
        changes.push_back({{"uri", folder.story_uri() + "/f" + std::to_string(f) + ".tw"}, {"type", 2}});
    }
    const json params{{"changes", changes}};
    const std::string probe = folder.story_uri() + "/f0.tw";
    unsigned seed = 2;
    std::uint64_t published_before = 0;
    for (auto _ : state) {
        write_all(seed++);
        published_before = server.published();
        const auto start = Clock::now();
        server.stdio.client().notify("workspace/didChangeWatchedFiles", params);
        auto reply = server.stdio.client().request(
            "textDocument/foldingRange", json{{"textDocument", {{"uri", probe}}}}, std::chrono::seconds(600));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!reply) state.SkipWithError("no answer");
        server.stdio.client().drop_received();
    }
    state.counters["published_mb"] = static_cast<double>(server.published() - published_before) / 1e6;
}
BENCHMARK(BM_WatchedFilesAllChanged)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
