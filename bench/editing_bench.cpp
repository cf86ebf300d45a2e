// Editing costs: the Twee layout of a 1 MB file (one needing a whole
// replacement, one needing only spaces after "::", one already in layout),
// the formatting request around it, and a code-action request answering one
// diagnostic of each quick-fix code in a large SugarCube workspace.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "server/handlers/code_actions.hpp"
#include "server/handlers/formatting.hpp"
#include "server/handlers/helpers/formatting.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"

namespace {

using namespace tolm_server;
using json = nlohmann::json;

// Messy headers lack the space after "::", its header and prose lines end in stray blanks, and no
// empty line separates its passages. SpacesOnly differs from Clean only in the missing space. The
// values travel through the benchmark arguments as integers and are cast back in
// BM_FormatTweeText.
enum class Layout { Messy, SpacesOnly, Clean };

// About `bytes` of SugarCube source in the given layout.
std::string story(std::size_t bytes, Layout layout) {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        const auto n = std::to_string(i);
        const bool messy = layout == Layout::Messy;
        if (i > 0 && layout != Layout::Messy) text += "\n";
        text += (layout == Layout::Clean ? ":: Room " : "::Room ") + n + " [room]" + (messy ? "  \n" : "\n");
        // The accented letters and the dash take more bytes in UTF-8 than UTF-16 units, so byte
        // offsets and editor columns drift apart along this line.
        text += "Café résumé — <<set $gold" + n + " to " + n + ">> a door leads to [[Room " + std::to_string(i + 1) +
                "]]." + (messy ? "\t\n" : "\n");
        text += "<<if $gold" + n + " > 3>>Rich! 😀 [[Shop]]<<else>>Poor.<</if>>\n";
    }
    return text;
}

void BM_FormatTweeText(benchmark::State& state) {
    const std::string text = story(static_cast<std::size_t>(state.range(0)), static_cast<Layout>(state.range(1)));
    std::size_t edits = 0;
    for (auto _ : state) {
        auto out = handlers::helpers::formatting::format_twee_text(text);
        // Every iteration formats the same unchanged text, so the count kept from the last one
        // stands for the whole run.
        edits = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["edits"] = static_cast<double>(edits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FormatTweeText)
    ->ArgNames({"bytes", "layout"})
    ->Args({1 << 20, static_cast<int>(Layout::Messy)})
    ->Args({1 << 20, static_cast<int>(Layout::SpacesOnly)})
    ->Args({1 << 20, static_cast<int>(Layout::Clean)})
    ->Unit(benchmark::kMillisecond);

// The whole request: lock, look-up, layout and the JSON answer.
void BM_FormattingRequest(benchmark::State& state) {
    const std::string uri = "file:///bench/story.tw";
    state::StateLock lock;
    // The text goes straight into the open documents under the URI that the request names, so no
    // parsing is involved. The write guard is a temporary that ends with this statement, before
    // the handler is given the lock.
    lock.write()->open_documents[uri] = story(static_cast<std::size_t>(state.range(0)), Layout::Messy);
    const json params{{"textDocument", {{"uri", uri}}}};
    for (auto _ : state) benchmark::DoNotOptimize(handlers::editing::formatting(lock, params));
}
BENCHMARK(BM_FormattingRequest)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// `files` files of ten passages each, in the shape of the generated
// performance workload, plus one passage nobody reaches, one empty passage,
// one broken link and one duplicate name.
struct Workspace {
    explicit Workspace(std::size_t files) {
        // The guard is held for the whole constructor and released when it returns, so a finished
        // Workspace can be handed to a handler that takes the lock itself.
        auto w = lock.write();
        const auto format = tolm_core::passage::StoryFormat::SugarCube;
        for (std::size_t f = 0; f < files; ++f) {
            std::string text;
            if (f == 0) {
                text += ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
                        "\"format-version\":\"2.37.3\",\"start\":\"Room 0\"}\n\n"
                        ":: StoryInit\n<<set $gold to 0>>\n\n";
            }
            for (std::size_t p = 0; p < 10; ++p) {
                // Numbers run on across files: file 2, passage 3 is Room 23, which links to Room
                // 24 and Room 11. The halved number gives links that reach far back into earlier
                // files, while the other link moves on by one.
                const std::size_t n = f * 10 + p;
                text += ":: Room " + std::to_string(n) + " [room]\nA corridor. <<set $gold to $gold + 1>>\n[[Room " +
                        std::to_string(n + 1) + "]] or [[Room " + std::to_string(n / 2) + "]]\n\n";
            }
            // With 100 files this lands in part50. No passage links to Lost, Hollow has nothing
            // between its header and the next one, and this Room 3 repeats the name already used
            // in part0.
            if (f == files / 2) text += ":: Lost\nNobody comes here.\n\n:: Hollow\n\n:: Room 3\nAgain.\n\n";
            if (f == files - 1) text += ":: Last\n[[Missing Room]]\n";
            const std::string uri = "file:///bench/part" + std::to_string(f) + ".twee";
            auto [document, result] = handlers::helpers::parsing::parse_with_format_plugin(
                w->format_registry, tolm_core::uri::Url::parse(uri).value(), text, format, 1);
            // Metadata is read from the document before it is moved into the workspace, and the
            // text is moved last because both parsing and this call still need it.
            handlers::helpers::parsing::extract_and_set_metadata(w->workspace, document, text);
            w->workspace.insert_document(std::move(document));
            w->open_documents[uri] = std::move(text);
        }
        // The graph is built once all files are inserted, since links cross file borders: Room 9
        // in part0 points to Room 10 in part1.
        w->workspace.graph = handlers::helpers::graph::rebuild_graph(w->workspace, w->format_registry, format);
    }
    state::StateLock lock;
};

void BM_CodeActionRequest(benchmark::State& state) {
    Workspace ws(static_cast<std::size_t>(state.range(0)));
    // Builds a diagnostic as a client would send it back. All of them share an empty range at the
    // start of the file, so what tells them apart is the code and the message.
    auto diagnostic = [](const char* code, const char* message) {
        return json{{"code", code}, {"message", message}, {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                                     {"end", {{"line", 0}, {"character", 0}}}}}};
    };
    // These diagnostics are written by hand, not computed from the workspace. The quoted names
    // must match the passages built in Workspace: renaming Hollow or Lost there without changing
    // the messages here would make the request ask about passages that do not exist.
    const json params{
        {"textDocument", {{"uri", "file:///bench/part0.twee"}}},
        {"context",
         {{"diagnostics",
           json::array({diagnostic("BrokenLink", "Link target 'Missing Room' not found in workspace"),
                        diagnostic("EmptyPassage", "Passage 'Hollow' has no content"),
                        diagnostic("UnreachablePassage", "Passage 'Lost' is unreachable from start passage 'Room 0'"),
                        diagnostic("DuplicatePassageName", "Passage name 'Room 3' is used 2 times"),
                        diagnostic("UninitializedVariable", "Variable $silver is read before it is set")})}}}};
    std::size_t actions = 0;
    for (auto _ : state) {
        auto out = handlers::code_actions::code_action(ws.lock, params);
        actions = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["actions"] = static_cast<double>(actions);
}
// The argument counts files, so the two runs hold about 1000 and 10000 rooms.
BENCHMARK(BM_CodeActionRequest)->ArgName("files")->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
