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
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/e2e/lsp_test_client.hpp"
#include "stdio_stamp.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolm_test::json;
using tolm_test::LspTestClient;

namespace {

std::string generator() {
    if (const char* env = std::getenv("TOLM_GEN_STORY")) return env;
    return std::string(TOLM_CORPUS_DIR) + "/../perf/gen-story.py";
}

struct Workload {
    Workload(const std::string& args) {
        char tmpl[] = "/tmp/tolm-stdio-bench-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "story");
        fs::create_directories(root / "tmp");
        const std::string command = "python3 '" + generator() + "' '" + (root / "story").string() + "' " + args;
        if (std::system(command.c_str()) != 0) failed = true;
        for (const auto& entry : fs::directory_iterator(root / "story")) bytes += fs::file_size(entry.path());
    }
    ~Workload() { fs::remove_all(root); }
    std::string story_uri() const { return "file://" + (root / "story").string(); }
    std::string file_uri(const std::string& name) const { return story_uri() + "/" + name; }
    std::string file_text(const std::string& name) const {
        std::ifstream in(root / "story" / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root;
    std::uintmax_t bytes = 0;
    bool failed = false;
};

const Workload& default_workload() {
    static Workload w("");
    return w;
}

using tolm_bench::peak_rss;

// A server process with an observer that time-stamps publications.
class Server {
public:
    explicit Server(const Workload& w) : client_(options(w), binary()) {}

    LspTestClient& client() { return client_; }

    // Initialises with the workload's folder and starts the indexing; returns
    // the time from "tolm/clientReady" until "tolm/formatDetected".
    double index(const Workload& w) {
        client_.request("initialize", json{{"processId", nullptr},
                                           {"rootUri", w.story_uri()},
                                           {"capabilities", json::object()}});
        client_.notify("initialized");
        const auto start = Clock::now();
        client_.request("tolm/clientReady");
        client_.wait_for_notification("tolm/formatDetected", std::chrono::seconds(120));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        client_.drop_received();
        return seconds;
    }

    void watch(std::function<bool(const json&)> match) { stamp_.watch(std::move(match)); }
    void watch_publication(const std::string& uri) { stamp_.watch_publication(uri); }
    std::optional<Clock::time_point> seen(std::chrono::milliseconds timeout) { return stamp_.seen(timeout); }
    // Sends the edit and, right behind it, a barrier; arms the stamp for the
    // edited file's publication or, when its list did not change, the
    // barrier's.
    void edit(const std::string& uri, const json& params) {
        const std::string barrier = stamp_.next_barrier();
        stamp_.watch_publication_or(uri, barrier);
        client_.notify("textDocument/didChange", params);
        client_.notify("textDocument/didClose", json{{"textDocument", {{"uri", barrier}}}});
    }

private:
    static std::string binary() {
        if (const char* env = std::getenv("TOLM_SERVER")) return env;
        return TOLM_SERVER_BINARY;
    }
    LspTestClient::Options options(const Workload& w) {
        LspTestClient::Options o;
        o.env = {"TMPDIR=" + (w.root / "tmp").string(), "SPDLOG_LEVEL=warn"};
        o.keep_notifications = false;
        o.observer = stamp_.observer();
        return o;
    }

    tolm_bench::MessageStamp stamp_;
    LspTestClient client_;
};

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t index = std::min(samples.size() - 1, static_cast<std::size_t>(p * samples.size()));
    return samples[index];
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
        Server server(w);
        state.SetIterationTime(server.index(w));
        rss = std::max(rss, static_cast<double>(peak_rss(server.client().pid())));
    }
    state.counters["source_mb"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["peak_rss_mb"] = rss / 1e6;
    state.counters["rss_per_source"] = rss / static_cast<double>(w.bytes);
}
BENCHMARK(BM_ColdIndexing)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A server on the default workload with part0001.twee open and published;
// none (and the benchmark skipped) when the workload could not be written.
std::unique_ptr<Server> edited_server(benchmark::State& state, std::string& uri) {
    const Workload& w = default_workload();
    if (w.failed) {
        state.SkipWithError("gen-story.py failed");
        return nullptr;
    }
    auto server = std::make_unique<Server>(w);
    server->index(w);
    uri = w.file_uri("part0001.twee");
    server->watch_publication(uri);
    server->client().notify(
        "textDocument/didOpen",
        json{{"textDocument",
              {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", w.file_text("part0001.twee")}}}});
    server->seen(std::chrono::seconds(30));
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
        auto at = server->seen(std::chrono::seconds(30));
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
    Server server(w);
    server.index(w);
    const std::string uri = w.file_uri("part0000.twee");
    std::size_t numbers = 0;
    int id = 1;
    for (auto _ : state) {
        const json request_id = "tokens-" + std::to_string(id++);
        server.watch([request_id](const json& m) { return !m.contains("method") && m.value("id", json()) == request_id; });
        const auto start = Clock::now();
        server.client().send(json{{"jsonrpc", "2.0"},
                                  {"id", request_id},
                                  {"method", "textDocument/semanticTokens/full"},
                                  {"params", {{"textDocument", {{"uri", uri}}}}}});
        auto at = server.seen(std::chrono::seconds(60));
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
