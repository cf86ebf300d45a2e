// The Snowman plugin over the Snowman stories of the test corpus: every
// file parses, and every record lands inside its passage on the right bytes.
#include <iostream>

#include "formats/pattern_corpus_support.hpp"
#include "formats/snowman/snowman_plugin.hpp"
#include "support/corpus_files.hpp"

namespace tolm_formats::snowman {
namespace {

namespace fs = std::filesystem;

TEST(SnowmanCorpus, EveryStoryParses) {
    const fs::path root = fs::path(TOLM_CORPUS_DIR) / "snowman";
    if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
    SnowmanPlugin plugin;
    tolm_test::CorpusChecks checks;
    checks.diagnostic_prefix = "sm-";
    checks.link = [](std::string_view text, const tolm_core::passage::Link& link) {
        EXPECT_EQ(text.substr(link.span.start, 2), "[[") << link.target;
    };
    checks.var = [](std::string_view text, const tolm_core::passage::VarOp& op) {
        const std::string_view written = text.substr(op.span.start, op.span.length());
        EXPECT_TRUE(written == "s." + op.name || written == "window.story.state." + op.name ||
                    written == "story.state." + op.name)
            << written;
    };
    tolm_test::CorpusCounts counts;
    tolm_test::check_corpus(plugin, {root}, checks, counts);
    EXPECT_GT(counts.files, 40u);
    EXPECT_GT(counts.passages, 300u);
    EXPECT_GT(counts.links, 100u);
    EXPECT_GT(counts.vars, 50u);
    // Snowman runs these stories without complaint (the cookbook's arrays
    // recipe sets its state in the story JavaScript).
    EXPECT_EQ(counts.diagnostics, 0u);
    std::cout << counts.files << " files, " << counts.passages << " passages, " << counts.links << " links, "
              << counts.vars << " variables, " << counts.diagnostics << " diagnostics\n";
}

}  // namespace
}  // namespace tolm_formats::snowman
