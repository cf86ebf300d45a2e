// One keystroke in a SugarCube workspace of N files x 10 passages: the time
// from the "didChange" until the edited file's diagnostics are written (or,
// when its list did not change and none is written, until the handler
// returns), the whole notification, and the bytes published per keystroke.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/sync.hpp"
#include "server/jsonrpc/transport.hpp"
#include "server/state.hpp"

using namespace tolm_server;
using Clock = std::chrono::steady_clock;

namespace {

// Counts what is written and notes when the edited file's list goes out.
class TimingTransport : public jsonrpc::Transport {
public:
    jsonrpc::ReadResult read_message() override { return jsonrpc::ReadResult::end_of_input(); }
    // Adds up the bytes of every message but stamps the time just for the first one that holds
    // both the edited file's URI and the publish method. Checking `seen` first spares later
    // messages the searches and keeps the first time.
    bool write_message(std::string_view body) override {
        bytes += body.size();
        if (!seen && body.find(watched) != std::string_view::npos &&
            body.find("textDocument/publishDiagnostics") != std::string_view::npos) {
            seen = true;
            published_at = Clock::now();
        }
        return true;
    }
    std::string watched;
    bool seen = false;
    Clock::time_point published_at;
    std::size_t bytes = 0;
};

// Builds ten passages whose links cross files and wrap round: with 100 files, P99_3 leads to P0_3
// and P99_4. Passage 3 also links to a name that no file defines, which gives each file one broken
// link.
std::string file_text(int file, int files) {
    std::string out;
    if (file == 0) {
        out += ":: StoryTitle\nBench\n\n:: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\","
               "\"format\":\"SugarCube\",\"format-version\":\"2.36.1\",\"start\":\"P0_0\"}\n\n";
    }
    for (int i = 0; i < 10; ++i) {
        const std::string name = "P" + std::to_string(file) + "_" + std::to_string(i);
        const std::string next = "P" + std::to_string((file + 1) % files) + "_" + std::to_string(i);
        out += ":: " + name + "\n<<set $visits to $visits + 1>>The corridor bends here and the lamps hum. "
               "You hear footsteps somewhere ahead, and the smell of rain drifts in.\n[[Onward|" + next +
               "]] or [[Back|P" + std::to_string(file) + "_" + std::to_string((i + 1) % 10) + "]]";
        if (i == 3) out += " or [[Missing" + std::to_string(file) + "]]";
        out += "\n<<if $visits gt 3>>Tired.<</if>>\n\n";
    }
    return out;
}

void BM_KeystrokeToPublication(benchmark::State& bench) {
    const int files = static_cast<int>(bench.range(0));
    TimingTransport transport;
    auto connection = std::make_shared<jsonrpc::detail::Connection>(transport);
    concurrency::TaskGroup tasks;
    state::ServerState server(jsonrpc::Client(connection), tasks);
    std::string edited;
    {
        // The write guard ends with this block, before the text is read back and the handlers run.
        auto guard = server.inner->write();
        auto& inner = *guard;
        for (int f = 0; f < files; ++f) {
            auto uri = *tolm_core::uri::Url::parse("file:///bench/story/f" + std::to_string(f) + ".tw");
            std::string& text = inner.open_documents[uri.as_str()] = file_text(f, files);
            auto [document, result] = handlers::helpers::parsing::parse_with_format_plugin(
                inner.format_registry, uri, text, tolm_core::passage::StoryFormat::SugarCube, 1);
            // Must come before the insertion below, which moves the document away.
            handlers::helpers::parsing::extract_and_set_metadata(inner.workspace, document, text);
            inner.format_diagnostics[uri.as_str()] = std::move(result.diagnostic_groups);
            inner.token_groups[uri.as_str()] = std::move(result.token_groups);
            inner.workspace.insert_document(std::move(document));
            // With 100 files this picks file 50. From two files up it is not file 0, whose story
            // header would shift the line the edits aim at.
            if (f == files / 2) edited = uri.as_str();
        }
        // Rebuilt once after the last insertion, since each file links into the next one and the
        // last into file 0.
        inner.workspace.graph = handlers::helpers::graph::rebuild_graph(inner.workspace, inner.format_registry,
                                                                        inner.workspace.resolve_format());
        inner.workspace.mark_indexed();
    }
    const std::string text = server.inner->read()->open_documents.at(edited);
    server.did_open(nlohmann::json{{"textDocument", {{"uri", edited}, {"version", 1}, {"text", text}}}});
    // Matches compact JSON, without a space after the colon; were the text not found, `seen` would
    // stay false and the handler's end would be taken as the finish.
    transport.watched = "\"uri\":\"" + edited + "\"";

    // Type a character on the third line, then delete it, and so on.
    int version = 2;
    std::size_t total_bytes = 0;
    double total_handler = 0;
    for (auto _ : bench) {
        const bool insert = version % 2 == 0;
        nlohmann::json change{{"range",
                               {{"start", {{"line", 2}, {"character", 5}}},
                                {"end", {{"line", 2}, {"character", insert ? 5 : 6}}}}},
                              {"text", insert ? "x" : ""}};
        nlohmann::json params{{"textDocument", {{"uri", edited}, {"version", version++}}},
                              {"contentChanges", nlohmann::json::array({change})}};
        // Without this reset a keystroke that publishes nothing would take the time of an earlier
        // one, before its own start.
        transport.seen = false;
        transport.bytes = 0;
        const auto start = Clock::now();
        server.did_change(params);
        const auto end = Clock::now();
        // A keystroke that leaves the file's list as it was publishes nothing
        // for it: the server is done when the handler returns.
        const auto done = transport.seen ? transport.published_at : end;
        bench.SetIterationTime(std::chrono::duration<double>(done - start).count());
        total_bytes += transport.bytes;
        total_handler += std::chrono::duration<double>(end - start).count();
    }
    bench.counters["bytes_per_keystroke"] = static_cast<double>(total_bytes) / bench.iterations();
    bench.counters["whole_notification_ms"] = total_handler * 1000 / bench.iterations();
    // Runs while the server, the connection and the transport still exist; they are destroyed when
    // the function returns.
    tasks.stop_and_join();
}
// Manual time makes the reported figure the one given to SetIterationTime, not the length of the
// whole loop body.
BENCHMARK(BM_KeystrokeToPublication)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace


