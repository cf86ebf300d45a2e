// The Harlowe plugin over the real Harlowe stories of the test corpus: every
// file parses, and every record lands inside its file on the right bytes.
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/pattern_corpus_support.hpp"
#include "support/corpus_files.hpp"

namespace tolm_formats::harlowe {
namespace {

namespace fs = std::filesystem;

TEST(HarloweCorpus, EveryStoryParses) {
    const fs::path root = fs::path(TOLM_CORPUS_DIR) / "harlowe";
    if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
    HarlowePlugin plugin;
    tolm_test::CorpusChecks checks;
    checks.diagnostic_prefix = "hl-";
    checks.link = [](std::string_view text, const tolm_core::passage::Link& link) {
        const char open = text[link.span.start];
        EXPECT_TRUE(open == '[' || open == '(') << link.target;
    };
    checks.var = [](std::string_view text, const tolm_core::passage::VarOp& op) {
        EXPECT_EQ(text.substr(op.span.start, op.span.length()), op.name);
    };
    tolm_test::CorpusCounts counts;
    tolm_test::check_corpus(plugin, {root}, checks, counts);
    EXPECT_GT(counts.files, 0u);
    EXPECT_GT(counts.passages, 150u);
    EXPECT_GT(counts.links, 40u);  // most links here are (link-goto:) calls, which are not read as links
    EXPECT_GT(counts.vars, 50u);
    // Harlowe runs these stories without complaint: apostrophes in prose, the
    // possessive 's, hooks opening with "[[", ?name references and verbatim
    // code samples are no faults.
    EXPECT_EQ(counts.diagnostics, 0u);
}

}  // namespace
}  // namespace tolm_formats::harlowe
