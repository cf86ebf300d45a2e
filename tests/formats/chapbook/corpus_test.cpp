// The Chapbook plugin over the Chapbook stories of the test corpus: every
// file parses, and every record lands inside its passage on the right bytes.
#include <iostream>

#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/pattern_corpus_support.hpp"
#include "support/corpus_files.hpp"

namespace tolm_formats::chapbook {
namespace {

namespace fs = std::filesystem;

TEST(ChapbookCorpus, EveryStoryParses) {
    const fs::path corpus(TOLM_CORPUS_DIR);
    // The Chapbook stories, and a Chapbook reference page filed among the
    // SugarCube ones because its StoryData names SugarCube.
    const std::vector<fs::path> roots = {corpus / "chapbook",
                                         corpus / "sugarcube" / "manonamora__Twine-Template" / "Chapbook"};
    if (auto why = tolm_test::missing_corpus(roots[0])) GTEST_SKIP() << *why;
    ChapbookPlugin plugin;
    tolm_test::CorpusChecks checks;
    checks.diagnostic_prefix = "cb-";
    checks.link = [](std::string_view text, const tolm_core::passage::Link& link) {
        EXPECT_EQ(text.substr(link.span.start, 2), "[[") << link.target;
    };
    checks.var = [](std::string_view text, const tolm_core::passage::VarOp& op) {
        const std::string_view name = op.name;
        const std::string_view written = text.substr(op.span.start, op.span.length());
        EXPECT_EQ(written, name.rfind("modify.", 0) == 0 ? name.substr(7) : name);
    };
    tolm_test::CorpusCounts counts;
    tolm_test::check_corpus(plugin, roots, checks, counts);
    EXPECT_GT(counts.files, 40u);
    EXPECT_GT(counts.passages, 150u);
    EXPECT_GT(counts.links, 50u);
    // These stories keep their variables in vars sections, which are plain text here.
    EXPECT_GT(counts.vars, 0u);
    // Chapbook runs these stories without complaint.
    EXPECT_EQ(counts.diagnostics, 0u);
    std::cout << counts.files << " files, " << counts.passages << " passages, " << counts.links << " links, "
              << counts.vars << " variables, " << counts.diagnostics << " diagnostics\n";
}

}  // namespace
}  // namespace tolm_formats::chapbook
