// The Snowman plugin over the Snowman stories of the test corpus: every
// file parses, and every record lands inside its passage on the right bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(SnowmanCorpus, EveryStoryParses) {
    const fs::path corpus(TOLM_CORPUS_DIR);
    const std::vector<fs::path> roots = {corpus / "snowman"};
    if (!fs::is_directory(roots[0])) GTEST_SKIP() << "no corpus at " << roots[0];
    SnowmanPlugin plugin;
    std::size_t files = 0, passages = 0, links = 0, vars = 0, diagnostics = 0;
    for (const fs::path& root : roots) {
        if (!fs::is_directory(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".tw" && ext != ".twee")) continue;
            const std::string text = read_file(entry.path());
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
                    ASSERT_GE(link.span.start, p.span.start);
                    ASSERT_LE(link.span.end, p.span.end);
                    EXPECT_EQ(text.compare(link.span.start, 2, "[["), 0) << entry.path() << " " << link.target;
                }
                for (const auto& op : p.var_ops) {
                    ASSERT_GE(op.span.start, p.span.start);
                    ASSERT_LE(op.span.end, p.span.end);
                    const std::string_view written = std::string_view(text).substr(op.span.start, op.span.length());
                    EXPECT_TRUE(written == "s." + op.name || written == "window.story.state." + op.name)
                        << entry.path() << " " << written;
                }
                for (const auto& block : p.blocks) {
                    const auto span = tolm_core::passage::block_span(block);
                    ASSERT_LE(span.end, text.size());
                }
                for (const auto& t : r.token_groups[i].tokens) ASSERT_LE(p.span.start + t.start + t.length, p.span.end);
                for (const auto& d : r.diagnostic_groups[i].diagnostics) {
                    ASSERT_LE(p.span.start + d.end, p.span.end);
                    EXPECT_EQ(d.code.rfind("sm-", 0), 0u);
                    ++diagnostics;
                }
                links += p.links.size();
                vars += p.var_ops.size();
            }
            passages += r.passages.size();
        }
    }
    EXPECT_GT(files, 40u);
    EXPECT_GT(passages, 300u);
    EXPECT_GT(links, 100u);
    EXPECT_GT(vars, 50u);
    std::cout << files << " files, " << passages << " passages, " << links << " links, " << vars << " variables, "
              << diagnostics << " diagnostics\n";
}

}  // namespace
}  // namespace tolm_formats::snowman
