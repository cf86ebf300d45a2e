// The SugarCube plugin over the real SugarCube stories of the test corpus:
// every Twee and script file parses, and every record, token and diagnostic
// lands inside its passage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/sugarcube/sugarcube_plugin.hpp"
#include "support/corpus_files.hpp"

namespace tolm_formats::sugarcube {
namespace {

namespace fs = std::filesystem;

// A failed ASSERT returns from this helper only, so the caller goes on to the next file and one
// run can report several bad files.
void check_result(const plugin::ParseResult& r, const std::string& text, const fs::path& path) {
    EXPECT_TRUE(r.success);
    // Only the counts are compared: groups come in processing order, which can differ from the
    // file order of the passages, so an index must not pair them.
    ASSERT_EQ(r.passages.size(), r.token_groups.size()) << path;
    ASSERT_EQ(r.passages.size(), r.diagnostic_groups.size()) << path;
    for (const auto& p : r.passages) {
        // Ends are exclusive and relative to the base offset, so the last passage may end exactly
        // at the text's size.
        ASSERT_LE(p.base_offset + p.span.end, text.size()) << path << " " << p.name;
        for (const auto& l : p.links) ASSERT_LE(l.span.end, p.span.end) << path << " " << p.name;
        // Writes decomposed from object literals span their keys, so only
        // the bounds are checked.
        for (const auto& op : p.var_ops) {
            ASSERT_LE(op.span.start, op.span.end) << path << " " << p.name;
            ASSERT_LE(op.span.end, p.span.end) << path << " " << p.name;
            EXPECT_TRUE(op.name.starts_with("$") || op.name.starts_with("_")) << path << " " << op.name;
        }
    }
    for (const auto& g : r.token_groups) {
        // Tokens store a length instead of an end, and their group brings its own base offset.
        for (const auto& t : g.tokens) ASSERT_LE(g.base_offset + t.start + t.length, text.size()) << path;
    }
    for (const auto& g : r.diagnostic_groups) {
        for (const auto& d : g.diagnostics) {
            ASSERT_LE(d.start, d.end) << path;
            ASSERT_LE(g.base_offset + d.end, text.size()) << path << " " << d.code;
            // Searching backwards from position 0 can match only there, which makes this a prefix
            // test.
            EXPECT_EQ(d.code.rfind("sc-", 0), 0u) << path;
        }
    }
}

TEST(SugarCubeCorpus, EveryStoryParsesThroughThePlugin) {
    const fs::path root = fs::path(TOLM_CORPUS_DIR) / "sugarcube";
    if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
    // One plugin reads every file, so widgets and settings from earlier files stay in effect; the
    // checks must hold in whatever order the directory walk yields.
    SugarCubePlugin plugin;
    std::size_t files = 0, passages = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".tw" && ext != ".twee" && ext != ".js")) continue;
        // Binary mode keeps carriage returns, so offsets count the bytes on disk.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        const std::string uri = "file://" + entry.path().string();
        plugin::ParseResult r;
        if (ext == ".js") {
            auto script = plugin.parse_script_file_mut(uri, text);
            ASSERT_TRUE(script) << entry.path();
            ASSERT_EQ(script->passages.size(), 1u);
            r = std::move(*script);
        } else {
            r = plugin.parse_mut(uri, text);
        }
        ++files;
        passages += r.passages.size();
        check_result(r, text, entry.path());
    }
    // These floors keep the test from passing when the walk finds few or no stories.
    EXPECT_GT(files, 200u);
    EXPECT_GT(passages, 1000u);
}

}  // namespace
}  // namespace tolm_formats::sugarcube
