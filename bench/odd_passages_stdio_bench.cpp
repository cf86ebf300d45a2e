// Passages of an odd shape, grown long, through the real server over
// standard input and output. Each request's cost must grow with the
// passage's length, not with its square:
// - a widget called inside strings ("<<print "<<w>>">>" or
//   "<<set $a to "<<w>>">>" on every line): prepareRename and rename of the
//   widget, and a completion sent right behind the rename; prepareRename of
//   the widget of the generated 1,000-file story;
// - calls followed by prose with no ">>": a keystroke, and on-type
//   formatting of a "<<>" typed at the top;
// - "<<print /*x>>" on every line (a comment being typed): a keystroke,
//   on-type formatting at the top, completion at "<<" at the top and bottom;
// - calls with no ">>" ("<<w a" on every line): opening the file, a
//   keystroke, prepareRename of the widget;
// - a write through an element many levels deep ("<<set $inv[0]…[0] to 1>>"):
//   a keystroke.
//
// TOLM_BENCH_SERVER names another server binary to measure (an older build).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "stdio_server.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tolm_test::json;

namespace {

// The story around the measured passage: the widget "w" (its name on line
// 4, character 10) and the passage "Big", whose body starts on line 7 with
// "<<>", a tag being typed, the rest after it.
const std::string kHead =
    ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
    "\"format-version\":\"2.37.3\",\"start\":\"Big\"}\n\n"
    ":: Widgets [widget]\n<<widget \"w\">>hi<</widget>>\n\n"
    ":: Big\n<<>\n";
constexpr int kWidgetLine = 4;
constexpr int kTypedLine = 7;
constexpr int kFirstLine = 8;

std::string repeat(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

enum Shape : int { PrintStringCall, SetStringCall, CallsThenProse, OpenComment, UnclosedCall, ElementWrite };

// The body of "Big" after its first line, of the shape at the size `n`
// (lines, or levels of the element write).
std::string body(Shape shape, int n) {
    switch (shape) {
        case PrintStringCall: return repeat("<<print \"<<w>>\">>\n", n);
        case SetStringCall: return repeat("<<set $a to \"<<w>>\">>\n", n);
        case CallsThenProse:
            return repeat("<<print 1>>\n", n) +
                   repeat("the lantern whispers by the old door and the silver river runs on\n", n / 4);
        case OpenComment: return repeat("<<print /*x>>\n", n);
        case UnclosedCall: return repeat("<<w a\n", n);
        case ElementWrite: return "<<set $inv" + repeat("[0]", n) + " to 1>>\n";
    }
    return {};
}

// The lines of the body of the shape at the size `n`.
int body_lines(Shape shape, int n) {
    switch (shape) {
        case CallsThenProse: return n + n / 4;
        case ElementWrite: return 1;
        default: return n;
    }
}

json position(const std::string& uri, int line, int character) {
    return json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The story with "Big" of one shape in story.twee, the server started on
// it with the file open.
struct OddStory {
    OddStory(Shape shape, int n) : folder("tolm-odd-bench"), shape(shape), n(n) {
        text = kHead + body(shape, n);
        std::ofstream(folder.root / "story" / "story.twee", std::ios::binary) << text;
        uri = folder.file_uri("story.twee");
        server = std::make_unique<tolm_bench::StdioServer>(folder.root / "tmp", tolm_bench::StdioServer::Observer{},
                                                          tolm_bench::server_binary("TOLM_BENCH_SERVER"));
        server->start(folder.story_uri(), std::chrono::seconds(600));
        const auto start = Clock::now();
        opened = server->open(uri, text, std::chrono::seconds(600));
        open_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The time of one request at the position; negative when unanswered.
    double request(const std::string& method, json params) {
        const auto start = Clock::now();
        auto reply = server->client().request(method, std::move(params), std::chrono::seconds(600));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        server->client().drop_received();
        return reply && reply->contains("result") ? seconds : -1;
    }

    // One keystroke: a space typed at the end of the text's last line,
    // or taken away again, up to the publication of the file's diagnostics
    // (or the answer to the barrier behind it); negative when unhandled.
    double keystroke() {
        const int line = kFirstLine + body_lines(shape, n) - 1;
        const int end = static_cast<int>(text.size() - text.rfind('\n', text.size() - 2) - 2);
        const bool add = version % 2 == 0;
        json range{{"start", {{"line", line}, {"character", end}}},
                   {"end", {{"line", line}, {"character", add ? end : end + 1}}}};
        json change{{"textDocument", {{"uri", uri}, {"version", version++}}},
                    {"contentChanges", json::array({{{"range", range}, {"text", add ? " " : ""}}})}};
        const auto start = Clock::now();
        server->edit(uri, change);
        auto at = server->stamp().seen(std::chrono::seconds(600));
        server->client().drop_received();
        return at ? std::chrono::duration<double>(*at - start).count() : -1;
    }

    tolm_bench::StoryFolder folder;
    Shape shape;
    int n;
    std::string text;
    std::string uri;
    std::unique_ptr<tolm_bench::StdioServer> server;
    bool opened = false;
    double open_seconds = 0;
    int version = 2;
};

// Runs `measure` once an iteration on the story of the benchmark's shape
// and size (arguments 0 and 1), timing what it returns.
template <typename Measure>
void run(benchmark::State& state, Measure measure) {
    OddStory story(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
    if (!story.opened) {
        state.SkipWithError("the file was not opened");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const double seconds = measure(story);
        if (seconds < 0) {
            state.SkipWithError("no answer");
            break;
        }
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["median_ms"] = tolm_bench::percentile(samples, 0.5) * 1000;
    state.counters["file_kb"] = static_cast<double>(story.text.size()) / 1e3;
}

void BM_PrepareRenameWidget(benchmark::State& state) {
    run(state, [](OddStory& s) { return s.request("textDocument/prepareRename", position(s.uri, kWidgetLine, 10)); });
}
BENCHMARK(BM_PrepareRenameWidget)
    ->ArgNames({"shape", "lines"})
    ->Args({PrintStringCall, 100})
    ->Args({PrintStringCall, 400})
    ->Args({PrintStringCall, 1000})
    ->Args({SetStringCall, 400})
    ->Args({UnclosedCall, 4000})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RenameWidget(benchmark::State& state) {
    run(state, [](OddStory& s) {
        json params = position(s.uri, kWidgetLine, 10);
        params["newName"] = "v";
        return s.request("textDocument/rename", params);
    });
}
BENCHMARK(BM_RenameWidget)
    ->ArgNames({"shape", "lines"})
    ->Args({PrintStringCall, 100})
    ->Args({PrintStringCall, 400})
    ->Args({PrintStringCall, 1000})
    ->Args({SetStringCall, 400})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A rename sent, then a completion right behind it: the time until the
// completion is answered.
void BM_CompletionBehindRename(benchmark::State& state) {
    run(state, [](OddStory& s) {
        json params = position(s.uri, kWidgetLine, 10);
        params["newName"] = "v";
        auto& client = s.server->client();
        client.send(json{{"jsonrpc", "2.0"}, {"id", "rename"}, {"method", "textDocument/rename"}, {"params", params}});
        const auto start = Clock::now();
        const auto completion =
            client.request("textDocument/completion", position(s.uri, kFirstLine, 2), std::chrono::seconds(600));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto rename = client.wait_for_response("rename", std::chrono::seconds(600));
        client.drop_received();
        return completion && rename ? seconds : -1;
    });
}
BENCHMARK(BM_CompletionBehindRename)
    ->ArgNames({"shape", "lines"})
    ->Args({SetStringCall, 400})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Keystroke(benchmark::State& state) {
    run(state, [](OddStory& s) { return s.keystroke(); });
}
BENCHMARK(BM_Keystroke)
    ->ArgNames({"shape", "size"})
    ->Args({CallsThenProse, 4000})
    ->Args({CallsThenProse, 16000})
    ->Args({OpenComment, 16000})
    ->Args({UnclosedCall, 4000})
    ->Args({ElementWrite, 240})
    ->Args({ElementWrite, 4000})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// On-type formatting of the ">" of the "<<>" at the top of the passage.
void BM_OnTypeAtTop(benchmark::State& state) {
    run(state, [](OddStory& s) {
        json params = position(s.uri, kTypedLine, 3);
        params["ch"] = ">";
        params["options"] = {{"tabSize", 4}, {"insertSpaces", true}};
        return s.request("textDocument/onTypeFormatting", params);
    });
}
BENCHMARK(BM_OnTypeAtTop)
    ->ArgNames({"shape", "lines"})
    ->Args({CallsThenProse, 4000})
    ->Args({CallsThenProse, 16000})
    ->Args({OpenComment, 4000})
    ->Args({OpenComment, 16000})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Completion just after the "<<" of the first line (top) or the last (bottom).
void BM_CompletionAtTag(benchmark::State& state) {
    const bool bottom = state.range(2) != 0;
    run(state, [bottom](OddStory& s) {
        const int line = bottom ? kFirstLine + s.n - 1 : kFirstLine;
        return s.request("textDocument/completion", position(s.uri, line, 2));
    });
}
BENCHMARK(BM_CompletionAtTag)
    ->ArgNames({"shape", "lines", "bottom"})
    ->Args({OpenComment, 16000, 0})
    ->Args({OpenComment, 16000, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Opening the file, up to the publication of its diagnostics.
void BM_Open(benchmark::State& state) {
    for (auto _ : state) {
        OddStory story(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
        if (!story.opened) {
            state.SkipWithError("the file was not opened");
            break;
        }
        state.SetIterationTime(story.open_seconds);
    }
}
BENCHMARK(BM_Open)
    ->ArgNames({"shape", "lines"})
    ->Args({UnclosedCall, 4000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// prepareRename of the widget "shout" (line 9 of part0000.twee) in the
// generated 1,000-file story.
void BM_PrepareRenameWidgetGenerated(benchmark::State& state) {
    tolm_bench::StoryFolder folder("tolm-odd-bench-generated");
    if (!folder.generate("--files 1000")) {
        state.SkipWithError("gen-story.py failed");
        return;
    }
    tolm_bench::StdioServer server(folder.root / "tmp", {}, tolm_bench::server_binary("TOLM_BENCH_SERVER"));
    server.start(folder.story_uri(), std::chrono::seconds(600));
    const std::string uri = folder.file_uri("part0000.twee");
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto reply = server.client().request("textDocument/prepareRename", position(uri, 9, 10),
                                             std::chrono::seconds(600));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        server.client().drop_received();
        if (!reply || !reply->contains("result") || (*reply)["result"].is_null()) {
            state.SkipWithError("no answer");
            break;
        }
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["median_ms"] = tolm_bench::percentile(samples, 0.5) * 1000;
}
BENCHMARK(BM_PrepareRenameWidgetGenerated)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
