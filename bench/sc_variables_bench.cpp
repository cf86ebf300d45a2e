// Variable tree under editing load: 50,000 accesses of "$player.stats.x"
// style paths across 1,000 passages in 100 files, then one file's removal
// and re-recording, as a re-parse after a keystroke does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/sugarcube/registries/var_extract.hpp"
#include "formats/sugarcube/registries/variable_tree.hpp"

namespace vt = tolm_formats::sugarcube::registries::variable_tree;

namespace {

// Measures a variable tree's operations on one fixed set of accesses. make_workload writes passage
// bodies and works out the offsets of the variable paths in them, workload keeps that result for
// the whole process, and record_passage feeds one passage into a tree. The recording benchmark
// fills a new tree per iteration; the others fill theirs before the timed loop, then query it or
// take a part out and put it back. Passages lie in file order, so passage p of file f is at index
// f * kPassagesPerFile + p.
constexpr int kFiles = 100;
constexpr int kPassagesPerFile = 10;
constexpr int kAccessesPerPassage = 50;  // 100 * 10 * 50 = 50,000

// Offsets count from the start of the passage body, with the end exclusive. The name keeps its
// `$`; the path omits the dot that joins the two.
struct Access {
    std::string name;
    std::string path;
    std::uint64_t start;
    std::uint64_t end;
    std::vector<vt::Span> segments;
    vt::VarAccessKind kind;
};

struct PassageData {
    std::string name;
    std::string file;
    std::string body;
    std::vector<Access> accesses;
};

std::vector<PassageData> make_workload() {
    std::vector<PassageData> passages;
    for (int f = 0; f < kFiles; ++f) {
        for (int p = 0; p < kPassagesPerFile; ++p) {
            PassageData data;
            // Numbered across files, so no two passages share a name; remove_passage is given
            // nothing else to find one by.
            data.name = "Passage " + std::to_string(f * kPassagesPerFile + p);
            data.file = "file:///story/part" + std::to_string(f) + ".tw";
            for (int a = 0; a < kAccessesPerPassage; ++a) {
                // Plain arithmetic makes the mix repeatable. With f = 0, p = 0, a = 1, k is 31: 31
                // % 4 is 3, so the name is $npc31, and 31 % 25 gives stats.x6.
                const int k = f * 7919 + p * 104729 + a * 31;
                Access acc;
                acc.name = "$" + std::string(k % 4 == 0 ? "player" : "npc" + std::to_string(k % 40));
                acc.path = "stats.x" + std::to_string(k % 25);
                // Read before the text is appended, then moved past the six characters of `<<set
                // `. The first access, $player.stats.x0, spans 6 to 22, with segments 6-13, 14-19
                // and 20-22.
                acc.start = data.body.size();
                data.body += "<<set " + acc.name + "." + acc.path + " to 1>>\n";
                acc.start += 6;
                acc.end = acc.start + acc.name.size() + 1 + acc.path.size();
                const std::uint64_t stats = acc.start + acc.name.size() + 1;
                acc.segments = {{acc.start, acc.start + acc.name.size()}, {stats, stats + 5}, {stats + 6, acc.end}};
                acc.kind = a % 3 == 0 ? vt::VarAccessKind::Write : vt::VarAccessKind::Read;
                data.accesses.push_back(std::move(acc));
            }
            passages.push_back(std::move(data));
        }
    }
    return passages;
}

const std::vector<PassageData>& workload() {
    static const std::vector<PassageData> data = make_workload();
    return data;
}

void record_passage(vt::VariableTree& tree, const PassageData& p) {
    // One index serves all accesses of the passage. Building it here puts its cost into the timed
    // loops that record again.
    const vt::LineIndex lines(p.body);
    for (const Access& a : p.accesses) {
        tree.record_var(a.name, false, a.kind, p.name, p.file, a.start, a.end, a.path, lines, a.segments,
                        vt::Span{a.start - 6, a.end + 7}, {});
    }
}

void record_all(vt::VariableTree& tree) {
    for (const PassageData& p : workload()) record_passage(tree, p);
}

void BM_RecordAllAccesses(benchmark::State& state) {
    // Builds the shared data before timing starts; otherwise the first record_all could pay for it
    // inside the loop.
    workload();
    for (auto _ : state) {
        vt::VariableTree tree;
        record_all(tree);
        benchmark::DoNotOptimize(tree.path_index().size());
    }
    state.SetItemsProcessed(state.iterations() * kFiles * kPassagesPerFile * kAccessesPerPassage);
}
BENCHMARK(BM_RecordAllAccesses)->Unit(benchmark::kMillisecond);

void BM_RemoveAndReaddOneFile(benchmark::State& state) {
    vt::VariableTree tree;
    record_all(tree);
    const int file = 42;
    // Has to match the URI spelling in make_workload, since the accesses were recorded under that
    // string.
    const std::string uri = "file:///story/part" + std::to_string(file) + ".tw";
    for (auto _ : state) {
        tree.remove_file(uri);
        for (int p = 0; p < kPassagesPerFile; ++p) record_passage(tree, workload()[file * kPassagesPerFile + p]);
    }
    state.SetItemsProcessed(state.iterations() * kPassagesPerFile * kAccessesPerPassage);
}
BENCHMARK(BM_RemoveAndReaddOneFile)->Unit(benchmark::kMicrosecond);

void BM_RemoveAndReaddOnePassage(benchmark::State& state) {
    vt::VariableTree tree;
    record_all(tree);
    // Index 423 is passage 3 of file 42.
    const PassageData& p = workload()[423];
    for (auto _ : state) {
        tree.remove_passage(p.name);
        record_passage(tree, p);
    }
}
BENCHMARK(BM_RemoveAndReaddOnePassage)->Unit(benchmark::kMicrosecond);

void BM_PathAtOffset(benchmark::State& state) {
    vt::VariableTree tree;
    record_all(tree);
    const PassageData& p = workload()[500];
    // Segment 2 is the `xN` part, at least two characters long, so one past its start still lies
    // inside it.
    const std::uint64_t offset = p.accesses[10].segments[2].start + 1;
    for (auto _ : state) benchmark::DoNotOptimize(tree.path_at_offset(p.file, p.name, offset));
}
BENCHMARK(BM_PathAtOffset)->Unit(benchmark::kMicrosecond);

void BM_BuildTreeView(benchmark::State& state) {
    vt::VariableTree tree;
    record_all(tree);
    for (auto _ : state) benchmark::DoNotOptimize(tree.build_tree({}).size());
}
BENCHMARK(BM_BuildTreeView)->Unit(benchmark::kMillisecond);

}  // namespace

