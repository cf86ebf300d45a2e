// Whole-file parses through the Chapbook and Snowman plugins; time per byte
// should stay flat as the file grows.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace {

// Appends whole passages until the text holds at least `size` bytes, so it overshoots by less than
// one passage, and a size of 0 gives an empty string. Each passage links to the next number, which
// leaves the last link pointing past the end of the story.
std::string chapbook_story(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        const std::string n = std::to_string(i);
        text += ":: Room " + n + " [tag]\n[modify]\nvisits: 1\n[/modify]\nCaf\xC3\xA9 {{ state.gold }} and [[Go->Room " +
                std::to_string(i + 1) + "]].\n[javascript]state.seen" + n + " = state.gold + 1[/javascript]\n\n";
    }
    return text;
}

std::string snowman_story(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        const std::string n = std::to_string(i);
        // The `if` block opens in one template tag and closes in another, with plain text between,
        // so neither tag is complete JavaScript by itself.
        text += ":: Room " + n + " [tag]\n<% s.seen" + n + " = s.gold + 1 %>Caf\xC3\xA9 <%= s.gold %> and [[Go->Room " +
                std::to_string(i + 1) + "]].\n<% if (window.story.state.flag) { %>x<% } %>\n\n";
    }
    return text;
}

void BM_ChapbookParse(benchmark::State& state) {
    const std::string text = chapbook_story(static_cast<std::size_t>(state.range(0)));
    tolm_formats::chapbook::ChapbookPlugin plugin;
    for (auto _ : state) benchmark::DoNotOptimize(plugin.parse_mut("", text));
    // Uses the generated length, not the requested one, because the text runs slightly past
    // `range(0)`.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The second size is 16 times the first, so a linear parse takes about 16 times as long.
BENCHMARK(BM_ChapbookParse)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_SnowmanParse(benchmark::State& state) {
    const std::string text = snowman_story(static_cast<std::size_t>(state.range(0)));
    tolm_formats::snowman::SnowmanPlugin plugin;
    for (auto _ : state) benchmark::DoNotOptimize(plugin.parse_mut("", text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SnowmanParse)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
