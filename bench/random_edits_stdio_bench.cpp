// The long run of the randomised consistency check (the end-to-end tests run
// a few short sessions): many seeds of long editing sessions over real
// stories of every story format, each compared now and then and at its end
// with a fresh server on every answer an editor reads (some files begin with
// a byte order mark on disk). A mismatch fails the benchmark with the first
// differing answer. TOLM_RANDOM_SEEDS sets how many seeds each story gets
// (default 20), TOLM_RANDOM_FIRST_SEED the first.
// The counters give the sessions, steps and comparisons that ran clean.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../tests/e2e/random_session.hpp"

namespace {

const std::string kIfid = "D674C58C-DEFA-4F70-B7A2-27742230C0FC";
const std::string kStoryData = ":: StoryData\n{\"ifid\":\"" + kIfid +
                               "\",\"format\":\"SugarCube\",\"format-version\":\"2.36.1\",\"start\":\"Start\"}\n";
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
    options.steps = static_cast<int>(state.range(0));
    options.checkpoints = 9;
    int sessions = 0, steps = 0, edits = 0, comparisons = 0;
    for (auto _ : state) {
        for (unsigned seed = first_seed(); seed < first_seed() + seeds(); ++seed) {
            options.seed = seed;
            const auto outcome = tolm_test::run_random_session(options);
            if (!outcome.mismatches.empty()) {
                state.SkipWithError(("seed " + std::to_string(options.seed) + ": " + outcome.mismatches.front()).c_str());
                return;
            }
            ++sessions;
            steps += outcome.steps;
            edits += outcome.edits;
            comparisons += outcome.comparisons;
        }
    }
    state.counters["sessions"] = sessions;
    state.counters["steps"] = steps;
    state.counters["edits"] = edits;
    state.counters["comparisons"] = comparisons;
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
    o.marked = {"story-data.tw", "lab2.twee", "widgets.twee", "story.js", "tolm.json"};
    o.extra_files = {{"story-data.tw", kStoryData}, {"snippets.tw", kSnippets}};
    run(state, o);
}
BENCHMARK(BM_SugarCubeSessions)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HarloweSessions(benchmark::State& state) {
    tolm_test::RandomSessionOptions o;
    o.corpus_files = {"harlowe/lazerwalker__playfab-twine/index.twee",
                      "harlowe/manonamora__Twine-Template/Harlowe/Code Template/Saves and Settings/Settings Template.tw"};
    o.crlf = {"index.twee"};
    o.marked = {"index.twee", "snippets.tw"};
    o.extra_files = {{"snippets.tw", kSnippets}};
    run(state, o);
}
BENCHMARK(BM_HarloweSessions)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ChapbookSessions(benchmark::State& state) {
    tolm_test::RandomSessionOptions o;
    const std::string dir = "chapbook/abstractmachine__head-md-future-of-drawing-twee/";
    for (const char* file : {"story.twee", "passages/menu.twee", "passages/info.twee", "passages/planning.twee",
                             "passages/brief.twee"}) {
        o.corpus_files.push_back(dir + file);
    }
    o.crlf = {"info.twee"};
    o.marked = {"story.twee", "info.twee", "tolm.json"};
    o.extra_files = {{"snippets.tw", kSnippets}};
    run(state, o);
}
BENCHMARK(BM_ChapbookSessions)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SnowmanSessions(benchmark::State& state) {
    tolm_test::RandomSessionOptions o;
    const std::string dir = "snowman/islemaster__safari-colas/src/";
    o.corpus_files = {dir + "main.twee", dir + "cass.twee", dir + "flora.twee"};
    o.crlf = {"main.twee"};
    o.marked = {"main.twee", "flora.twee"};
    o.extra_files = {{"snippets.tw", kSnippets}, {"code.tw", tolm_test::kSnowmanTemplateCode}};
    run(state, o);
}
BENCHMARK(BM_SnowmanSessions)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

// Chapbook demo passages without a StoryData passage: no story format.
void BM_FormatlessSessions(benchmark::State& state) {
    tolm_test::RandomSessionOptions o;
    const std::string dir = "chapbook/klembot__chapbook/demo/";
    for (const char* file : {"forks.twee", "links.twee", "if-modifier.twee", "cloak-of-darkness.twee", "lookups.twee",
                             "cycling-link.twee"}) {
        o.corpus_files.push_back(dir + file);
    }
    o.crlf = {"links.twee"};
    o.marked = {"forks.twee", "lookups.twee"};
    o.extra_files = {{"snippets.tw", kSnippets}};
    run(state, o);
}
BENCHMARK(BM_FormatlessSessions)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
