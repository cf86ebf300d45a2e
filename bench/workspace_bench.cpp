// Workspace costs on synthetic projects: filling it document by document,
// looking passages up by name (as the graph rebuild does once per link), and
// updating one edited document. Document count is the benchmark argument;
// every document holds ten passages.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/workspace/workspace.hpp"

namespace {

using namespace tolm_core;

constexpr std::size_t kPassagesPerDocument = 10;

std::string uri_of(std::size_t d) { return "file:///bench/part" + std::to_string(d) + ".tw"; }

// Links the passages of a document in a ring: with d = 7, P7_0 leads to P7_1 and P7_9 back to
// P7_0. Names carry the document number, so no two documents share one and no link leaves its
// document.
document::Document make_document(std::size_t d) {
    document::Document doc;
    doc.uri = uri_of(d);
    for (std::size_t i = 0; i < kPassagesPerDocument; ++i) {
        passage::Passage p;
        p.name = "P" + std::to_string(d) + "_" + std::to_string(i);
        p.links.push_back(passage::Link{"P" + std::to_string(d) + "_" + std::to_string((i + 1) % kPassagesPerDocument),
                                        std::nullopt, {}, std::nullopt});
        doc.passages.push_back(std::move(p));
    }
    return doc;
}

workspace::Workspace make_workspace(std::size_t documents) {
    workspace::Workspace ws(*uri::Url::parse("file:///bench"));
    for (std::size_t d = 0; d < documents; ++d) ws.apply_document_update(uri_of(d), make_document(d), {});
    return ws;
}

void BM_InsertDocuments(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<document::Document> docs;
    for (std::size_t d = 0; d < n; ++d) docs.push_back(make_document(d));
    for (auto _ : state) {
        // The documents are built before timing starts and inserted from constant references, so
        // each iteration fills a new workspace from the same input. Creating and destroying that
        // workspace is timed too.
        workspace::Workspace ws(*uri::Url::parse("file:///bench"));
        for (const auto& doc : docs) ws.insert_document(doc);
        benchmark::DoNotOptimize(ws.passage_count());
    }
    // Gives the fit requested by Complexity() the document count as its N.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InsertDocuments)->Arg(100)->Arg(1000)->Arg(4000)->Complexity();

void BM_FindPassage(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto ws = make_workspace(n);
    // The last passage of the last document, P99_9 for 100 documents. The suffix relies on ten
    // passages per document; with fewer, the name would not exist.
    const std::string name = "P" + std::to_string(n - 1) + "_9";
    for (auto _ : state) benchmark::DoNotOptimize(ws.find_passage(name));
}
BENCHMARK(BM_FindPassage)->Arg(100)->Arg(1000)->Arg(4000);

void BM_ApplyDocumentUpdate(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto ws = make_workspace(n);
    // Has the same URI and content as the document make_workspace stored for that number, so every
    // iteration applies an update that changes no name or link.
    const auto edited = make_document(n / 2);
    for (auto _ : state) benchmark::DoNotOptimize(ws.apply_document_update(edited.uri, edited, {}));
}
BENCHMARK(BM_ApplyDocumentUpdate)->Arg(100)->Arg(1000)->Arg(4000);

}  // namespace
