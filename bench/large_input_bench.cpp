// Extreme single files through the server: opening one (parse, analysis and
// publication of its diagnostics) and its semantic tokens. Every case must
// stay linear or close to it: one very long line of markup, deep macro
// nesting, many unclosed macros, many links and a million lines.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "server/state.hpp"

using namespace tolm_server;

namespace {

// Opened as a document of its own beside the large one; its start passage "Big" is the one `kHead`
// opens.
const std::string kStory =
    ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\",\"start\":\"Big\"}\n";
const std::string kHead = ":: Big\n";

// Reserving the exact final size avoids regrowing and copying strings that reach megabytes.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string long_markup_line() {
    // The piece is 53 bytes long, so 30,000 copies make 1,590,000 bytes and the resize below only
    // ever cuts. 24,528 whole pieces fit; the 16 bytes left end in "[[P]", inside a link.
    std::string line = repeat("''b'' //i// [[P]] <<if $x>>y<</if>> @@c;t@@ $v __u__ ", 30000);
    line.resize(1'300'000);
    return line;
}

// None of the 50,000 targets is defined in either document, so every link is broken, each with a
// different name.
std::string many_links() {
    std::string out;
    for (int i = 0; i < 50000; ++i) out += "[[P" + std::to_string(i) + "]]\n";
    return out;
}

std::string million_lines(bool with_variable) {
    std::string out;
    for (int i = 0; i < 1'000'000; ++i) {
        out += "line " + std::to_string(i) + (with_variable ? " of text with $v\n" : " of plain text\n");
    }
    return out;
}

// Functions rather than strings, so only the body of the running case is held in memory. The order
// must match `kNames`, and the range registered at the end must cover both.
const std::function<std::string()> kBodies[] = {
    long_markup_line,
    [] { return repeat("<<if 1>>", 100000) + repeat("<</if>>", 100000); },
    [] { return repeat("<<if 1>>", 100000); },
    many_links,
    [] { return million_lines(false); },
    [] { return million_lines(true); },
};
const char* const kNames[] = {"long_markup_line", "nested_if_100k", "unclosed_if_100k",
                              "links_50k",        "lines_1m",       "lines_1m_with_variables"};

nlohmann::json open_params(const std::string& uri, const std::string& text) {
    return {{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}};
}

void BM_OpenAndTokens(benchmark::State& bench) {
    const auto which = static_cast<std::size_t>(bench.range(0));
    // Built before the loop, so generating the text is not timed.
    const std::string text = kHead + kBodies[which]();
    bench.SetLabel(kNames[which]);
    tolm_bench::DroppingTransport transport;
    auto connection = std::make_shared<jsonrpc::detail::Connection>(transport);
    concurrency::TaskGroup tasks;
    const std::string uri = "file:///bench/large/big.twee";
    for (auto _ : bench) {
        state::ServerState server(jsonrpc::Client(connection), tasks);
        {
            // No folder is indexed here, so the format and start passage are set by hand and the
            // workspace is marked as indexed. The block releases the write guard before the server
            // handles its first message.
            auto guard = server.inner->write();
            guard->workspace.metadata = tolm_core::workspace::StoryMetadata{
                tolm_core::passage::StoryFormat::SugarCube, std::nullopt, "Big", std::nullopt};
            guard->workspace.mark_indexed();
        }
        // StoryData is opened before the large file; this small extra open is part of the measured
        // time.
        server.did_open(open_params("file:///bench/large/story.twee", kStory));
        server.did_open(open_params(uri, text));
        benchmark::DoNotOptimize(server.semantic_tokens_full({{"textDocument", {{"uri", uri}}}}));
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
    // Joins background work while the connection and transport still exist.
    tasks.stop_and_join();
}
// Both ends of the range are included: 0 to 5 selects all six bodies, and each runs its loop once.
BENCHMARK(BM_OpenAndTokens)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
