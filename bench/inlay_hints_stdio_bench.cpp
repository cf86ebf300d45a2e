// Inlay hints for the lines an editor shows, and the keystroke typed right
// after asking for them, through the real server. Two stories: the generated
// workload (../shared/perf/gen-story.py, 1,000 files, 4.8 MB) with
// part0001.twee open, and one file of 3,000 passages whose StoryInit sets
// 600 variables, the passages linked in a chain with branches and loops back,
// each setting and reading some of those variables and every tenth one a
// flag of its own. Each iteration types or deletes a letter (not timed, its
// publication awaited), then sends the inlay-hint request for 60 lines in
// the middle of the file and, right behind it, one more keystroke: the
// times to the request's answer and to that keystroke's publication. The
// keystrokes go into prose, or into the name of a variable a passage sets
// (so every one of them changes what passages set). The counter
// server_cpu_ms is the processor time the server spent per iteration (its
// three messages, all its threads), which a busy machine does not inflate.
//
// BM_InlayHintPeakMemory asks once for the hints of a whole file of 5,000
// passages whose StoryInit sets 1,000 variables: the answer's time and the
// server's peak memory.
//
// TOLM_GEN_STORY names the generator when it is not at its usual place;
// TOLM_SERVER names another server binary to measure (an older build).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
struct Workload {
    enum Kind { kGenerated, kProbe, kProbeLarge };
    explicit Workload(Kind kind) {
        char tmpl[] = "/tmp/tolm-inlay-bench-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "story");
        fs::create_directories(root / "tmp");
        if (kind == kGenerated) {
            const std::string command = "python3 '" + generator() + "' '" + (root / "story").string() + "'";
            failed = std::system(command.c_str()) != 0;
            name = "part0001.twee";
            text = slurp(root / "story" / name);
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
    ~Workload() { fs::remove_all(root); }
    std::string story_uri() const { return "file://" + (root / "story").string(); }
    std::string uri() const { return story_uri() + "/" + name; }

    struct At {
        int line = 0;
        int character = 0;
    };
    fs::path root;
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

// The server on the workload with its file open and published; stamps the
// answer to a request and the publication of the file's diagnostics.
class Server {
public:
    explicit Server(const Workload& w) : client_(options(w), binary()) {
        client_.request("initialize",
                        json{{"processId", nullptr}, {"rootUri", w.story_uri()}, {"capabilities", json::object()}},
                        std::chrono::seconds(60));
        client_.notify("initialized");
        client_.request("tolm/clientReady", json::object(), std::chrono::seconds(60));
        client_.wait_for_notification("tolm/formatDetected", std::chrono::seconds(300));
        publication_.watch_publication(w.uri());
        client_.notify("textDocument/didOpen",
                       json{{"textDocument", {{"uri", w.uri()}, {"languageId", "twee"}, {"version", 1}, {"text", w.text}}}});
        opened_ = publication_.seen(std::chrono::seconds(300)).has_value();
        client_.drop_received();
    }
    bool opened() const { return opened_; }
    double peak_mb() const { return static_cast<double>(tolm_bench::peak_rss(client_.pid())) / (1024 * 1024); }
    // The processor time the server has used so far (every thread, ended
    // ones included), in ms.
    double cpu_ms() const {
        std::ifstream in("/proc/" + std::to_string(client_.pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command name, which ends at the last ')': utime and
        // stime are the 12th and 13th of them.
        std::istringstream fields(text.substr(std::min(text.size(), text.rfind(')') + 2)));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i >= 12) ticks += std::stod(field);
        }
        return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    LspTestClient& client() { return client_; }
    tolm_bench::MessageStamp& publication() { return publication_; }
    tolm_bench::MessageStamp& reply() { return reply_; }

private:
    static std::string binary() {
        if (const char* env = std::getenv("TOLM_SERVER")) return env;
        return TOLM_SERVER_BINARY;
    }
    LspTestClient::Options options(const Workload& w) {
        LspTestClient::Options o;
        o.env = {"TMPDIR=" + (w.root / "tmp").string(), "SPDLOG_LEVEL=warn"};
        o.keep_notifications = false;
        o.observer = [publication = publication_.observer(), reply = reply_.observer()](const json& m,
                                                                                       Clock::time_point at) {
            publication(m, at);
            reply(m, at);
        };
        return o;
    }

    tolm_bench::MessageStamp publication_;
    tolm_bench::MessageStamp reply_;
    LspTestClient client_;
    bool opened_ = false;
};

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * samples.size()))];
}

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
    if (!server.opened()) {
        state.SkipWithError("no publication on opening");
        return;
    }
    const Workload::At at = in_variable ? w.variable : w.prose;
    const auto timeout = std::chrono::seconds(300);
    std::vector<double> requests, keystrokes;
    std::size_t hints = 0;
    int version = 2;
    int id = 1;
    const double cpu_before = server.cpu_ms();
    for (auto _ : state) {
        server.publication().watch_publication(w.uri());
        server.client().notify("textDocument/didChange", change_params(w.uri(), at, version++));
        if (!server.publication().seen(timeout)) {
            state.SkipWithError("no publication after a keystroke");
            break;
        }
        const std::string request_id = "hints-" + std::to_string(id++);
        server.reply().watch([request_id](const json& m) { return !m.contains("method") && m.value("id", json()) == request_id; });
        server.publication().watch_publication(w.uri());
        const auto asked = Clock::now();
        server.client().send(hint_request(request_id, w.uri(), w.first_line, w.first_line + 60));
        const auto typed = Clock::now();
        server.client().notify("textDocument/didChange", change_params(w.uri(), at, version++));
        const auto answered = server.reply().seen(timeout);
        const auto published = server.publication().seen(timeout);
        const auto reply = server.client().wait_for_response(request_id, timeout);
        if (!answered || !published || !reply) {
            state.SkipWithError("no answer");
            break;
        }
        hints = (*reply)["result"].is_array() ? (*reply)["result"].size() : 0;
        const double request = std::chrono::duration<double>(*answered - asked).count();
        requests.push_back(request);
        keystrokes.push_back(std::chrono::duration<double>(*published - typed).count());
        state.SetIterationTime(request);
        server.client().drop_received();
    }
    state.counters["story_mb"] = static_cast<double>(w.bytes) / 1e6;
    state.counters["hints"] = static_cast<double>(hints);
    state.counters["request_ms"] = percentile(requests, 0.5) * 1000;
    state.counters["request_p90_ms"] = percentile(requests, 0.9) * 1000;
    state.counters["keystroke_ms"] = percentile(keystrokes, 0.5) * 1000;
    state.counters["keystroke_p90_ms"] = percentile(keystrokes, 0.9) * 1000;
    state.counters["peak_mb"] = server.peak_mb();
    if (!requests.empty()) state.counters["server_cpu_ms"] = (server.cpu_ms() - cpu_before) / requests.size();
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
        if (!server.opened()) {
            state.SkipWithError("no publication on opening");
            break;
        }
        const double before = server.peak_mb();
        const auto asked = Clock::now();
        auto reply = server.client().wait_for_response(
            [&] {
                server.client().send(hint_request("all", w.uri(), 0, static_cast<int>(lines)));
                return json("all");
            }(),
            std::chrono::seconds(600));
        if (!reply) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - asked).count());
        hints = (*reply)["result"].is_array() ? (*reply)["result"].size() : 0;
        peak = server.peak_mb();
        state.counters["peak_mb_before_request"] = before;
    }
    state.counters["hints"] = static_cast<double>(hints);
    state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_InlayHintPeakMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
