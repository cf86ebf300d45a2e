// SugarCube JavaScript analysis: a 10,000-line script passage and 5,000
// inline expressions, each rewritten, parsed and walked; plus validation.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/sugarcube/js/js_annotate.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/js/js_validate.hpp"

namespace {

using namespace tolm_formats::sugarcube;

// Times three library calls over one synthetic script and a fourth over a list of short
// expressions. The script cycles through eight fixed lines, so 10,000 lines hold each of them
// 1,250 times and the text is the same in each run. The inputs are built before the timed loops,
// which keeps that cost out of the figures. Results pass through DoNotOptimize, so the compiler
// cannot drop work whose outcome is otherwise unused.
std::string script_passage(std::size_t lines) {
    static const char* kLines[] = {
        "State.variables.gold = [1, [2, 3], {a: 4}];",
        "if ($hp lte 0 and not $dead) { $dead to true; }",
        "Macro.add('greet', { tags: null, handler() { this.output.append(_name); } });",
        "var $total = $items.reduce(function (a, b) { return a + b; }, 0); // sum",
        "setup.shop = { sword: 10, shield: 15 }; /* prices */",
        "for (let i = 0; i < $list.length; i++) { $list.push(i * 2); }",
        "window.show = (x) => Math.max(x, _tmp.value) + `a${x}b`;",
        "$(\"#out\").is(\":visible\") && $(document).not(\".x\");",
    };
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        out += kLines[i % (sizeof kLines / sizeof *kLines)];
        // The newline also ends the trailing comment of the `$total` line; without it the rest of
        // the script would be commented out.
        out += '\n';
    }
    return out;
}

void BM_ScriptPassage10kLines(benchmark::State& state) {
    const std::string text = script_passage(10000);
    for (auto _ : state) {
        // A new passage per iteration keeps annotations from carrying over; its construction and
        // destruction count in the measured time.
        ast::PassageAst passage;
        js::js_annotate::annotate_js(passage, text, true, true);
        benchmark::DoNotOptimize(passage);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScriptPassage10kLines)->Unit(benchmark::kMillisecond);

void BM_ValidateScriptPassage10kLines(benchmark::State& state) {
    const std::string text = script_passage(10000);
    for (auto _ : state) benchmark::DoNotOptimize(js::js_validate::validate_script_passage(text, 0, true));
}
BENCHMARK(BM_ValidateScriptPassage10kLines)->Unit(benchmark::kMillisecond);

void BM_Preprocess10kLines(benchmark::State& state) {
    const std::string text = script_passage(10000);
    for (auto _ : state) benchmark::DoNotOptimize(js::js_preprocess::preprocess_for_js(text, true));
}
BENCHMARK(BM_Preprocess10kLines)->Unit(benchmark::kMillisecond);

void BM_InlineExpressions5k(benchmark::State& state) {
    static const char* kExpressions[] = {
        "$gold to $gold + 5", "$name is \"Ann\" and $visited.length gt 2", "either(\"a\", \"b\", $c)",
        "_i lt $list.length", "{sword: 1, bag: [2, 3]}", "def $flag or ndef _tmp.a", "$list.push(_item)",
    };
    std::vector<std::string> exprs;
    // The 7 is the length of kExpressions and has to change with it: a larger divisor would read
    // past the array.
    for (std::size_t i = 0; i < 5000; ++i) exprs.emplace_back(kExpressions[i % 7]);
    for (auto _ : state) {
        std::size_t ops = 0;
        for (std::size_t i = 0; i < exprs.size(); ++i) {
            // The second argument advances by 40 per expression, one more than the longest text
            // (39 characters).
            ops += js::js_annotate::analyze_js_snippet(exprs[i], i * 40, false).var_ops.size();
        }
        benchmark::DoNotOptimize(ops);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * exprs.size()));
}
BENCHMARK(BM_InlineExpressions5k)->Unit(benchmark::kMillisecond);

}  // namespace
