// Inlay hints for the lines an editor shows, and the keystroke typed right
// after asking for them, through the real server. Two stories: the generated
// workload (../shared/perf/gen-story.py, 1,000 files, 4.8 MB) with
// part0001.twee open, and one file of 3,000 passages whose StoryInit sets
// 600 variables, the passages linked in a chain with branches and loops back,
// each setting and reading some of those variables and every tenth one a
// flag of its own. Each iteration types or deletes a letter (not timed, its
// publication awaited), then sends the inlay-hint request for 60 lines in
// the middle of the file and, right behind it, one more keystroke: the
// times to the request's answer and to that keystroke's publication. A
// keystroke that leaves the file's list as it was publishes nothing, so a
// barrier goes right behind each one and its answer stands in for the
// publication. The keystrokes go into prose, or into the name of a variable
// a passage sets (so every one of them changes what passages set). The
// counter server_cpu_ms is the processor time the server spent per
// iteration (its messages, all its threads), which a busy machine does not
// inflate.
//
// BM_InlayHintPeakMemory asks once for the hints of a whole file of 5,000
// passages whose StoryInit sets 1,000 variables: the answer's time and the
// server's peak memory.
//
// TOLM_GEN_STORY names the generator when it is not at its usual place;
// TOLM_SERVER names another server binary to measure (an older build).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stdio_server.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolm_bench::percentile;
using tolm_test::json;

