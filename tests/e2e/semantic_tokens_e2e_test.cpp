// Semantic tokens over the real binary on every story of the corpus, in all
// four formats: no two tokens overlap and none is empty, as the protocol
// requires.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/corpus_files.hpp"

using namespace tolm_test;

namespace {

TEST(SemanticTokensE2E, CorpusStoriesGetTokensThatNeverOverlap) {
    namespace fs = std::filesystem;
    if (auto why = missing_corpus(TOLM_CORPUS_DIR)) GTEST_SKIP() << *why;
    std::vector<fs::path> stories = corpus_story_folders(TOLM_CORPUS_DIR);
    for (auto& story : stories) story = fs::canonical(story);
    ASSERT_FALSE(stories.empty()) << "no story folder below " << TOLM_CORPUS_DIR;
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

namespace {

const std::string kSugarCubeData =
    ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
    "\"format-version\":\"2.36.1\",\"start\":\"Start\"}\n";

// The type of the token that starts at the line and column; -1 without one.
int token_type_at(const json& data, std::uint64_t line, std::uint64_t column) {
    std::uint64_t l = 0, c = 0;
    for (std::size_t i = 0; i + 5 <= data.size(); i += 5) {
        const std::uint64_t dl = data[i], dc = data[i + 1];
        c = dl ? dc : c + dc;
        l += dl;
        if (l == line && c == column) return data[i + 3];
    }
    return -1;
}

json tokens_of(LspTestClient& client, const std::string& uri) {
    auto reply = client.request("textDocument/semanticTokens/full", json{{"textDocument", {{"uri", uri}}}});
    if (!reply || !(*reply)["result"].is_object()) return json();
    return (*reply)["result"]["data"];
}

// One step of the editor: open, change (whole text), close a document, or
// write (a text) or delete (without one) a file and report it.
struct Step {
    enum Kind { Open, Change, Close, Disk } kind;
    std::string file;
    std::optional<std::string> text;
};

struct RecolourCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<Step> steps;
    // Where a.tw's call of the macro is, and the type its name must show.
    std::uint64_t line = 1, column = 2;
    int type = 8;  // "function"; "macro" is 7
};

}  // namespace

// A call of a custom macro in one file is coloured by the definitions in the
// others as they are now, however they came or went: what the editor shows
// for it, tokens and diagnostics, is what a fresh server shows.
TEST(SemanticTokensE2E, CallsFollowCustomMacroDefinitionsInOtherFiles) {
    const std::string notify_js = "Macro.add(\"notify\", {tags: null, handler: function () {}});\n";
    const std::string uses_notify = ":: Start\n<<notify>>hi<</notify>>\n\n:: Open\n<<notify>>never closed\n";
    const std::string uses_foo = ":: Start\n<<foo>>\n";
    const std::string foo_widget = ":: W [widget]\n<<widget \"foo\">>hello<</widget>>\n";
    const std::string no_widget = ":: W [widget]\nnothing here\n";
    const std::vector<RecolourCase> cases = {
        {"script file opened without the definition, caller changed on disk, script closed",
         {{"story.js", notify_js}, {"a.tw", uses_notify}},
         {{Step::Open, "story.js", "// nothing yet\n"},
          {Step::Disk, "a.tw", uses_notify + "\n:: More\ntext\n"},
          {Step::Close, "story.js", std::nullopt}}},
        {"script file edited to drop the definition",
         {{"story.js", notify_js}, {"a.tw", uses_notify}},
         {{Step::Open, "story.js", notify_js}, {Step::Change, "story.js", "// gone\n"}},
         1, 2, 7},
        {"widget defined on disk after the caller was parsed",
         {{"a.tw", uses_foo}, {"w.tw", no_widget}},
         {{Step::Disk, "w.tw", foo_widget}}},
        {"widget typed in the editor",
         {{"a.tw", uses_foo}, {"w.tw", no_widget}},
         {{Step::Open, "w.tw", no_widget}, {Step::Change, "w.tw", foo_widget}}},
        {"widget file deleted, then written again",
         {{"a.tw", uses_foo}, {"w.tw", foo_widget}},
         {{Step::Disk, "w.tw", std::nullopt}, {Step::Disk, "w.tw", foo_widget}}},
        {"widget file deleted",
         {{"a.tw", uses_foo}, {"w.tw", foo_widget}},
         {{Step::Disk, "w.tw", std::nullopt}},
         1, 2, 7},
        {"container widget defined: the unclosed call is reported",
         {{"a.tw", uses_foo}, {"w.tw", no_widget}},
         {{Step::Disk, "w.tw", ":: W [widget]\n<<widget \"foo\" container>>_contents<</widget>>\n"}}},
        // The widget file's first passage calls "b", which its second one
        // defines only after: the other file's definition alone counted.
        {"a file's own later definition stays the only one",
         {{"a.tw", ":: W1 [widget]\n<<widget \"a\">><<b>><</widget>>\n\n:: W2 [widget]\n<<widget \"b\">>x<</widget>>\n"},
          {"w.tw", ":: W3 [widget]\n<<widget \"b\">>y<</widget>>\n"}},
         {{Step::Disk, "w.tw", std::nullopt}},
         1, 16, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string story = dir.path + "/story";
        write_file(story + "/story-data.tw", kSugarCubeData);
        for (const auto& [name, text] : c.files) write_file(story + "/" + name, text);
        const std::string a = uri_of(story + "/a.tw");
        json edited_tokens, edited_diagnostics;
        {
            SyncServer server(dir, story);
            // Parsed now, with the definitions held now.
            ASSERT_TRUE(tokens_of(server.client, a).is_array());
            int version = 1;
            for (const auto& step : c.steps) {
                const std::string uri = uri_of(story + "/" + step.file);
                switch (step.kind) {
                    case Step::Open: server.open(uri, *step.text); break;
                    case Step::Change: server.change(uri, ++version, json::array({{{"text", *step.text}}})); break;
                    case Step::Close: server.close(uri); break;
                    case Step::Disk:
                        if (step.text) {
                            write_file(story + "/" + step.file, *step.text);
                        } else {
                            std::filesystem::remove(story + "/" + step.file);
                        }
                        server.watched(uri, step.text ? 2 : 3);
                        break;
                }
                server.settle();
            }
            edited_tokens = tokens_of(server.client, a);
            edited_diagnostics = server.last(a);
        }
        // The editor's open texts went nowhere: the disk holds what the edited server held.
        for (const auto& step : c.steps) {
            if (step.kind == Step::Change && step.file != "a.tw") write_file(story + "/" + step.file, *step.text);
        }
        SyncServer fresh(dir, story);
        fresh.settle();
        const json fresh_tokens = tokens_of(fresh.client, a);
        EXPECT_EQ(token_type_at(fresh_tokens, c.line, c.column), c.type);
        EXPECT_EQ(edited_tokens, fresh_tokens);
        EXPECT_EQ(edited_diagnostics, fresh.last(a));
    }
}
