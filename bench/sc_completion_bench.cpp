// Completion at one position of the largest SugarCube story of the corpus:
// the default cascade in the middle of the text, and "<<" macro completion
// at its end (which scans the whole text for open blocks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/document.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace {

namespace fs = std::filesystem;

struct Story {
    std::string text;
    tolm_formats::sugarcube::SugarCubePlugin plugin;
    tolm_core::workspace::Workspace workspace{tolm_core::uri::Url::parse("file:///corpus").value()};
    std::vector<tolm_formats::plugin::PassageTokenGroup> groups;
    std::string uri = "file:///corpus/story.tw";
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
        st.text = buf.str() + "\n<<";
        auto parsed = st.plugin.parse_mut(st.uri, st.text);
        tolm_core::document::Document doc;
        doc.uri = st.uri;
        doc.passages = std::move(parsed.passages);
        st.groups = std::move(parsed.token_groups);
        st.workspace.insert_document(std::move(doc));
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

}  // namespace
