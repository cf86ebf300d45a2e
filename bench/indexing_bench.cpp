// Indexing a generated workspace from disk up to the last publication, and
// analysis plus publication of a story with many broken links. The client
// writes into a transport that drops every message after serialising it.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/jsonrpc/transport.hpp"

namespace fs = std::filesystem;
using namespace tolm_server::handlers::helpers;
using tolm_core::uri::Url;

namespace {

class DroppingTransport : public tolm_server::jsonrpc::Transport {
public:
    // Reports the end of input at once, so a reader never waits for a message.
    tolm_server::jsonrpc::ReadResult read_message() override { return tolm_server::jsonrpc::ReadResult::end_of_input(); }
    // Returning true tells the sender that the write succeeded; only the size of the body is kept.
    bool write_message(std::string_view body) override {
        bytes += body.size();
        return true;
    }
    std::size_t bytes = 0;
};

// One passage of about 500 bytes: prose and three links, one of them broken
// every `broken_every` passages.
std::string passage(int file, int index, int files, int per_file, bool broken) {
    // Both regular links wrap around, so their targets always exist. With 1,000 files of 10
    // passages, P999_9 links to P0_9 in the next file and to P999_0 in its own.
    std::string name = "P" + std::to_string(file) + "_" + std::to_string(index);
    std::string next = "P" + std::to_string((file + 1) % files) + "_" + std::to_string(index);
    std::string side = "P" + std::to_string(file) + "_" + std::to_string((index + 1) % per_file);
    std::string text = "::" + name + " [tag" + std::to_string(index % 3) + "]\n";
    // Six copies of a 71-byte sentence give 426 bytes, the bulk of the passage.
    for (int i = 0; i < 6; ++i) {
        text += "The corridor bends again; lamplight flickers over old stones and dust. ";
    }
    text += "\nGo [[" + next + "]] or [[Back->" + side + "]]";
    // File and index make each missing target unique, so no two passages share a broken link.
    if (broken) text += " or [[Missing" + std::to_string(file) + "_" + std::to_string(index) + "]]";
    text += ".\n\n";
    return text;
}

// Owns its temporary folder: the constructor writes it and the destructor deletes it. Don't copy
// an instance, as the first copy destroyed would remove the folder under the other.
struct GeneratedWorkspace {
    GeneratedWorkspace(int files, int per_file) {
        char tmpl[] = "/tmp/tolm-bench-XXXXXX";
        root = mkdtemp(tmpl);
        for (int f = 0; f < files; ++f) {
            std::string text;
            // Only the first file carries StoryData; its start passage P0_0 is the first one
            // written below.
            if (f == 0) text += "::StoryData\n{\"format\":\"Harlowe\",\"start\":\"P0_0\"}\n\n";
            for (int p = 0; p < per_file; ++p) text += passage(f, p, files, per_file, false);
            // The stream is a temporary, closed at the end of the statement, so each file is
            // complete on disk before anything indexes it.
            std::ofstream(root / ("part" + std::to_string(f) + ".tw"), std::ios::binary) << text;
            bytes += text.size();
        }
    }
    ~GeneratedWorkspace() { fs::remove_all(root); }
    fs::path root;
    std::size_t bytes = 0;
};

void BM_IndexWorkspaceFromDisk(benchmark::State& state) {
    // Written once, on the first call, and removed at program exit: 1,000 files with 10,000
    // passages in all.
    static GeneratedWorkspace workspace(1000, 10);
    const std::string root_uri = Url::from_file_path(workspace.root.string())->as_str();
    for (auto _ : state) {
        // Transport, client and state are new in each iteration, so nothing indexed earlier is
        // reused. The transport is declared first and therefore outlives the client that writes to
        // it.
        DroppingTransport transport;
        tolm_server::jsonrpc::Client client(std::make_shared<tolm_server::jsonrpc::detail::Connection>(transport));
        auto inner = std::make_shared<tolm_server::state::StateLock>();
        // `index_workspace` receives no path, so the root has to be in the state before the call.
        inner->write()->workspace = tolm_core::workspace::Workspace(Url::parse(root_uri).value());
        auto result = indexing::index_workspace(inner, client);
        if (!result) state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(transport.bytes);
    }
    state.counters["MB"] = static_cast<double>(workspace.bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * workspace.bytes));
}
BENCHMARK(BM_IndexWorkspaceFromDisk)->Unit(benchmark::kMillisecond)->Iterations(3);

// Parsing and building the graph happen before the loop; only analysis and publication are timed.
// All 100 * 10 = 1,000 passages carry one link without a target.
void BM_AnalyzeAndPublishBrokenLinks(benchmark::State& state) {
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    tolm_core::workspace::Workspace workspace(Url::parse("file:///bench").value());
    diagnostics::OpenDocumentsMap texts;
    diagnostics::FormatDiagnosticsMap format_diagnostics;
    const int files = 100, per_file = 10;
    for (int f = 0; f < files; ++f) {
        std::string text;
        for (int p = 0; p < per_file; ++p) text += passage(f, p, files, per_file, true);
        const std::string uri = "file:///bench/part" + std::to_string(f) + ".tw";
        auto [document, result] = parsing::parse_with_format_plugin(registry, Url::parse(uri).value(), text,
                                                                    tolm_core::passage::StoryFormat::Core, 0);
        workspace.insert_document(std::move(document));
        format_diagnostics[uri] = std::move(result.diagnostic_groups);
        // The text is moved last, because the parser above still reads it.
        texts[uri] = std::move(text);
    }
    // Built after the last insertion, since links cross files: part0 points into part1, and part99
    // back into part0.
    workspace.graph = graph::rebuild_graph(workspace, registry, workspace.resolve_format());
    std::size_t broken = 0;
    for (auto _ : state) {
        DroppingTransport transport;
        tolm_server::jsonrpc::Client client(std::make_shared<tolm_server::jsonrpc::detail::Connection>(transport));
        auto analysis = diagnostics::analyze_with_format_vars(workspace, registry, texts);
        // Reset on every pass, so the counter reports the broken links of one analysis and not the
        // sum over all iterations.
        broken = 0;
        for (const auto& d : analysis) broken += d.kind == tolm_core::graph::DiagnosticKind::BrokenLink;
        diagnostics::publish_all_diagnostics(client, analysis, {}, format_diagnostics, texts, workspace,
                                             workspace.config);
        benchmark::DoNotOptimize(transport.bytes);
    }
    state.counters["broken_links"] = static_cast<double>(broken);
}
BENCHMARK(BM_AnalyzeAndPublishBrokenLinks)->Unit(benchmark::kMillisecond);

}  // namespace
