// The core plugin over the real stories of the test corpus: every file
// parses, and every passage's header, name and links land where they should.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/header.hpp"
#include "formats/twine_core.hpp"
#include "support/corpus_files.hpp"

namespace tolm_formats::twine_core {
namespace {

namespace fs = std::filesystem;

TEST(TwineCoreCorpus, EveryStoryParsesConsistently) {
    const fs::path root = TOLM_CORPUS_DIR;
    // GTEST_SKIP returns from the test, so a checkout without the corpus is reported as skipped,
    // not failed.
    if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
    TwineCorePlugin core;
    std::size_t files = 0;
    std::size_t passages = 0;
    for (const auto& [path, text] : tolm_test::twee_files_below(root)) {
        const plugin::ParseResult r = core.parse_mut(path.string(), text);
        ++files;
        // The loop below uses one index for both lists, so their sizes must agree before it
        // starts.
        ASSERT_EQ(r.passages.size(), r.token_groups.size()) << path;
        for (std::size_t i = 0; i < r.passages.size(); ++i) {
            const auto& p = r.passages[i];
            const auto& g = r.token_groups[i];
            ASSERT_EQ(g.base_offset, p.span.start);
            ASSERT_EQ(text.compare(p.span.start, 2, "::"), 0) << path;
            // The header is parsed again from the passage's own slice, so a wrong span or name
            // shows up as a mismatch.
            const auto header = header::parse_twee_header(text.substr(p.span.start, p.span.length()), 0);
            ASSERT_TRUE(header) << path;
            EXPECT_EQ(header->name, p.name);
            ASSERT_GE(g.tokens.size(), 1u);
            for (const auto& link : p.links) {
                // This has to stop the test, because compare throws when its start lies beyond the
                // text.
                ASSERT_LE(link.span.end, text.size());
                EXPECT_EQ(text.compare(link.span.start, 2, "[["), 0);
                EXPECT_EQ(text.compare(link.span.end - 2, 2, "]]"), 0);
            }
            // Token starts are relative to the passage, hence the added base.
            for (const auto& token : g.tokens) ASSERT_LE(g.base_offset + token.start + token.length, text.size());
        }
        passages += r.passages.size();
    }
    EXPECT_GT(files, 0u);
    // Without a lower bound, a corpus that yields nothing would pass.
    EXPECT_GT(passages, 1000u);
}

}  // namespace
}  // namespace tolm_formats::twine_core
