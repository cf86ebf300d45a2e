// Editor-feature costs: semantic tokens of a large Harlowe file (conversion,
// encoding and the whole request), completion mapping of a long proposal
// list, and resolving a passage item in a large workspace (its incoming-link
// count walks every link).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/plugin/format_registry.hpp"
#include "server/handlers/completion.hpp"
#include "server/handlers/semantic.hpp"

namespace {

using namespace tolm_server;

// About `bytes` of Harlowe source: passages with links, macros, variables
// and a few non-ASCII characters.
std::string harlowe_story(std::size_t bytes) {
    std::string text;
    // The size is checked before each append, so the text ends on a whole passage and may run
    // slightly past `bytes`.
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        const auto n = std::to_string(i);
        text += ":: Passage" + n + " [tag" + n + "]\n";
        // Here "(set:" starts at UTF-16 column 14 but at byte 19: each of the three accented
        // letters takes one extra byte and the dash two. Token positions on this line therefore
        // need a real conversion between the two counts.
        text += "Café résumé — (set: $gold" + n + " to " + n + ") you see [[a door->Passage" +
                std::to_string(i + 1) + "]].\n";
        text += "(if: $gold" + n + " > 3)[Rich! 😀 [[Spend->Shop]]](else:)[Poor.]\n\n";
    }
    return text;
}

// Holds a story with its token groups already parsed, so the benchmarks using it leave parsing out
// of their timing. The text is initialised from the constructor's list before the body parses it,
// and the groups outlive the registry, which is local to the constructor.
struct SemanticFixture {
    explicit SemanticFixture(std::size_t bytes) : text(harlowe_story(bytes)) {
        auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
        groups = registry.get_mut(tolm_core::passage::StoryFormat::Harlowe)->parse_mut(uri, text).token_groups;
    }
    const std::string uri = "file:///bench/story.tw";
    std::string text;
    std::vector<tolm_formats::plugin::PassageTokenGroup> groups;
};

void BM_ConvertSemanticTokens(benchmark::State& state) {
    SemanticFixture f(static_cast<std::size_t>(state.range(0)));
    std::size_t count = 0;
    for (auto _ : state) {
        auto tokens = handlers::semantic::convert_semantic_tokens(f.text, f.groups);
        count = tokens.size();
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_ConvertSemanticTokens)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_EncodeSemanticTokens(benchmark::State& state) {
    SemanticFixture f(static_cast<std::size_t>(state.range(0)));
    // Converted once outside the loop, so that only the encoding is timed.
    const auto tokens = handlers::semantic::convert_semantic_tokens(f.text, f.groups);
    for (auto _ : state) benchmark::DoNotOptimize(handlers::semantic::encode_semantic_tokens(tokens));
}
BENCHMARK(BM_EncodeSemanticTokens)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The whole request: lock, caches, conversion, encoding and the JSON answer.
void BM_SemanticTokensFullRequest(benchmark::State& state) {
    SemanticFixture f(static_cast<std::size_t>(state.range(0)));
    state::StateLock lock;
    {
        // The guard lives only in this block, so the write side is free again before the handler
        // receives the lock.
        auto w = lock.write();
        // Groups, text and version are stored under the same URI that the request names; a
        // different key in one of them would leave the request with an incomplete document.
        w->token_groups[f.uri] = f.groups;
        w->open_documents[f.uri] = f.text;
        w->document_versions[f.uri] = 1;
    }
    const nlohmann::json params{{"textDocument", {{"uri", f.uri}}}};
    for (auto _ : state) benchmark::DoNotOptimize(handlers::semantic::semantic_tokens_full(lock, params));
}
BENCHMARK(BM_SemanticTokensFullRequest)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Mapping a plugin's proposals (the macro catalogue is about this long).
void BM_MapCompletionItems(benchmark::State& state) {
    std::vector<tolm_formats::types::FormatCompletionItem> items(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].label = "macro" + std::to_string(i);
        items[i].detail = "control";
        // `$1` is a snippet tab stop, where the cursor lands after insertion, so this text goes
        // together with `is_snippet` being true.
        items[i].insert_text = "macro" + std::to_string(i) + " $1>>";
        items[i].is_snippet = true;
        items[i].data = nlohmann::json{{"type", "macro"}, {"name", items[i].label}};
    }
    for (auto _ : state) {
        nlohmann::json out = nlohmann::json::array();
        // The loop variable is a copy on purpose: it is moved from on the next line, and a
        // reference would leave emptied items for the following iteration. The cost of the copy is
        // part of the measured time.
        for (auto item : items) {
            out.push_back(handlers::completion::map_completion_item(std::move(item), true));
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MapCompletionItems)->Arg(100)->Arg(1000);

// A completion request that the plugin answers with nothing (every format
// but SugarCube): frame cost only.
void BM_CompletionRequestFrame(benchmark::State& state) {
    SemanticFixture f(1 << 16);
    state::StateLock lock;
    {
        auto w = lock.write();
        w->open_documents[f.uri] = f.text;
        w->token_groups[f.uri] = f.groups;
        w->workspace.config.format = "harlowe";
        // Set by hand, because the document is placed in the state directly and no indexing run
        // takes place here.
        w->workspace.indexed = true;
    }
    const nlohmann::json params{{"textDocument", {{"uri", f.uri}}}, {"position", {{"line", 3}, {"character", 4}}}};
    for (auto _ : state) benchmark::DoNotOptimize(handlers::completion::completion(lock, params, true));
}
BENCHMARK(BM_CompletionRequestFrame);

// Resolving a passage item; the workspace has `range(0)` passages with two
// links each.
void BM_ResolvePassageItem(benchmark::State& state) {
    state::StateLock lock;
    const auto passages = static_cast<std::size_t>(state.range(0));
    {
        auto w = lock.write();
        // Only whole documents of ten passages are made, so the count is rounded down to a
        // multiple of ten: 1000 gives 100 documents.
        for (std::size_t d = 0; d < passages / 10; ++d) {
            tolm_core::document::Document doc;
            doc.uri = "file:///bench/part" + std::to_string(d) + ".tw";
            for (std::size_t i = 0; i < 10; ++i) {
                tolm_core::passage::Passage p;
                p.name = "P" + std::to_string(d * 10 + i);
                // The chain link makes P4 the only passage pointing to P5, while the second link
                // points every passage at P0. Resolving P5 thus has one match to find among 2000
                // links at 1000 passages, and among 20000 at 10000.
                p.links.push_back({"P" + std::to_string(d * 10 + i + 1), std::nullopt, {}, std::nullopt});
                p.links.push_back({"P0", std::nullopt, {}, std::nullopt});
                doc.passages.push_back(std::move(p));
            }
            w->workspace.insert_document(std::move(doc));
        }
    }
    // P5 lies in the first document, so it exists as soon as the workspace has at least ten
    // passages.
    const nlohmann::json item{{"label", "P5"}, {"data", {{"type", "passage"}, {"name", "P5"}}}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            handlers::completion::completion_resolve(lock, item, handlers::helpers::markup::Markup::Markdown));
    }
}
BENCHMARK(BM_ResolvePassageItem)->Arg(1000)->Arg(10000);

}  // namespace
