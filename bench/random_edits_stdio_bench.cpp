// The long run of the randomised consistency check (the end-to-end tests run
// a few short sessions): many seeds of long editing sessions over real
// stories, each compared with a fresh server. A mismatch fails the
// benchmark with the first differing document. TOLM_RANDOM_SEEDS sets how
// many seeds each story gets (default 20), TOLM_RANDOM_FIRST_SEED the first.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../tests/e2e/random_session.hpp"

namespace {

const std::string kStoryData =
    ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
    "\"format-version\":\"2.36.1\",\"start\":\"Start\"}\n";
const std::string kSnippets =
    ":: Hallway\r\nA second hallway. [[Start]] [[\xF0\x9F\x8E\x89 Party]]\r\n\r\n"
    ":: \xF0\x9F\x8E\x89 Party\r\nCaf\x65\xCC\x81 [[Nowhere]]\r\n";

unsigned seeds() {
    const char* env = std::getenv("TOLM_RANDOM_SEEDS");
    return env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20u;
}

// The first seed (TOLM_RANDOM_FIRST_SEED, default 1001), to run one again.
unsigned first_seed() {
    const char* env = std::getenv("TOLM_RANDOM_FIRST_SEED");
    return env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 1001u;
}

void run(benchmark::State& state, tolm_test::RandomSessionOptions options) {
    int edits = 0;
    for (auto _ : state) {
        for (unsigned seed = first_seed(); seed < first_seed() + seeds(); ++seed) {
            options.seed = seed;
            const auto outcome = tolm_test::run_random_session(options);
            edits += outcome.edits;
            if (!outcome.mismatches.empty()) {
                state.SkipWithError(("seed " + std::to_string(options.seed) + ": " + outcome.mismatches.front()).c_str());
                return;
            }
        }
    }
    state.counters["edits"] = edits;
}

void BM_SugarCubeSessions(benchmark::State& state) {
    tolm_test::RandomSessionOptions o;
    const std::string dir = "sugarcube/sawmac__miskatonic-revisited/src/";
    for (const char* file : {"start.twee", "office.twee", "lab1.twee", "lab2.twee", "lab3.twee", "closet.twee",
                             "arkham.twee", "lecture.twee", "widgets.twee", "story.js"}) {
        o.corpus_files.push_back(dir + file);
    }
    // Widget definitions and the StoryData passage are edited too: their
    // effect on other files is derived again when they change.
    o.read_only = {"story.js"};
    o.crlf = {"office.twee", "lab2.twee"};
    o.extra_files = {{"story-data.tw", kStoryData}, {"snippets.tw", kSnippets}};
    o.steps = static_cast<int>(state.range(0));
    run(state, o);
}
BENCHMARK(BM_SugarCubeSessions)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TweeSessions(benchmark::State& state) {
    tolm_test::RandomSessionOptions o;
    const std::string dir = "chapbook/klembot__chapbook/demo/";
    for (const char* file : {"forks.twee", "links.twee", "if-modifier.twee", "cloak-of-darkness.twee", "lookups.twee",
                             "cycling-link.twee"}) {
        o.corpus_files.push_back(dir + file);
    }
    o.crlf = {"links.twee"};
    o.extra_files = {{"snippets.tw", kSnippets}};
    o.steps = static_cast<int>(state.range(0));
    run(state, o);
}
BENCHMARK(BM_TweeSessions)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HarloweSessions(benchmark::State& state) {
    tolm_test::RandomSessionOptions o;
    o.corpus_files = {"harlowe/lazerwalker__playfab-twine/index.twee",
                      "harlowe/manonamora__Twine-Template/Harlowe/Code Template/Saves and Settings/Settings Template.tw"};
    o.crlf = {"index.twee"};
    o.extra_files = {{"snippets.tw", kSnippets}};
    o.steps = static_cast<int>(state.range(0));
    run(state, o);
}
BENCHMARK(BM_HarloweSessions)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
