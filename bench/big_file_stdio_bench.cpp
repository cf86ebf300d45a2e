// A keystroke in one large file through the real server, against the same
// keystroke in a small one: a story of one generated file of about 5 KB, one
// of about 6 MB and one of about 15 MB (../shared/perf/gen-story.py), and one
// whose passage is a single line of 10 MB. Each iteration types or deletes a letter in the
// middle of the file and times it up to the publication of the file's
// diagnostics (or, when its list did not change and none goes out, up to
// the answer to a barrier sent right behind it); the hover variant sends a hover right behind the keystroke
// and times its answer. In the 6 MB file the keystroke also goes into the
// passages whose edits reach beyond themselves: StoryInit (a digit of a
// starting value), the widget passage (text in the widget's body) and the
// start passage (its prose).
//
// TOLM_GEN_STORY names the generator when it is not at its usual place;
// TOLM_SERVER names another server binary to measure (an older build).
// The counter peak_mb is the server's peak resident memory, server_cpu_ms
// the processor time the server spent per keystroke (all its threads),
// published_kb the diagnostics written per keystroke.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "stdio_server.hpp"

using Clock = std::chrono::steady_clock;
using tolm_bench::percentile;
using tolm_test::json;

namespace {

const char* const kNames[] = {"file_5kb", "file_6mb", "file_15mb", "line_10mb"};
const char* const kPassages[] = {"10", "12500", "31250"};
constexpr int kLine = 3;

// Where in a generated file the keystrokes go.
enum Place { kOrdinary, kStoryInit, kWidget, kStart };
const char* const kPlaces[] = {"", "/StoryInit", "/widget", "/start"};

// A story folder holding one file, and the place in it where the keystrokes go.
struct Workload : tolm_bench::StoryFolder {
    explicit Workload(int which) : StoryFolder("tolm-bigfile-bench") {
        if (which < kLine) {
            failed = !generate(std::string("--files 1 --passages ") + kPassages[which]);
            name = "part0000.twee";
            text = tolm_bench::slurp(root / "story" / name);
            // The prose line of the passage nearest the middle of the file.
            const std::size_t header = text.find("\n:: Room ", text.size() / 2);
            if (header == std::string::npos) {
                failed = true;
                return;
            }
            places[kOrdinary] = {line_after(header + 1), 10};
            // "<<set $gold to 0>>": the digit becomes 10 and 0 again.
            places[kStoryInit] = {line_after(text.find("\n:: StoryInit\n") + 1), 15};
            // Before the widget's closing tag, inside its body.
            const std::size_t widget = text.find("\n:: Widgets [widget]\n");
            const std::size_t close = text.find("<</widget>>", widget);
            places[kWidget] = {line_after(widget + 1), static_cast<int>(close - text.find('\n', widget + 1) - 1)};
            places[kStart] = {line_after(text.find("\n:: Room 0 [room]\n") + 1), 10};
            if (widget == std::string::npos || close == std::string::npos) failed = true;
        } else {
            const std::string piece =
                "the old lantern whispers by the silver door and the river hollow at night [[Room 0]] $gold ";
            std::string body;
            body.reserve(10'000'000 + piece.size());
            while (body.size() < 10'000'000) body += piece;
            text = ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
                   "\"format-version\":\"2.37.3\",\"start\":\"Room 0\"}\n\n:: Room 0\n" +
                   body + "\n";
            name = "line.twee";
            std::ofstream(root / "story" / name, std::ios::binary) << text;
            places[kOrdinary] = {4, static_cast<int>(body.size() / 2)};
        }
    }
    // The line after the header line that starts at `header`.
    int line_after(std::size_t header) const {
        if (header == 0 || header > text.size()) return 0;
        return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(header), '\n')) + 1;
    }
    std::string uri() const { return file_uri(name); }

    std::string name;
    std::string text;
    struct At {
        int line = 0;
        int character = 0;
    };
    At places[4];
    bool failed = false;
};

const Workload& workload(int which) {
    static Workload* made[4] = {};
    if (!made[which]) made[which] = new Workload(which);
    return *made[which];
}

