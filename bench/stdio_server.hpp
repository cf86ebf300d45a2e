#pragma once
// What the benchmarks that drive the real server over standard input and
// output share: a story folder (written by the performance workload's
// generator or by hand), the server started on it with its messages
// stamped, what the server process has used, and the percentiles of the
// times measured.
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../tests/e2e/lsp_test_client.hpp"
#include "stdio_stamp.hpp"

namespace tolm_bench {

// The generator of the performance workload: TOLM_GEN_STORY, or its usual
// place beside the corpus.
inline std::string generator() {
    if (const char* env = std::getenv("TOLM_GEN_STORY")) return env;
    return std::string(TOLM_CORPUS_DIR) + "/../perf/gen-story.py";
}

// The server binary to measure: the one the environment variable `variable`
// names (another build, to compare), or this build's.
inline std::string server_binary(const char* variable = "TOLM_SERVER") {
    if (const char* env = std::getenv(variable)) return env;
    return TOLM_SERVER_BINARY;
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary folder, removed with this object: the story in story/, the
// server's own temporary files in tmp/.
struct StoryFolder {
    // `prefix` names the folder, e.g. "tolm-inlay-bench".
    explicit StoryFolder(const std::string& prefix) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        root = mkdtemp(tmpl.data());
        std::filesystem::create_directories(root / "story");
        std::filesystem::create_directories(root / "tmp");
    }
    ~StoryFolder() { std::filesystem::remove_all(root); }
    StoryFolder(const StoryFolder&) = delete;
    StoryFolder& operator=(const StoryFolder&) = delete;

    // Runs the generator into story/ with the command-line arguments `args`;
    // false when it failed.
    bool generate(const std::string& args) const {
        const std::string command = "python3 '" + generator() + "' '" + (root / "story").string() + "' " + args;
        return std::system(command.c_str()) == 0;
    }
    std::string story_uri() const { return "file://" + (root / "story").string(); }
    std::string file_uri(const std::string& name) const { return story_uri() + "/" + name; }

    std::filesystem::path root;
};

// Peak resident memory of a process in bytes (VmHWM); 0 when unknown.
inline std::uint64_t peak_rss(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// The processor time a process has used so far, in ms: the user and system
// time of /proc/PID/stat, which count every thread, ended ones included.
// (Adding up the threads listed under /proc/PID/task would miss the time of
// those that ended, and the server ends a thread with every task it runs.)
inline double cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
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

// The sample at the fraction `p` of the sorted samples (0.5 the median); 0
// when there are none.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * samples.size()))];
}

// The server over standard input and output, its temporary files in a
// folder of its own. stamp() sees every message it sends, and so does the
// observer `also` when given (which must outlive this object).
class StdioServer {
public:
    using Clock = std::chrono::steady_clock;
    using json = tolm_test::json;
    using Observer = std::function<void(const json&, Clock::time_point)>;

    explicit StdioServer(const std::filesystem::path& tmp, Observer also = {}, std::string binary = server_binary())
        : client_(options(tmp, stamp_.observer(), std::move(also)), std::move(binary)) {}

    // Initialises on the story folder `root_uri` and lets the indexing run;
    // the time from "tolm/clientReady" until "tolm/formatDetected", which is
    // waited for up to `indexing`.
    double start(const std::string& root_uri, std::chrono::seconds indexing) {
        client_.request("initialize",
                        json{{"processId", nullptr}, {"rootUri", root_uri}, {"capabilities", json::object()}},
                        std::chrono::seconds(60));
        client_.notify("initialized");
        const auto ready = Clock::now();
        client_.request("tolm/clientReady", json::object(), std::chrono::seconds(60));
        client_.wait_for_notification("tolm/formatDetected", indexing);
        const double seconds = std::chrono::duration<double>(Clock::now() - ready).count();
        client_.drop_received();
        return seconds;
    }
    // Opens the document; whether its diagnostics were published within
    // `timeout`.
    bool open(const std::string& uri, const std::string& text, std::chrono::seconds timeout) {
        stamp_.watch_publication(uri);
        client_.notify("textDocument/didOpen",
                       json{{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}});
        const bool published = stamp_.seen(timeout).has_value();
        client_.drop_received();
        return published;
    }
    // Sends the edit and, right behind it, a barrier; arms the stamp for the
    // edited file's publication or, when its list did not change, the
    // barrier's.
    void edit(const std::string& uri, const json& params) {
        const std::string barrier = stamp_.next_barrier();
        stamp_.watch_publication_or(uri, barrier);
        client_.notify("textDocument/didChange", params);
        client_.notify("textDocument/didClose", json{{"textDocument", {{"uri", barrier}}}});
    }

    tolm_test::LspTestClient& client() { return client_; }
    MessageStamp& stamp() { return stamp_; }
    // The server's peak resident memory in MiB; 0 when unknown.
    double peak_mb() const { return static_cast<double>(peak_rss(client_.pid())) / (1024 * 1024); }
    // The processor time the server has used so far, in ms.
    double cpu_ms() const { return tolm_bench::cpu_ms(client_.pid()); }

private:
    static tolm_test::LspTestClient::Options options(const std::filesystem::path& tmp, Observer stamped,
                                                     Observer also) {
        tolm_test::LspTestClient::Options o;
        o.env = {"TMPDIR=" + tmp.string(), "SPDLOG_LEVEL=warn"};
        o.keep_notifications = false;
        if (!also) {
            o.observer = std::move(stamped);
        } else {
            o.observer = [stamped = std::move(stamped), also = std::move(also)](const json& m, Clock::time_point at) {
                stamped(m, at);
                also(m, at);
            };
        }
        return o;
    }

    MessageStamp stamp_;
    tolm_test::LspTestClient client_;
};

}  // namespace tolm_bench
