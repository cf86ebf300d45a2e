// The Chapbook plugin over the Chapbook stories of the test corpus: every
// file parses, and every record lands inside its passage on the right bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "formats/chapbook/chapbook_plugin.hpp"

namespace tolm_formats::chapbook {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(ChapbookCorpus, EveryStoryParses) {
    const fs::path corpus(TOLM_CORPUS_DIR);
    // The Chapbook stories, and a Chapbook reference page filed among the
    // SugarCube ones because its StoryData names SugarCube.
    const std::vector<fs::path> roots = {corpus / "chapbook", corpus / "sugarcube" / "manonamora__Twine-Template" /
                                                                  "Chapbook"};
    if (!fs::is_directory(roots[0])) GTEST_SKIP() << "no corpus at " << roots[0];
    ChapbookPlugin plugin;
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
                    const std::string_view name = op.name;
                    const std::string_view written = std::string_view(text).substr(op.span.start, op.span.length());
                    if (name.rfind("modify.", 0) == 0) {
                        EXPECT_EQ(written, name.substr(7));
                    } else {
                        EXPECT_EQ(written, name);
                    }
                }
                for (const auto& block : p.blocks) {
                    const auto span = tolm_core::passage::block_span(block);
                    ASSERT_LE(span.end, text.size());
                }
                for (const auto& t : r.token_groups[i].tokens) ASSERT_LE(p.span.start + t.start + t.length, p.span.end);
                for (const auto& d : r.diagnostic_groups[i].diagnostics) {
                    ASSERT_LE(p.span.start + d.end, p.span.end);
                    EXPECT_EQ(d.code.rfind("cb-", 0), 0u);
                    ++diagnostics;
                }
                links += p.links.size();
                vars += p.var_ops.size();
            }
            passages += r.passages.size();
        }
    }
    EXPECT_GT(files, 40u);
    EXPECT_GT(passages, 150u);
    EXPECT_GT(links, 50u);
    // These stories keep their variables in vars sections, which are plain text here.
    EXPECT_GT(vars, 0u);
    std::cout << files << " files, " << passages << " passages, " << links << " links, " << vars << " variables, "
              << diagnostics << " diagnostics\n";
}

}  // namespace
}  // namespace tolm_formats::chapbook
