/*
 * Parses story files from disk with one plugin and stops at the first record that breaks a
 * structural rule. A test passes its folders, optional callbacks for checks of its own and a
 * counter object; each file is read as raw bytes, parsed, and its passages are walked together
 * with their token and diagnostic groups. The counters are only added to, so one object can sum up
 * several calls.
 */
#pragma once
// Runs a pattern plugin over every .tw/.twee file below some corpus folders and
// checks the invariants every plugin keeps: one token and one diagnostic group
// per passage, every record inside its passage, headers where the spans say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/plugin/format_plugin.hpp"

namespace tolm_test {

struct CorpusCounts {
    std::size_t files = 0, passages = 0, links = 0, vars = 0, diagnostics = 0;
};

struct CorpusChecks {
    // The plugin's diagnostic code prefix ("hl-", "cb-", "sm-").
    std::string diagnostic_prefix;
    // Called with the file text for each link and each variable operation.
    std::function<void(std::string_view text, const tolm_core::passage::Link&)> link;
    std::function<void(std::string_view text, const tolm_core::passage::VarOp&)> var;
};

// Binary mode keeps "\r\n" as two bytes, so the parser's byte offsets fit the file. A file that
// cannot be opened reads as an empty string.
inline std::string read_corpus_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A failed ASSERT returns from this function only. The calling test goes on, with counts that
// cover just the part reached.
inline void check_corpus(tolm_formats::plugin::FormatPluginMut& plugin,
                         const std::vector<std::filesystem::path>& roots, const CorpusChecks& checks,
                         CorpusCounts& counts) {
    namespace fs = std::filesystem;
    for (const fs::path& root : roots) {
        if (!fs::is_directory(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".tw" && ext != ".twee")) continue;
            const std::string text = read_corpus_file(entry.path());
            const auto r = plugin.parse_mut("file://" + entry.path().string(), text);
            ++counts.files;
            EXPECT_TRUE(r.success);
            // The sizes must agree before the loop, which uses one index for all three lists.
            ASSERT_EQ(r.passages.size(), r.token_groups.size()) << entry.path();
            ASSERT_EQ(r.passages.size(), r.diagnostic_groups.size()) << entry.path();
            for (std::size_t i = 0; i < r.passages.size(); ++i) {
                const auto& p = r.passages[i];
                ASSERT_EQ(r.token_groups[i].base_offset, p.span.start);
                ASSERT_LE(p.span.end, text.size());
                ASSERT_EQ(text.compare(p.span.start, 2, "::"), 0) << entry.path();
                for (const auto& link : p.links) {
                    // Links and variable operations hold file offsets and are compared directly;
                    // tokens and diagnostics count from the passage start, which is added to them
                    // below.
                    ASSERT_GE(link.span.start, p.span.start);
                    ASSERT_LE(link.span.end, p.span.end);
                    // An unset callback is skipped, as calling an empty std::function throws.
                    if (checks.link) checks.link(text, link);
                }
                for (const auto& op : p.var_ops) {
                    ASSERT_GE(op.span.start, p.span.start);
                    ASSERT_LE(op.span.end, p.span.end);
                    if (checks.var) checks.var(text, op);
                }
                for (const auto& block : p.blocks) {
                    // A block's end is held only against the length of the text, not against its
                    // passage.
                    ASSERT_LE(tolm_core::passage::block_span(block).end, text.size());
                }
                for (const auto& t : r.token_groups[i].tokens) {
                    ASSERT_LE(p.span.start + t.start + t.length, p.span.end);
                }
                for (const auto& d : r.diagnostic_groups[i].diagnostics) {
                    ASSERT_LE(p.span.start + d.end, p.span.end);
                    // rfind from position 0 finds the prefix only at the very start of the code.
                    EXPECT_EQ(d.code.rfind(checks.diagnostic_prefix, 0), 0u) << d.code;
                    ++counts.diagnostics;
                }
                counts.links += p.links.size();
                counts.vars += p.var_ops.size();
            }
            counts.passages += r.passages.size();
        }
    }
}

}  // namespace tolm_test
