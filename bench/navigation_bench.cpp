// Navigation on the generated performance workload (about 5 MB of SugarCube
// over 1,000 files) with one passage, "Hub", linked once from every file:
// definition from one of those links, references and rename of the passage
// (1,000 links and its header), and the same two right after a change of
// the state, when the name index is built again.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/handlers/navigation.hpp"
#include "server/handlers/rename.hpp"

namespace fs = std::filesystem;
using namespace tolm_server;
using tolm_core::passage::StoryFormat;

namespace {

// Given to the generator as --files. Each of those files gets one link to the hub, so this is also
// the number of links that references and rename have to find.
constexpr int kFiles = 1000;

// The constructor does the whole setup: generate, read, extend and parse the files, then pick the
// request position. If the generator is missing or fails, it returns early with error set and the
// rest left empty, so ready() must be checked before on_link is used.
struct Workload {
    Workload() {
        char tmpl[] = "/tmp/tolm-nav-bench-XXXXXX";
        const fs::path root = mkdtemp(tmpl);
        const fs::path generator = fs::path(TOLM_CORPUS_DIR).parent_path() / "perf" / "gen-story.py";
        // The single quotes keep paths with spaces whole in the shell, and the redirect keeps the
        // generator's output out of the benchmark report.
        const std::string command = "python3 '" + generator.string() + "' '" + root.string() + "' --files " +
                                    std::to_string(kFiles) + " --passages 11 > /dev/null";
        if (!fs::exists(generator) || std::system(command.c_str()) != 0) {
            error = "cannot run " + generator.string();
            return;
        }
        // Held until the constructor returns, so the whole load is one write.
        auto w = lock.write();
        w->workspace.config.format = "sugarcube";
        for (const auto& entry : fs::directory_iterator(root)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            std::string text = buffer.str();
            // Every file links to the hub once; file 0 defines it.
            text += "\n:: Hub link " + entry.path().stem().string() + "\nOn to [[the hub->Hub]].\n";
            // Directory iteration has no fixed order, so files are chosen by stem rather than by a
            // counter.
            if (entry.path().stem() == "part0000") text += "\n:: Hub\nEvery road leads here.\n";
            bytes += text.size();
            const std::string uri = "file://" + entry.path().string();
            w->open_documents[uri] = std::move(text);
            // The parser gets the stored text, because the local string was moved from just above.
            auto [document, result] = handlers::helpers::parsing::parse_with_format_plugin(
                w->format_registry, tolm_core::uri::Url::parse(uri).value(), w->open_documents[uri],
                StoryFormat::SugarCube, 0);
            w->token_groups[uri] = std::move(result.token_groups);
            w->workspace.insert_document(std::move(document));
            if (entry.path().stem() == "part0500") link_file = uri;
        }
        w->workspace.mark_indexed();
        const std::string& text = w->open_documents[link_file];
        // The match starts at "-", so adding 3 skips "->H" and puts the position between "H" and
        // "u", inside the passage name.
        const auto at = handlers::helpers::position::byte_offset_to_position(text, text.find("->Hub") + 3);
        on_link = nlohmann::json{{"textDocument", {{"uri", link_file}}},
                                 {"position", {{"line", at.line}, {"character", at.character}}}};
        // Texts and parsed documents are in memory by now, so the URIs can go on naming files that
        // are gone from disk.
        fs::remove_all(root);
    }

    state::StateLock lock;
    std::string link_file;
    nlohmann::json on_link;
    std::size_t bytes = 0;
    std::string error;
};

// Built on the first call and shared by the benchmarks after it. That call comes from ready(),
// before the timed loop, so the setup is not measured.
Workload& workload() {
    static Workload w;
    return w;
}

// On false the benchmark is already marked as skipped, and the caller must return without entering
// its loop.
bool ready(benchmark::State& state) {
    if (!workload().error.empty()) {
        state.SkipWithError(workload().error.c_str());
        return false;
    }
    state.counters["MB"] = static_cast<double>(workload().bytes) / 1e6;
    return true;
}

void BM_DefinitionFromLink(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(handlers::navigation::goto_definition(workload().lock, workload().on_link));
}
BENCHMARK(BM_DefinitionFromLink)->Unit(benchmark::kMicrosecond);

void BM_ReferencesOfHub(benchmark::State& state) {
    if (!ready(state)) return;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto result = handlers::navigation::references(workload().lock, workload().on_link);
        // Overwritten on each pass, so the counter shows the size of the last answer.
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["locations"] = static_cast<double>(found);
}
BENCHMARK(BM_ReferencesOfHub)->Unit(benchmark::kMillisecond);

void BM_RenameHub(benchmark::State& state) {
    if (!ready(state)) return;
    // A copy, since on_link is shared and must not gain a newName.
    nlohmann::json params = workload().on_link;
    params["newName"] = "Central Hub";
    std::size_t documents = 0;
    for (auto _ : state) {
        const auto result = handlers::editing::rename(workload().lock, params);
        // The edits are counted per document and not applied here, so the next iteration asks for
        // the same rename.
        documents = result.result()["changes"].size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["documents"] = static_cast<double>(documents);
}
BENCHMARK(BM_RenameHub)->Unit(benchmark::kMillisecond);

// The first request after a change: taking the write side starts a new
// generation, so the name index is built again inside the request.
void BM_ReferencesAfterChange(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        { auto w = workload().lock.write(); }
        // The write guard ended with its own block, so the request can take the lock. Both steps
        // fall inside the timed iteration, though no text changes.
        benchmark::DoNotOptimize(handlers::navigation::references(workload().lock, workload().on_link));
    }
}
BENCHMARK(BM_ReferencesAfterChange)->Unit(benchmark::kMillisecond);

void BM_RenameAfterChange(benchmark::State& state) {
    if (!ready(state)) return;
    nlohmann::json params = workload().on_link;
    params["newName"] = "Central Hub";
    for (auto _ : state) {
        { auto w = workload().lock.write(); }
        benchmark::DoNotOptimize(handlers::editing::rename(workload().lock, params));
    }
}
BENCHMARK(BM_RenameAfterChange)->Unit(benchmark::kMillisecond);

}  // namespace
