// Passage-body parse of SugarCube markup: a typical mixed passage repeated to
// the size given as the argument (bytes), and long single lines that stress
// the scanner's searches.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/sugarcube/parser/body_parse.hpp"

namespace {

using tolm_formats::sugarcube::ast::PassageBodyKind;
using tolm_formats::sugarcube::parser::parse_passage_body;

// Both block macros opened here are closed again, so repeating the chunk does not nest deeper, and
// the final newline lets the next copy's heading start a line.
const char* kChunk =
    "!! The Hall\n"
    "You stand in a ''dusty'' hall, $name. A //cold// draught blows.\n"
    "<<if $gold gt 5>>\n"
    "  <<set $gold to $gold - 5>>You buy a @@color:red;lamp@@.\n"
    "<<elseif $visited>>Nothing here. /* note */\n"
    "<<else>><<link \"Leave\" \"Street\">><<set _t to 1>><</link>><</if>>\n"
    "* [[North->Library]]\n"
    "* [[South|Garden][$dir to 's']]\n"
    "|!Item|!Cost|h\n|Lamp|5|\n"
    "<<switch $mood>><<case 'glad'>>Smile.<<default>>Frown.<</switch>>\n";

// Appends whole chunks until the size is reached, so the result can overshoot: 65536 bytes of the
// 6-byte "@@x@@ " take 10923 copies, 65538 bytes. The chunk must not be empty, or the loop would
// not end.
std::string repeat_to(std::string_view chunk, std::size_t size) {
    std::string s;
    while (s.size() < size) s += chunk;
    return s;
}

void BM_MixedPassage(benchmark::State& state) {
    const std::string body = repeat_to(kChunk, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(parse_passage_body(body, PassageBodyKind::Story));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MixedPassage)->RangeMultiplier(8)->Range(1 << 10, 1 << 20);

void BM_LongLine(benchmark::State& state) {
    // No chunk holds a newline, so the body is one long line. The last chunk never closes its
    // macro: 65536 bytes of it hold 8192 open ifs.
    const char* chunks[] = {"a//b @x ", "@@x@@ ", "x // y ", "<<if 1>>"};
    const std::string body = repeat_to(chunks[state.range(0)], static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(parse_passage_body(body, PassageBodyKind::Story));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_LongLine)->ArgsProduct({{0, 1, 2, 3}, {1 << 16, 1 << 20}});

}  // namespace