// Types a character at the place on even versions and deletes it on odd
// ones: a digit in StoryInit, a letter elsewhere.
json change_params(const Workload& w, Place place, int version) {
    const bool insert = version % 2 == 0;
    const auto& at = w.places[place];
    json change{{"range",
                 {{"start", {{"line", at.line}, {"character", at.character}}},
                  {"end", {{"line", at.line}, {"character", at.character + (insert ? 0 : 1)}}}}},
                {"text", insert ? (place == kStoryInit ? "1" : "x") : ""}};
    return json{{"textDocument", {{"uri", w.uri()}, {"version", version}}}, {"contentChanges", json::array({change})}};
}

// One keystroke per iteration, timed up to the file's publication or, with
// `hover`, up to the answer of a hover sent right behind it.
void keystrokes(benchmark::State& state, bool hover) {
    const int which = static_cast<int>(state.range(0));
    const auto place = static_cast<Place>(state.range(1));
    state.SetLabel(std::string(kNames[which]) + kPlaces[place]);
    const Workload& w = workload(which);
    if (w.failed) {
        state.SkipWithError("the workload could not be written");
        return;
    }
    tolm_bench::StdioServer server(w.root / "tmp");
    server.start(w.story_uri(), std::chrono::seconds(300));
    if (!server.open(w.uri(), w.text, std::chrono::seconds(300))) {
        state.SkipWithError("no publication on opening");
        return;
    }
    std::vector<double> samples;
    int version = 2;
    const double cpu_before = server.cpu_ms();
    const std::uint64_t published_before = server.stamp().published_bytes();
    for (auto _ : state) {
        const auto start = Clock::now();
        server.edit(w.uri(), change_params(w, place, version++));
        std::optional<Clock::time_point> at;
        if (hover) {
            auto reply = server.client().request(
                "textDocument/hover",
                json{{"textDocument", {{"uri", w.uri()}}}, {"position", {{"line", w.places[place].line}, {"character", 2}}}},
                std::chrono::seconds(300));
            if (reply) at = Clock::now();
            server.stamp().seen(std::chrono::seconds(300));
        } else {
            at = server.stamp().seen(std::chrono::seconds(300));
        }
        if (!at) {
            state.SkipWithError("no answer");
            break;
        }
        const double seconds = std::chrono::duration<double>(*at - start).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
        server.client().drop_received();
    }
    state.counters["file_mb"] = static_cast<double>(w.text.size()) / 1e6;
    state.counters["median_ms"] = percentile(samples, 0.5) * 1000;
    state.counters["p90_ms"] = percentile(samples, 0.9) * 1000;
    state.counters["peak_mb"] = server.peak_mb();
    if (!samples.empty()) {
        state.counters["server_cpu_ms"] = (server.cpu_ms() - cpu_before) / samples.size();
        // Settled, so that every list the keystrokes sent is counted.
        const std::string barrier = "untitled:barrier-end";
        server.stamp().watch([&](const json& m) {
            return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == barrier;
        });
        server.client().notify("textDocument/didClose", json{{"textDocument", {{"uri", barrier}}}});
        server.stamp().seen(std::chrono::seconds(300));
        state.counters["published_kb"] =
            static_cast<double>(server.stamp().published_bytes() - published_before) / 1000 / samples.size();
    }
}

void BM_KeystrokeToPublication(benchmark::State& state) { keystrokes(state, false); }
BENCHMARK(BM_KeystrokeToPublication)
    ->Args({0, kOrdinary})
    ->Args({1, kOrdinary})
    ->Args({1, kStoryInit})
    ->Args({1, kWidget})
    ->Args({1, kStart})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeToPublication)
    ->Args({2, kOrdinary})
    ->Args({3, kOrdinary})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_HoverBehindKeystroke(benchmark::State& state) { keystrokes(state, true); }
BENCHMARK(BM_HoverBehindKeystroke)
    ->Args({0, kOrdinary})
    ->Args({1, kOrdinary})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverBehindKeystroke)
    ->Args({2, kOrdinary})
    ->Args({3, kOrdinary})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
