// Outline, folding, lenses, inlay hints, workspace symbols and the other
// structure requests on a generated SugarCube story of about 5 MB in five
// files of about 1 MB each, indexed through the real indexing path. The
// "AfterChange" variant takes the write side before every request, so what
// the dataflow reads is taken from the story again and compared each time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/uri/url.hpp"
#include "generated_story.hpp"
#include "server/handlers/code_lens.hpp"
#include "server/handlers/document_links.hpp"
#include "server/handlers/folding.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/inlay_hints.hpp"
#include "server/handlers/selection_range.hpp"
#include "server/handlers/signature_help.hpp"
#include "server/handlers/symbols.hpp"
#include "bench_support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tolm_server;

namespace {

constexpr int kFiles = 5;
constexpr int kPassagesPerFile = 2000;

std::string generated_file(int file, std::mt19937& rng) {
    return tolm_bench::generated_story_file(file, kPassagesPerFile, kFiles * kPassagesPerFile, rng);
}

struct IndexedStory {
    IndexedStory() {
        char tmpl[] = "/tmp/tolm-structure-bench-XXXXXX";
        root = mkdtemp(tmpl);
        std::mt19937 rng(7);
        for (int f = 0; f < kFiles; ++f) {
            const std::string text = generated_file(f, rng);
            std::ofstream(root / ("part" + std::to_string(f) + ".twee"), std::ios::binary) << text;
            bytes += text.size();
            if (f == 1) file_bytes = text.size();
        }
        uri = tolm_core::uri::Url::from_file_path(root.string())->as_str() + "/part1.twee";
        error = tolm_bench::index_folder(inner, root.string());
    }
    ~IndexedStory() { fs::remove_all(root); }

    json document() const { return json{{"textDocument", {{"uri", uri}}}}; }

    fs::path root;
    std::string uri;
    std::size_t bytes = 0;
    std::size_t file_bytes = 0;
    std::string error;
    std::shared_ptr<state::StateLock> inner = std::make_shared<state::StateLock>();
};

IndexedStory& story() {
    static IndexedStory s;
    return s;
}

// Runs `request` per iteration; reports the story and file sizes and fails
// when the answer is empty.
template <typename Request>
void run(benchmark::State& state, bool after_change, Request&& request) {
    auto& s = story();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::size_t items = 0;
    for (auto _ : state) {
        if (after_change) {
            state.PauseTiming();
            { auto touch = s.inner->write(); }
            state.ResumeTiming();
        }
        json answer = request(s);
        items = answer.is_array() ? answer.size() : (answer.is_null() ? 0 : 1);
        benchmark::DoNotOptimize(answer);
    }
    if (items == 0) state.SkipWithError("empty answer");
    state.counters["items"] = static_cast<double>(items);
    state.counters["story_MB"] = static_cast<double>(s.bytes) / 1e6;
    state.counters["file_MB"] = static_cast<double>(s.file_bytes) / 1e6;
}

void BM_DocumentSymbols(benchmark::State& state) {
    run(state, false, [](IndexedStory& s) { return handlers::semantic::document_symbol(*s.inner, s.document()); });
}
BENCHMARK(BM_DocumentSymbols)->Unit(benchmark::kMillisecond);

void BM_FoldingRanges(benchmark::State& state) {
    run(state, false, [](IndexedStory& s) { return handlers::structure::folding_range(*s.inner, s.document()); });
}
BENCHMARK(BM_FoldingRanges)->Unit(benchmark::kMillisecond);

void BM_CodeLenses(benchmark::State& state) {
    run(state, false, [](IndexedStory& s) { return handlers::semantic::code_lens(*s.inner, s.document()); });
}
BENCHMARK(BM_CodeLenses)->Unit(benchmark::kMillisecond);

// The worst case of lenses: every passage of the file without outgoing links
// needs its referrers, found in one pass over the story's links.
void BM_IncomingLinkCountsForAWholeFile(benchmark::State& state) {
    auto& s = story();
    auto guard = s.inner->read();
    std::vector<std::string_view> names;
    for (const auto& passage : guard->workspace.get_document(s.uri)->passages) names.push_back(passage.name);
    for (auto _ : state) {
        benchmark::DoNotOptimize(handlers::semantic::incoming_link_counts(guard->workspace, names));
    }
    state.counters["names"] = static_cast<double>(names.size());
}
BENCHMARK(BM_IncomingLinkCountsForAWholeFile)->Unit(benchmark::kMillisecond);

void BM_InlayHints(benchmark::State& state) {
    run(state, false, [](IndexedStory& s) { return handlers::semantic::inlay_hint(*s.inner, s.document(), false); });
}
BENCHMARK(BM_InlayHints)->Unit(benchmark::kMillisecond);

void BM_InlayHintsAfterChange(benchmark::State& state) {
    run(state, true, [](IndexedStory& s) { return handlers::semantic::inlay_hint(*s.inner, s.document(), false); });
}
BENCHMARK(BM_InlayHintsAfterChange)->Unit(benchmark::kMillisecond);

void BM_WorkspaceSymbols(benchmark::State& state) {
    run(state, false, [](IndexedStory& s) { return handlers::semantic::symbol(*s.inner, json{{"query", "ROOM 12"}}); });
}
BENCHMARK(BM_WorkspaceSymbols)->Unit(benchmark::kMillisecond);

void BM_WorkspaceSymbolsEveryPassage(benchmark::State& state) {
    run(state, false, [](IndexedStory& s) { return handlers::semantic::symbol(*s.inner, json{{"query", ""}}); });
}
BENCHMARK(BM_WorkspaceSymbolsEveryPassage)->Unit(benchmark::kMillisecond);

void BM_DocumentLinks(benchmark::State& state) {
    run(state, false,
        [](IndexedStory& s) { return handlers::structure::document_link(*s.inner, s.document(), false); });
}
BENCHMARK(BM_DocumentLinks)->Unit(benchmark::kMillisecond);

// A position near the end of the file: the link and passage searches walk
// the whole file.
void BM_SelectionRangeAtEnd(benchmark::State& state) {
    run(state, false, [](IndexedStory& s) {
        json params = s.document();
        params["positions"] = json::array({{{"line", 20000}, {"character", 3}}});
        return handlers::structure::selection_range(*s.inner, params);
    });
}
BENCHMARK(BM_SelectionRangeAtEnd)->Unit(benchmark::kMillisecond);

// Signature help on the last line of the file: the line split covers all of it.
void BM_SignatureHelp(benchmark::State& state) {
    auto& s = story();
    std::uint32_t line = 0;
    {
        auto guard = s.inner->read();
        const auto& text = guard->open_documents.at(s.uri);
        const auto at = text.rfind("<<set $gold += ");
        for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
    }
    run(state, false, [line](IndexedStory& st) {
        json params = st.document();
        params["position"] = {{"line", line}, {"character", 8}};
        return handlers::structure::signature_help(*st.inner, params,
                                                   handlers::helpers::markup::Markup::Markdown);
    });
}
BENCHMARK(BM_SignatureHelp)->Unit(benchmark::kMillisecond);

}  // namespace
