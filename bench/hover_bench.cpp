// Hover costs on the largest SugarCube story of the corpus and on the
// generated 5 MB workload: a passage header, a link, a macro call and a
// variable, each once the model's indexes exist and once right after a model
// change (the first hover then builds them).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/hover.hpp"
#include "bench_support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tolm_server;

namespace {

// A hover request at a position whose answer starts as the kind expects.
struct Target {
    // Complete request parameters, document URI and position, so the timed loop can replay the
    // request without searching again.
    json params;
    bool found = false;
};

// One story folder, indexed once and then only queried. A non-empty `error` means the folder was
// missing or indexing failed; `run` checks it before calling `find`.
struct Workload {
    std::shared_ptr<state::StateLock> inner = std::make_shared<state::StateLock>();
    std::string error;
    std::size_t bytes = 0;
    // The documents, largest first: the longest position conversions.
    std::vector<std::string> uris;

    explicit Workload(const fs::path& root) {
        if (!fs::is_directory(root)) {
            error = "missing " + root.string();
            return;
        }
        error = tolm_bench::index_folder(inner, root.string());
        // Held to the end of the constructor, since the loop below reads both the open texts and
        // the workspace.
        auto guard = inner->read();
        std::vector<std::pair<std::size_t, std::string>> sized;
        for (const auto& [uri, text] : guard->open_documents) {
            bytes += text.size();
            // `bytes` counts every open text, but only those the workspace knows as documents
            // become candidates for `find`.
            if (guard->workspace.get_document(uri)) sized.emplace_back(text.size(), uri);
        }
        // Sorting through reverse iterators leaves the vector in descending order: by size first,
        // then by URI where sizes are equal.
        std::sort(sized.rbegin(), sized.rend());
        for (auto& [size, uri] : sized) uris.push_back(uri);
    }

    // The first occurrence of `needle` (plus `delta` bytes), in the largest
    // document that has one, whose hover begins with `prefix`; with
    // `line_start`, only occurrences that begin a line.
    Target find(const std::string& needle, std::size_t delta, const std::string& prefix, bool line_start = false) {
        for (const auto& uri : uris) {
            std::string text;
            {
                // The text is copied so that the guard ends with this block; the scan below hands
                // the same StateLock to the hover handler.
                auto guard = inner->read();
                text = guard->open_documents.at(uri);
            }
            // Resuming one byte after the last match also finds overlapping ones. Each candidate
            // costs a real hover, until the first that fits.
            for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
                if (line_start && at > 0 && text[at - 1] != '\n') continue;
                // `delta` moves from the start of the needle to the spot to hover: for ":: Room",
                // 3 skips the colons and the space and lands on "R".
                const auto p = handlers::helpers::position::byte_offset_to_position(text, at + delta);
                json params{{"textDocument", {{"uri", uri}}},
                            {"position", {{"line", p.line}, {"character", p.character}}}};
                const json answer =
                    handlers::hover::hover(*inner, params, handlers::helpers::markup::Markup::Markdown);
                // The null test comes first, because a null answer has no contents to read.
                // `rfind(prefix, 0) == 0` is a starts-with test: it can match at offset 0 only.
                if (!answer.is_null() && answer["contents"]["value"].get<std::string>().rfind(prefix, 0) == 0) {
                    return Target{params, true};
                }
            }
        }
        return {};
    }
};

// The local static is built on the first call and shared by all corpus cases, so indexing is paid
// once and outside their timed loops.
Workload& corpus_story() {
    static Workload w(fs::path(TOLM_CORPUS_DIR) / "sugarcube" / "AnotherRPGEnthusiast__Another-RPG-Engine");
    return w;
}

Workload& generated_story() {
    static std::unique_ptr<Workload> w = [] {
        // `mkdtemp` overwrites the X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/tolm-hover-bench-XXXXXX";
        const fs::path dir = mkdtemp(tmpl);
        const fs::path script = fs::path(TOLM_CORPUS_DIR) / ".." / "perf" / "gen-story.py";
        const std::string command = "python3 '" + script.string() + "' '" + dir.string() + "' >/dev/null";
        // If the generator fails, the workload gets a subfolder that was never created. Its
        // constructor then sets `error`, and the cases are skipped with that message instead of
        // measuring an incomplete story.
        auto workload = std::system(command.c_str()) == 0 ? std::make_unique<Workload>(dir)
                                                          : std::make_unique<Workload>(dir / "missing");
        // Indexed: every text is held in memory now.
        fs::remove_all(dir);
        return workload;
    }();
    return *w;
}

enum class Kind { Header, Link, Macro, Variable };

Target target_of(Workload& w, Kind kind) {
    switch (kind) {
        // Only "::" at the start of a line can open a passage header, hence `line_start`; the
        // other kinds may match anywhere in a line.
        case Kind::Header: return w.find("::", 3, "**", true);
        case Kind::Link: return w.find("[[", 2, "**");
        case Kind::Macro: return w.find("<<if ", 2, "**`<<if>>`**");
        case Kind::Variable: return w.find("$", 1, "**$");
    }
    return {};
}

// Finding the target already calls the hover handler on this workload, so without `after_change`
// the timed loop starts with the indexes built.
void run(benchmark::State& state, Workload& w, Kind kind, bool after_change) {
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const Target target = target_of(w, kind);
    if (!target.found) {
        state.SkipWithError("no position with that kind of hover");
        return;
    }
    for (auto _ : state) {
        if (after_change) {
            // Taking the write lock is kept out of the measurement. The guard is a temporary that
            // dies at the end of its statement, so the lock is free again before the hover.
            state.PauseTiming();
            w.inner->write();  // a new model generation: the indexes are stale
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(
            handlers::hover::hover(*w.inner, target.params, handlers::helpers::markup::Markup::Markdown));
    }
    state.counters["MB"] = static_cast<double>(w.bytes) / 1e6;
}

// The workload is fetched inside the benchmark, not at registration, so a run filtered to other
// cases never builds it.
void BM_HoverCorpus(benchmark::State& state, Kind kind, bool after_change) {
    run(state, corpus_story(), kind, after_change);
}
void BM_HoverGenerated(benchmark::State& state, Kind kind, bool after_change) {
    run(state, generated_story(), kind, after_change);
}

BENCHMARK_CAPTURE(BM_HoverCorpus, header, Kind::Header, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverCorpus, link, Kind::Link, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverCorpus, macro, Kind::Macro, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverCorpus, variable, Kind::Variable, false)->Unit(benchmark::kMicrosecond);
// With `after_change` true, every iteration pays for rebuilding the indexes, not just the first.
BENCHMARK_CAPTURE(BM_HoverCorpus, header_after_change, Kind::Header, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverCorpus, variable_after_change, Kind::Variable, true)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_HoverGenerated, header, Kind::Header, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverGenerated, link, Kind::Link, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverGenerated, macro, Kind::Macro, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverGenerated, variable, Kind::Variable, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverGenerated, header_after_change, Kind::Header, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverGenerated, variable_after_change, Kind::Variable, true)->Unit(benchmark::kMicrosecond);

}  // namespace