namespace {

int line_of(const std::string& text, std::size_t offset) {
    return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// One SugarCube file: StoryInit sets $v0 ... $v<variables - 1>; passage Pi
// sets one of them from another, links on to P(i+1) and every third one
// elsewhere too (forwards or back), and every tenth sets a flag StoryInit
// does not.
std::string probe_story(int passages, int variables) {
    std::string out =
        ":: StoryData\n{\"ifid\":\"0C4F6F1E-3A52-4B8E-9C1D-2F7A5B6C8D90\",\"format\":\"SugarCube\","
        "\"format-version\":\"2.37.3\",\"start\":\"P0\"}\n\n:: StoryInit\n";
    for (int v = 0; v < variables; ++v) out += "<<set $v" + std::to_string(v) + " to 0>>\n";
    out += "\n";
    for (int i = 0; i < passages; ++i) {
        const auto n = [](long k) { return std::to_string(k); };
        out += ":: P" + n(i) + "\n";
        out += "The corridor bends again, and the lantern shows passage " + n(i) + ".\n";
        out += "<<set $v" + n(i * 7L % variables) + " to $v" + n(i * 13L % variables) + " + 1>>\n";
        if (i % 10 == 0) out += "<<set $flag" + n(i / 10 % 50) + " to true>>\n";
        if (i + 1 < passages) out += "[[P" + n(i + 1) + "]]\n";
        if (i % 3 == 0) out += "[[P" + n((i * 37L + 11) % passages) + "]]\n";
        out += "\n";
    }
    return out;
}

// A story folder, the open file and where in it the keystrokes and the
// requested lines are.
struct Workload : tolm_bench::StoryFolder {
    enum Kind { kGenerated, kProbe, kProbeLarge };
    explicit Workload(Kind kind) : StoryFolder("tolm-inlay-bench") {
        if (kind == kGenerated) {
            failed = !generate("");
            name = "part0001.twee";
            text = tolm_bench::slurp(root / "story" / name);
        } else {
            name = "story.twee";
            text = kind == kProbe ? probe_story(3000, 600) : probe_story(5000, 1000);
            std::ofstream(root / "story" / name, std::ios::binary) << text;
        }
        for (const auto& entry : fs::directory_iterator(root / "story")) bytes += fs::file_size(entry.path());
        // The passage nearest the middle of the file: its prose line, and the
        // first variable its <<set>> names (the keystroke goes after it).
        const std::size_t header = text.find("\n:: ", text.size() / 2 - std::min(text.size() / 2, std::size_t(2000)));
        const std::size_t set = text.find("<<set $", header);
        if (header == std::string::npos || set == std::string::npos) {
            failed = true;
            return;
        }
        prose = {line_of(text, header + 1) + 1, 4};
        const std::size_t name_end = text.find(' ', set + 6);
        variable = {line_of(text, set), static_cast<int>(name_end - text.rfind('\n', set) - 1)};
        first_line = std::max(0, prose.line - 30);
    }
    std::string uri() const { return file_uri(name); }

    struct At {
        int line = 0;
        int character = 0;
    };
    std::string name;
    std::string text;
    std::uintmax_t bytes = 0;
    At prose;
    At variable;
    int first_line = 0;
    bool failed = false;
};

const Workload& workload(Workload::Kind kind) {
    static Workload* made[3] = {};
    if (!made[kind]) made[kind] = new Workload(kind);
    return *made[kind];
}

// The server on the workload with its file open and published: its stamp
// for the publications of the file's diagnostics, `reply` for the answer to
// a request.
struct Server {
    explicit Server(const Workload& w) : stdio(w.root / "tmp", reply.observer()) {
        stdio.start(w.story_uri(), std::chrono::seconds(300));
        opened = stdio.open(w.uri(), w.text, std::chrono::seconds(300));
    }
    tolm_bench::MessageStamp reply;
    tolm_bench::StdioServer stdio;
    bool opened = false;
};

// Types a letter at `at` on even versions and deletes it on odd ones.
json change_params(const std::string& uri, Workload::At at, int version) {
    const bool insert = version % 2 == 0;
    json change{{"range",
                 {{"start", {{"line", at.line}, {"character", at.character}}},
                  {"end", {{"line", at.line}, {"character", at.character + (insert ? 0 : 1)}}}}},
                {"text", insert ? "x" : ""}};
    return json{{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", json::array({change})}};
}

json hint_request(const std::string& id, const std::string& uri, int first_line, int last_line) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "textDocument/inlayHint"},
                {"params",
                 {{"textDocument", {{"uri", uri}}},
                  {"range", {{"start", {{"line", first_line}, {"character", 0}}},
                             {"end", {{"line", last_line}, {"character", 0}}}}}}}};
}

const char* const kKinds[] = {"generated_4.8mb", "probe_3000x600", "probe_5000x1000"};
const char* const kPlaces[] = {"/prose", "/variable"};

void BM_InlayHintsThenKeystroke(benchmark::State& state) {
    const auto kind = static_cast<Workload::Kind>(state.range(0));
    const bool in_variable = state.range(1) != 0;
    state.SetLabel(std::string(kKinds[kind]) + kPlaces[in_variable ? 1 : 0]);
    const Workload& w = workload(kind);
    if (w.failed) {
        state.SkipWithError("the workload could not be written");
        return;
    }
    Server server(w);
    if (!server.opened) {
        state.SkipWithError("no publication on opening");
        return;
    }
    const Workload::At at = in_variable ? w.variable : w.prose;
    const auto timeout = std::chrono::seconds(300);
    std::vector<double> requests, keystrokes;
    std::size_t hints = 0;
    int version = 2;
    int id = 1;
    const double cpu_before = server.stdio.cpu_ms();
    for (auto _ : state) {
        server.stdio.edit(w.uri(), change_params(w.uri(), at, version++));
        if (!server.stdio.stamp().seen(timeout)) {
            state.SkipWithError("no publication after a keystroke");
            break;
        }
        const std::string request_id = "hints-" + std::to_string(id++);
        server.reply.watch([request_id](const json& m) { return !m.contains("method") && m.value("id", json()) == request_id; });
        const auto asked = Clock::now();
        server.stdio.client().send(hint_request(request_id, w.uri(), w.first_line, w.first_line + 60));
        const auto typed = Clock::now();
        server.stdio.edit(w.uri(), change_params(w.uri(), at, version++));
        const auto answered = server.reply.seen(timeout);
        const auto published = server.stdio.stamp().seen(timeout);
        const auto reply = server.stdio.client().wait_for_response(request_id, timeout);
        if (!answered || !published || !reply) {
            state.SkipWithError("no answer");
            break;
        }
        hints = (*reply)["result"].is_array() ? (*reply)["result"].size() : 0;
        const double request = std::chrono::duration<double>(*answered - asked).count();
        requests.push_back(request);
        keystrokes.push_back(std::chrono::duration<double>(*published - typed).count());
        state.SetIterationTime(request);
        server.stdio.client().drop_received();
    }
    state.counters["story_mb"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["hints"] = static_cast<double>(hints);
    state.counters["request_ms"] = percentile(requests, 0.5) * 1000;
    state.counters["request_p90_ms"] = percentile(requests, 0.9) * 1000;
    state.counters["keystroke_ms"] = percentile(keystrokes, 0.5) * 1000;
    state.counters["keystroke_p90_ms"] = percentile(keystrokes, 0.9) * 1000;
    state.counters["peak_mb"] = server.stdio.peak_mb();
    if (!requests.empty()) state.counters["server_cpu_ms"] = (server.stdio.cpu_ms() - cpu_before) / requests.size();
}
BENCHMARK(BM_InlayHintsThenKeystroke)
    ->Args({Workload::kGenerated, 0})
    ->Args({Workload::kGenerated, 1})
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlayHintsThenKeystroke)
    ->Args({Workload::kProbe, 0})
    ->Args({Workload::kProbe, 1})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_InlayHintPeakMemory(benchmark::State& state) {
    const Workload& w = workload(Workload::kProbeLarge);
    state.SetLabel(kKinds[Workload::kProbeLarge]);
    if (w.failed) {
        state.SkipWithError("the workload could not be written");
        return;
    }
    std::size_t hints = 0;
    double peak = 0;
    const double lines = static_cast<double>(std::count(w.text.begin(), w.text.end(), '\n')) + 1;
    for (auto _ : state) {
        Server server(w);
        if (!server.opened) {
            state.SkipWithError("no publication on opening");
            break;
        }
        const double before = server.stdio.peak_mb();
        const auto asked = Clock::now();
        auto reply = server.stdio.client().wait_for_response(
            [&] {
                server.stdio.client().send(hint_request("all", w.uri(), 0, static_cast<int>(lines)));
                return json("all");
            }(),
            std::chrono::seconds(600));
        if (!reply) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - asked).count());
        hints = (*reply)["result"].is_array() ? (*reply)["result"].size() : 0;
        peak = server.stdio.peak_mb();
        state.counters["peak_mb_before_request"] = before;
    }
    state.counters["hints"] = static_cast<double>(hints);
    state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_InlayHintPeakMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
