// Completion at one position of the largest SugarCube story of the corpus:
// the default cascade in the middle of the text, and "<<" macro completion
// at its end (which scans the whole text for open blocks); and "<<" macro
// completion at the top and the bottom of one passage of N calls each
// holding an unclosed comment ("<<print /*x>>"), which reads the passage's
// tags: its cost should grow with N, not faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/document.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace {

namespace fs = std::filesystem;

// A story's text parsed into a workspace, as the server holds it.
struct Parsed {
    std::string text;
    tolm_formats::sugarcube::SugarCubePlugin plugin;
    tolm_core::workspace::Workspace workspace{tolm_core::uri::Url::parse("file:///bench").value()};
    std::vector<tolm_formats::plugin::PassageTokenGroup> groups;
    std::string uri = "file:///bench/story.tw";

    void load(std::string story_text) {
        text = std::move(story_text);
        auto parsed = plugin.parse_mut(uri, text);
        tolm_core::document::Document doc;
        doc.uri = uri;
        doc.passages = std::move(parsed.passages);
        groups = std::move(parsed.token_groups);
        workspace.insert_document(std::move(doc));
    }
};

struct Story : Parsed {
    std::uint32_t last_line = 0;
};

Story& story() {
    static Story s = [] {
        Story st;
        fs::path largest;
        std::uintmax_t size = 0;
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(TOLM_CORPUS_DIR) / "sugarcube")) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".tw" && ext != ".twee")) continue;
            if (entry.file_size() > size) {
                size = entry.file_size();
                largest = entry.path();
            }
        }
        std::ifstream in(largest, std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        st.load(buf.str() + "\n<<");
        st.last_line = static_cast<std::uint32_t>(std::count(st.text.begin(), st.text.end(), '\n'));
        return st;
    }();
    return s;
}

void BM_MacroCompletionAtEnd(benchmark::State& state) {
    auto& s = story();
    for (auto _ : state) {
        auto items = s.plugin.provide_completions(s.text, s.workspace, s.uri, s.last_line, 2, '<', s.groups);
        benchmark::DoNotOptimize(items);
    }
    state.SetLabel(std::to_string(s.text.size()) + " bytes");
}
BENCHMARK(BM_MacroCompletionAtEnd)->Unit(benchmark::kMicrosecond);

void BM_DefaultCascadeMidText(benchmark::State& state) {
    auto& s = story();
    for (auto _ : state) {
        auto items = s.plugin.provide_completions(s.text, s.workspace, s.uri, s.last_line / 2, 3, std::nullopt,
                                                  s.groups);
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_DefaultCascadeMidText)->Unit(benchmark::kMicrosecond);

// A passage of `calls` lines "<<print /*x>>", with "<<" typed on its first
// line or after its last.
struct CommentPassage : Parsed {
    std::uint32_t line = 0;

    CommentPassage(std::size_t calls, bool top) {
        std::string story = ":: StoryData\n{\"format\": \"SugarCube\", \"format-version\": \"2.37.3\"}\n\n:: Start\n";
        if (top) story += "<<\n";
        line = top ? 4 : static_cast<std::uint32_t>(4 + calls);
        for (std::size_t i = 0; i < calls; ++i) story += "<<print /*x>>\n";
        if (!top) story += "<<";
        load(std::move(story));
    }
};

void BM_MacroCompletionInCommentPassage(benchmark::State& state) {
    CommentPassage p(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        auto items = p.plugin.provide_completions(p.text, p.workspace, p.uri, p.line, 2, '<', p.groups);
        benchmark::DoNotOptimize(items);
    }
    state.SetLabel(state.range(1) != 0 ? "top" : "bottom");
}
BENCHMARK(BM_MacroCompletionInCommentPassage)
    ->ArgsProduct({{1000, 4000, 16000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
