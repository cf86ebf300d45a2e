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
#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "../tests/e2e/lsp_test_client.hpp"
#include "stdio_stamp.hpp"
#include "generated_story.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolm_test::json;
using tolm_test::LspTestClient;

namespace {

struct Folder {
    Folder() {
        char tmpl[] = "/tmp/tolm-scale-bench-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "story" / ".vscode");
        fs::create_directories(root / "tmp");
        // Room for the largest run's files.
        write("story/.vscode/tolm.json", "{\"max_files\": 100000}");
    }
    ~Folder() { fs::remove_all(root); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(root / name, std::ios::binary) << text;
    }
    std::string story_uri() const { return "file://" + (root / "story").string(); }
    fs::path root;
};

std::string server_binary() {
    if (const char* env = std::getenv("TOLM_BENCH_SERVER")) return env;
    return TOLM_SERVER_BINARY;
}

using tolm_bench::peak_rss;

// A server on the folder that counts the bytes of the diagnostics it publishes.
struct CountingServer {
    explicit CountingServer(const Folder& folder)
        : client([&] {
              LspTestClient::Options o;
              o.env = {"TMPDIR=" + (folder.root / "tmp").string(), "SPDLOG_LEVEL=warn"};
              o.keep_notifications = false;
              o.observer = [this](const json& m, Clock::time_point) {
                  if (m.value("method", "") == "textDocument/publishDiagnostics") {
                      published += m.dump().size();
                  }
              };
              return o;
          }(),
                 server_binary()) {}

    double index(const Folder& folder) {
        client.request("initialize",
                       json{{"processId", nullptr}, {"rootUri", folder.story_uri()}, {"capabilities", json::object()}});
        client.notify("initialized");
        const auto start = Clock::now();
        client.request("tolm/clientReady");
        client.wait_for_notification("tolm/formatDetected", std::chrono::seconds(600));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        client.drop_received();
        return seconds;
    }

    std::atomic<std::uint64_t> published{0};
    LspTestClient client;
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
        bytes = static_cast<double>(server.published.load());
        rss = static_cast<double>(peak_rss(server.client.pid()));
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
    for (auto _ : state) {
        write_all(seed++);
        server.published = 0;
        const auto start = Clock::now();
        server.client.notify("workspace/didChangeWatchedFiles", params);
        auto reply = server.client.request("textDocument/foldingRange", json{{"textDocument", {{"uri", probe}}}},
                                           std::chrono::seconds(600));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!reply) state.SkipWithError("no answer");
        server.client.drop_received();
    }
    state.counters["published_mb"] = static_cast<double>(server.published.load()) / 1e6;
}
BENCHMARK(BM_WatchedFilesAllChanged)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
