// Edits in the middle of a 10 MB text: each must stay far below a millisecond.
#include <benchmark/benchmark.h>

#include <string>

#include "core/document.hpp"
#include "core/rope.hpp"

namespace {

using tolm_core::rope::Rope;

std::string ten_megabytes() {
    std::string text;
    // The loop stops just after passing 10 MiB, and a passage is well under 256 bytes, so the
    // string does not reallocate.
    text.reserve(10 * 1024 * 1024 + 256);
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i) {
        text += ":: Passage " + std::to_string(i) + " [tag]\nSome story text with caf\xC3\xA9 and [[a link->Next]].\n\n";
    }
    return text;
}

// Built once. Each benchmark makes its own rope or document from it, so edits do not carry over.
const std::string& big_text() {
    static const std::string text = ten_megabytes();
    return text;
}

// One insertion and one deletion per iteration, so the text keeps its size.
void BM_RopeInsertDeleteMiddle(benchmark::State& state) {
    Rope rope(big_text());
    // Stays valid for the whole loop, because each pair of edits restores the length.
    const std::size_t mid = rope.len_bytes() / 2;
    for (auto _ : state) {
        // An empty range inserts: five bytes go in at mid, and the next call removes mid to mid +
        // 5 again. The reported time covers both edits.
        rope.replace_bytes(mid, mid, "hello");
        rope.replace_bytes(mid, mid + 5, "");
        benchmark::DoNotOptimize(rope.len_bytes());
    }
}
BENCHMARK(BM_RopeInsertDeleteMiddle)->Unit(benchmark::kMicrosecond);

// The same through the snapshot, with the byte-to-character conversions.
void BM_SnapshotApplyChangeMiddle(benchmark::State& state) {
    tolm_core::document::Document doc;
    doc.set_snapshot_from_text(big_text());
    // Refers into doc, which must outlive the loop.
    auto& snap = *doc.snapshot;
    const std::size_t mid = snap.text.len_bytes() / 2;
    for (auto _ : state) {
        snap.apply_change(mid, mid, "x");
        snap.apply_change(mid, mid + 1, "");
        benchmark::DoNotOptimize(snap.text.len_bytes());
    }
}
BENCHMARK(BM_SnapshotApplyChangeMiddle)->Unit(benchmark::kMicrosecond);

void BM_RopeByteToChar(benchmark::State& state) {
    Rope rope(big_text());
    std::size_t at = 12345;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rope.byte_to_char(at));
        // Jumps around the text so that lookups do not repeat one spot: 12345 gives 97,760,068
        // before the remainder brings it below the length.
        at = (at * 7919 + 13) % rope.len_bytes();
    }
}
BENCHMARK(BM_RopeByteToChar)->Unit(benchmark::kMicrosecond);

void BM_RopeBuild10MB(benchmark::State& state) {
    for (auto _ : state) {
        // The rope is also destroyed in each iteration, so that time is included.
        Rope rope(big_text());
        benchmark::DoNotOptimize(rope.len_chars());
    }
}
BENCHMARK(BM_RopeBuild10MB)->Unit(benchmark::kMillisecond);

void BM_RopeToString10MB(benchmark::State& state) {
    // Built outside the loop, which leaves just the conversion to be timed.
    Rope rope(big_text());
    for (auto _ : state) benchmark::DoNotOptimize(rope.to_string());
}
BENCHMARK(BM_RopeToString10MB)->Unit(benchmark::kMillisecond);

}  // namespace
