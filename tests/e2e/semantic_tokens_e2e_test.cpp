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

// Uses of a macro a script file defines are told apart from built-in macros
// in every file, whatever order the folder lists them in: files with widget
// passages are parsed after the script files.
TEST(SemanticTokensE2E, MacroAScriptFileDefinesIsCustomInWidgetFilesToo) {
    TempDir dir;
    const std::string story = dir.path + "/story";
    write_file(story + "/story-data.tw",
               ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
               "\"format-version\":\"2.36.1\",\"start\":\"Start\"}\n\n:: Start\n<<notify>>hi<</notify>>\n");
    write_file(story + "/story.js", "Macro.add(\"notify\", {tags: null, handler: function () {}});\n");
    // Several widget files: the folder lists some of them before the script.
    std::vector<std::string> files = {"story-data.tw"};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "w" + std::to_string(i) + ".tw";
        write_file(story + "/" + name, ":: W" + std::to_string(i) + " [widget]\n<<notify>>hi<</notify>>\n");
        files.push_back(name);
    }
    IndexedServer server(dir, uri_of(story));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    constexpr int kFunction = 8;  // "function" in the legend; "macro" is 7
    for (const auto& name : files) {
        auto reply = server.client.request("textDocument/semanticTokens/full",
                                           json{{"textDocument", {{"uri", uri_of(story + "/" + name)}}}});
        ASSERT_TRUE(reply && (*reply)["result"].is_object()) << name;
        const json& data = (*reply)["result"]["data"];
        // The name of the opening tag: line 1 of the file's last passage, column 2.
        std::uint64_t line = 0, column = 0;
        int type = -1;
        for (std::size_t i = 0; i + 5 <= data.size(); i += 5) {
            const std::uint64_t dl = data[i], dc = data[i + 1];
            column = dl ? dc : column + dc;
            line += dl;
            if (line == (name == "story-data.tw" ? 4u : 1u) && column == 2) type = data[i + 3];
        }
        EXPECT_EQ(type, kFunction) << name;
    }
}
