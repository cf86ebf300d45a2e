// Semantic tokens over the real binary on every story of the corpus, in all
// four formats: no two tokens overlap and none is empty, as the protocol
// requires.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/corpus_files.hpp"

using namespace tolm_test;

namespace {

TEST(SemanticTokensE2E, CorpusStoriesGetTokensThatNeverOverlap) {
    namespace fs = std::filesystem;
    std::vector<fs::path> stories;
    for (const char* format : {"sugarcube", "harlowe", "chapbook", "snowman"}) {
        const fs::path folder = fs::path(TOLM_CORPUS_DIR) / format;
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_directory()) stories.push_back(fs::canonical(entry.path()));
        }
    }
    if (stories.empty()) GTEST_SKIP() << "no corpus below " << TOLM_CORPUS_DIR;
    for (const auto& story : stories) {
        TempDir dir;
        IndexedServer server(dir, escaped_uri_of(story.string()));
        ASSERT_EQ(server.wait_done(std::chrono::seconds(60)), kIndexingComplete) << story;
        std::size_t tokens = 0;
        // The editor asks for the tokens of the files it opens; once the
        // empty list for closing a never-opened document comes back, every
        // open has been handled.
        const auto files = twee_files_below(story);
        for (const auto& [path, text] : files) {
            server.client.notify("textDocument/didOpen", json{{"textDocument",
                                                               {{"uri", escaped_uri_of(path.string())},
                                                                {"languageId", "twee"},
                                                                {"version", 1},
                                                                {"text", text}}}});
        }
        server.client.notify("textDocument/didClose", json{{"textDocument", {{"uri", "untitled:barrier"}}}});
        ASSERT_TRUE(server.client.wait_for(
            [](const json& m) {
                return m.value("method", "") == "textDocument/publishDiagnostics" &&
                       m["params"]["uri"] == "untitled:barrier";
            },
            std::chrono::seconds(30)))
            << story;
        for (const auto& [path, text] : files) {
            const std::string uri = escaped_uri_of(path.string());
            auto response =
                server.client.request("textDocument/semanticTokens/full", json{{"textDocument", {{"uri", uri}}}});
            ASSERT_TRUE(response) << uri;
            const json& result = (*response)["result"];
            if (result.is_null()) continue;  // a file without passages has no tokens
            const json& data = result["data"];
            ASSERT_EQ(data.size() % 5, 0u) << uri;
            // The end of the token before on the same line.
            std::uint64_t line = 0, start = 0, end = 0;
            for (std::size_t i = 0; i < data.size(); i += 5) {
                const std::uint64_t dl = data[i], ds = data[i + 1], length = data[i + 2];
                if (dl == 0 && i > 0) {
                    start += ds;
                    ASSERT_GE(start, end) << uri << ": overlap at line " << line << ", column " << start;
                } else {
                    line += dl;
                    start = ds;
                }
                ASSERT_GT(length, 0u) << uri << ": empty token at line " << line << ", column " << start;
                end = start + length;
                ++tokens;
            }
        }
        EXPECT_GT(tokens, 0u) << story;
    }
}

}  // namespace
