// The Harlowe plugin over the real Harlowe stories of the test corpus: every
// file parses, and every record lands inside its file on the right bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "formats/harlowe/harlowe_plugin.hpp"

namespace tolm_formats::harlowe {
namespace {

namespace fs = std::filesystem;

TEST(HarloweCorpus, EveryStoryParses) {
    const fs::path root = fs::path(TOLM_CORPUS_DIR) / "harlowe";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    HarlowePlugin plugin;
    std::size_t files = 0;
    std::size_t passages = 0;
    std::size_t links = 0;
    std::size_t vars = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".tw" && ext != ".twee")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        const plugin::ParseResult r = plugin.parse_mut("file://" + entry.path().string(), text);
        ++files;
        EXPECT_TRUE(r.success);
        ASSERT_EQ(r.passages.size(), r.token_groups.size()) << entry.path();
        ASSERT_EQ(r.passages.size(), r.diagnostic_groups.size()) << entry.path();
        for (std::size_t i = 0; i < r.passages.size(); ++i) {
            const auto& p = r.passages[i];
            ASSERT_EQ(r.token_groups[i].base_offset, p.span.start);
            ASSERT_LE(p.span.end, text.size());
            ASSERT_EQ(text.compare(p.span.start, 2, "::"), 0) << entry.path();
            for (const auto& link : p.links) {
                ASSERT_LE(link.span.end, p.span.end);
                ASSERT_GE(link.span.start, p.span.start);
                const char open = text[link.span.start];
                EXPECT_TRUE(open == '[' || open == '(') << entry.path() << " " << link.target;
            }
            for (const auto& op : p.var_ops) {
                ASSERT_LE(op.span.end, p.span.end);
                EXPECT_EQ(text.substr(op.span.start, op.span.length()), op.name);
            }
            for (const auto& block : p.blocks) {
                const auto span = tolm_core::passage::block_span(block);
                ASSERT_LE(span.end, text.size());
            }
            for (const auto& t : r.token_groups[i].tokens) ASSERT_LE(p.span.start + t.start + t.length, p.span.end);
            for (const auto& d : r.diagnostic_groups[i].diagnostics) {
                ASSERT_LE(p.span.start + d.end, p.span.end);
                EXPECT_EQ(d.code.rfind("hl-", 0), 0u);
            }
            links += p.links.size();
            vars += p.var_ops.size();
        }
        passages += r.passages.size();
    }
    EXPECT_GT(files, 0u);
    EXPECT_GT(passages, 150u);
    EXPECT_GT(links, 40u);  // most links here are (link-goto:) calls, which are not read as links
    EXPECT_GT(vars, 50u);
}

}  // namespace
}  // namespace tolm_formats::harlowe
