// Workspace indexing in process: discovery, ignore patterns, the quick scans,
// the parse order and whole runs over small folders on disk.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/concurrency/task_group.hpp"
#include "server/jsonrpc/fake_transport.hpp"
#include "server/state.hpp"
#include "support/corpus_files.hpp"

using namespace tolm_server::handlers::helpers::indexing;
using nlohmann::json;
using tolm_core::uri::Url;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/tolm-index-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    void write(const std::string& relative, const std::string& text) const {
        const fs::path p = path / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string uri(const std::string& relative) const {
        return Url::from_file_path((path / relative).string())->as_str();
    }
    fs::path path;
};

// A server state and a client whose messages land in a fake transport.
struct Harness {
    explicit Harness(const std::string& root_uri) {
        inner->write()->workspace = tolm_core::workspace::Workspace(Url::parse(root_uri).value());
    }
    tolm_core::Result<std::size_t> run() { return index_workspace(inner, client); }
    // Method names (and window/logMessage texts) in the order they were sent.
    std::vector<std::string> trail() const {
        std::vector<std::string> out;
        for (const auto& m : transport.written()) {
            const std::string method = m.value("method", "");
            if (method == "window/logMessage") {
                out.push_back("log: " + m["params"]["message"].get<std::string>());
            } else {
                out.push_back(method);
            }
        }
        return out;
    }
    std::vector<json> params_of(const std::string& method) const {
        std::vector<json> out;
        for (const auto& m : transport.written()) {
            if (m.value("method", "") == method) out.push_back(m["params"]);
        }
        return out;
    }

    tolm_server::jsonrpc::FakeTransport transport;
    tolm_server::jsonrpc::Client client{std::make_shared<tolm_server::jsonrpc::detail::Connection>(transport)};
    std::shared_ptr<tolm_server::state::StateLock> inner = std::make_shared<tolm_server::state::StateLock>();
};

std::vector<std::string> relative_names(const TempDir& dir, const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::relative(p, dir.path).string());
    return out;
}

}  // namespace

TEST(Indexing, DiscoveryKeepsStoryFilesOnly) {
    TempDir dir;
    for (const char* name : {"a.twee", "b.js", "Story.TW", ".tw", "notes.txt", "x.tw.bak", "sub/.hidden/c.tw",
                             "sub/d.tw", "e.twee.tw"}) {
        dir.write(name, "::A\n");
    }
    fs::create_symlink(dir.path / "sub", dir.path / "link");
    fs::create_symlink(dir.path / "sub", dir.path / "linked.js");
    fs::create_symlink(dir.path / "a.twee", dir.path / "alias.tw");
    fs::create_symlink(dir.path / "a.twee", dir.path / "alias.txt");
    fs::create_directories(dir.path / "folder.twee");
    dir.write("folder.twee/f.tw", "::F\n");
    ASSERT_EQ(mkfifo((dir.path / "pipe.tw").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir.path / "pipe.txt").c_str(), 0600), 0);
    std::vector<std::pair<fs::path, FileNote>> skipped;
    auto found = relative_names(dir, discover_files(dir.path, {}, &skipped));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a.twee", "b.js", "e.twee.tw", "folder.twee/f.tw", "sub/.hidden/c.tw",
                                               "sub/d.tw"}));
    // Entries named like story files that are not read, each with its
    // reason: links (to a file or a folder) are not followed; a folder is
    // searched whatever its name.
    std::vector<std::string> reasons;
    for (const auto& [path, note] : skipped) reasons.push_back(path.filename().string() + ": " + note.skipped);
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::string>{"alias.tw: a symbolic link, which is not followed",
                                                 "linked.js: a symbolic link, which is not followed",
                                                 "pipe.tw: not a regular file"}));
    // Reading one gives the same reason; a folder is passed over quietly.
    for (const char* name : {"alias.tw", "pipe.tw", "folder.twee"}) {
        FileNote note;
        EXPECT_FALSE(read_text_file(dir.path / name, kDefaultMaxFileBytes, &note)) << name;
        EXPECT_EQ(note.skipped, unread_reason(fs::symlink_status(dir.path / name).type())) << name;
    }
    // An ignored entry is not reported.
    skipped.clear();
    discover_files(dir.path, {"pipe.tw", "alias.tw"}, &skipped);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].first.filename(), "linked.js");
}

TEST(Indexing, IgnorePatterns) {
    const fs::path root = "/w";
    struct Case {
        const char* pattern;
        const char* path;
        bool dropped;
    };
    const Case cases[] = {
        {"build/**", "build/a.tw", true},       {"build/**", "buildings/b.tw", true},
        {"build/**", "src/build/c.tw", false},  {"*.bak.tw", "x.bak.tw", true},
        {"*.bak.tw", "old/y.bak.tw", true},     {"*.bak.tw", "x.tw", false},
        {"archive", "archive/a.tw", true},      {"archive", "old/archive/b.twee", true},
        {"archive", "archive", true},           {"archive", "archive.tw", false},
        {"src/old", "src/old/a.tw", false},     {"*", "any/thing.tw", true},
        {"/**", "any.tw", true},                {"", "a.tw", false},
        {"Archive", "archive/a.tw", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_ignored(root, root / c.path, {c.pattern}), c.dropped) << c.pattern << " " << c.path;
    }
    EXPECT_FALSE(is_ignored(root, root / "a.tw", {}));
    EXPECT_TRUE(is_ignored(root, root / "b/a.tw", {"zzz", "b"}));
}

TEST(Indexing, FilesReadIntoBuffersMadeAtAnotherSizeGiveTheirWholeText) {
    TempDir dir;
    const std::string text = ":: Start\nA caf\u00e9 [[Next]]\n";
    dir.write("a.twee", text);
    const fs::path file = dir.path / "a.twee";
    // Made when the file was shorter, longer, of unknown size, or right.
    for (std::size_t size : {std::size_t{0}, std::size_t{3}, text.size(), text.size() + 40}) {
        std::optional<std::string> buffer(std::string(size, 'x'));
        EXPECT_TRUE(read_text_file_into(file, kDefaultMaxFileBytes, buffer)) << size;
        EXPECT_EQ(buffer, text) << size;
    }
    std::optional<std::string> none;
    EXPECT_TRUE(read_text_file_into(file, kDefaultMaxFileBytes, none));
    EXPECT_EQ(none, text);
    EXPECT_EQ(sized_text_buffer(file, kDefaultMaxFileBytes)->size(), text.size());

    // Bytes that are not UTF-8 are read as U+FFFD, with the line of the
    // first for the report; the buffer grows to hold the replacements.
    dir.write("bad.twee", std::string(":: Bad\ncaf\xe9 [[Next]]\n\xff\xfe"));
    std::optional<std::string> bad = sized_text_buffer(dir.path / "bad.twee", kDefaultMaxFileBytes);
    FileNote bad_note;
    EXPECT_TRUE(read_text_file_into(dir.path / "bad.twee", kDefaultMaxFileBytes, bad, &bad_note));
    EXPECT_EQ(bad, ":: Bad\ncaf\uFFFD [[Next]]\n\uFFFD\uFFFD");
    EXPECT_EQ(bad_note.not_utf8_line, 2u);
    EXPECT_TRUE(bad_note.skipped.empty());
    std::optional<std::string> missing;
    EXPECT_FALSE(read_text_file_into(dir.path / "missing.twee", kDefaultMaxFileBytes, missing));
    EXPECT_FALSE(sized_text_buffer(dir.path / "missing.twee", kDefaultMaxFileBytes).has_value());

    // The size limit: a file of exactly the limit is read, one byte more is
    // skipped with the reason (whatever size the buffer was made at).
    for (std::size_t made : {std::size_t{0}, text.size()}) {
        FileNote skip;
        std::optional<std::string> at_limit(std::string(made, 'x'));
        EXPECT_TRUE(read_text_file_into(file, text.size(), at_limit, &skip)) << made;
        EXPECT_EQ(at_limit, text);
        EXPECT_FALSE(skip);
        std::optional<std::string> over(std::string(made, 'x'));
        EXPECT_FALSE(read_text_file_into(file, text.size() - 1, over, &skip)) << made;
        EXPECT_EQ(skip.skipped, "larger than the limit of " + std::to_string(text.size() - 1) +
                                   " bytes (max_file_bytes in .vscode/tolm.json)");
    }
    EXPECT_FALSE(sized_text_buffer(file, text.size() - 1).has_value());
    // A byte order mark at the start is no part of the text; anywhere else
    // U+FEFF is a character. A file that begins with two is kept whole, for
    // the readers skip a mark that begins a text: the second stays a
    // character. Bytes that are not UTF-8 keep their line.
    const std::string mark = "\xEF\xBB\xBF";
    const std::pair<std::string, std::string> marked[] = {
        {mark + text, text},
        {mark, ""},
        {mark + mark + text, mark + mark + text},
        {"x" + mark, "x" + mark},
        {mark + ":: Bad\n\xe9", ":: Bad\n\uFFFD"},
    };
    for (const auto& [bytes, read] : marked) {
        dir.write("marked.twee", bytes);
        FileNote note;
        EXPECT_EQ(read_text_file(dir.path / "marked.twee", kDefaultMaxFileBytes, &note), read) << bytes;
        EXPECT_EQ(note.not_utf8_line, read.find("\uFFFD") == std::string::npos ? 0u : 2u) << bytes;
    }
    // A missing file is no news.
    FileNote skip;
    EXPECT_FALSE(read_text_file(dir.path / "missing.twee", kDefaultMaxFileBytes, &skip));
    EXPECT_FALSE(skip);
}

TEST(Indexing, QuickScansOfFileTexts) {
    EXPECT_TRUE(has_definition_passages("x\n  :: Lib [script]\n"));
    EXPECT_TRUE(has_definition_passages("::W [a widget]\r\n"));
    // Special tags are exact: these are the author's own.
    EXPECT_FALSE(has_definition_passages("x\n  :: Lib [SCRIPT]\n::W [a Widget]\r\n"));
    EXPECT_FALSE(has_definition_passages("::W [scripts]\n::X script\n"));
    EXPECT_FALSE(has_definition_passages("::W [script\n"));

    for (const char* text : {"::StoryData [meta]\n{\"format\":\"Harlowe\"}\n::Start\n",
                             "::StoryData [meta]\r\n{\"format\":\"Harlowe\"}\r\n::Start\r\n"}) {
        auto found = quick_scan_story_data(text);
        ASSERT_TRUE(found) << text;
        EXPECT_EQ(found->format, tolm_core::passage::StoryFormat::Harlowe);
    }
    // The header may carry a metadata block, as Twine writes it, with or without tags.
    for (const char* text : {"::StoryData {\"position\":\"1,1\"}\n{\"format\":\"Harlowe\"}\n",
                             ":: StoryData [t] {\"position\":\"1,1\"}\r\n{\"format\":\"Harlowe\"}\r\n",
                             "::StoryData{\"a\":1}\n{\"format\":\"Harlowe\"}\n"}) {
        auto found = quick_scan_story_data(text);
        ASSERT_TRUE(found) << text;
        EXPECT_EQ(found->format, tolm_core::passage::StoryFormat::Harlowe);
    }
    EXPECT_FALSE(quick_scan_story_data("::StoryDataX {}\n{\"format\":\"Harlowe\"}\n"));
    // A text an editor sends with a byte order mark: the first line follows it.
    auto marked = quick_scan_story_data("\xEF\xBB\xBF:: StoryData\n{\"format\":\"Harlowe\"}\n");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->format, tolm_core::passage::StoryFormat::Harlowe);
    EXPECT_TRUE(has_definition_passages("\xEF\xBB\xBF::W [widget]\n"));
    // The first StoryData whose JSON reads counts, as across files.
    auto second = quick_scan_story_data("::StoryData\n{bad\n::StoryData\n{\"format\":\"Harlowe\"}\n");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->format, tolm_core::passage::StoryFormat::Harlowe);
    auto first = quick_scan_story_data("::StoryData\n{\"format\":\"Snowman\"}\n::StoryData\n{\"format\":\"Harlowe\"}\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format, tolm_core::passage::StoryFormat::Snowman);
    EXPECT_FALSE(quick_scan_story_data("::StoryData"));
    // A StoryData passage that another header follows at once holds nothing;
    // a line that only looks like a header further in is no header.
    for (const char* text : {"::StoryData\n::Notes\n{\"format\":\"Harlowe\"}\n",
                             "::StoryData [t]\r\n:: Notes\r\n{\"format\":\"Harlowe\"}\r\n",
                             " ::StoryData\n{\"format\":\"Harlowe\"}\n"}) {
        EXPECT_FALSE(quick_scan_story_data(text)) << text;
    }
}

TEST(Indexing, WholeRunNotifiesParsesAndPublishes) {
    TempDir dir;
    dir.write("a.tw", "::Start\nGo [[Gone]]\n");
    dir.write("b.twee", "::Lib [widget]\n<<widget \"w\">><</widget>>\n");
    dir.write("c.tw", "::StoryData\n{\"format\":\"SugarCube\",\"start\":\"Start\"}\n");
    dir.write("z.js", "var x = 1;\n");
    Harness h(Url::from_file_path(dir.path.string())->as_str());
    ASSERT_TRUE(h.run());

    const auto trail = h.trail();
    const std::vector<std::string> head(trail.begin(), trail.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"log: Indexing 4 Twee files\u2026", "tolm/indexProgress",
                                              "log: Pass 1: Scanning for StoryData\u2026",
                                              "log: Pass 1 complete: format = SugarCube",
                                              "log: Pass 2: Parsing files\u2026"}));
    EXPECT_EQ(h.params_of("tolm/indexProgress"),
              (std::vector<json>{{{"total_files", 4}, {"parsed_files", 0}}, {{"total_files", 4}, {"parsed_files", 4}}}));
    EXPECT_EQ(trail.back(), "tolm/formatDetected");
    auto detected = h.params_of("tolm/formatDetected").at(0);
    EXPECT_EQ(detected["format"], "SugarCube");
    EXPECT_EQ(detected["workspace_uri"], Url::from_file_path(dir.path.string())->as_str());
    EXPECT_EQ(detected["document_uris"].size(), 3u);  // the .js file is not listed

    auto published = h.params_of("textDocument/publishDiagnostics");
    EXPECT_EQ(published.size(), 4u);
    bool saw_broken = false;
    for (const auto& p : published) {
        for (const auto& d : p["diagnostics"]) saw_broken |= d["code"] == "BrokenLink";
    }
    EXPECT_TRUE(saw_broken);

    auto state = h.inner->read();
    EXPECT_TRUE(state->workspace.indexed);
    EXPECT_EQ(state->workspace.document_count(), 4u);
    EXPECT_EQ(state->open_documents.size(), 4u);
    EXPECT_EQ(state->document_versions.at(dir.uri("a.tw")), 0);
}

// Twine writes a metadata block on every header it exports, StoryData's
// included: the story is parsed with the format the StoryData names.
TEST(Indexing, StoryDataHeaderWithMetadataSetsTheParseFormat) {
    TempDir dir;
    dir.write("story.twee",
              ":: StoryData {\"position\":\"1800,225\"}\n{\"format\":\"SugarCube\",\"start\":\"Start\"}\n\n"
              ":: Start {\"position\":\"100,100\"}\n<<link \"Go\" \"Hall\">><</link>>\n\n"
              ":: Hall {\"position\":\"200,100\"}\nx\n");
    Harness h(Url::from_file_path(dir.path.string())->as_str());
    ASSERT_TRUE(h.run());
    const auto trail = h.trail();
    EXPECT_NE(std::find(trail.begin(), trail.end(), "log: Pass 1 complete: format = SugarCube"), trail.end());
    EXPECT_EQ(h.params_of("tolm/formatDetected").at(0)["format"], "SugarCube");
    auto state = h.inner->read();
    EXPECT_EQ(state->workspace.get_document(dir.uri("story.twee"))->format, tolm_core::passage::StoryFormat::SugarCube);
    EXPECT_EQ(state->workspace.graph.outgoing_neighbors("Start"), std::vector<std::string>{"Hall"});
}

// Two StoryData passages naming different formats: whichever format the run
// announces, every file was parsed with it.
TEST(Indexing, TheAnnouncedFormatIsTheOneEveryFileWasParsedWith) {
    TempDir dir;
    dir.write("a.tw", "::StoryData\n{\"format\":\"Harlowe\"}\n::Start\n(if: $x)[Hall] <<goto \"Hall\">>\n");
    dir.write("b.tw", "::StoryData\n{\"format\":\"SugarCube\"}\n::Hall\nx\n");
    Harness h(Url::from_file_path(dir.path.string())->as_str());
    ASSERT_TRUE(h.run());
    auto state = h.inner->read();
    const auto format = state->workspace.resolve_format();
    EXPECT_EQ(h.params_of("tolm/formatDetected").at(0)["format"], tolm_core::passage::to_string(format));
    for (const auto& document : state->workspace.documents()) EXPECT_EQ(document.format, format) << document.uri;
    EXPECT_EQ(state->workspace.graph.outgoing_neighbors("Start"), std::vector<std::string>{"Hall"});
}

TEST(Indexing, FileLimitProgressAndEmptyFolders) {
    TempDir dir;
    for (int i = 0; i < 25; ++i) dir.write("f" + std::to_string(i) + ".tw", "::P" + std::to_string(i) + "\nx\n");
    {
        Harness h(Url::from_file_path(dir.path.string())->as_str());
        ASSERT_TRUE(h.run());
        std::vector<int> parsed;
        for (const auto& p : h.params_of("tolm/indexProgress")) parsed.push_back(p["parsed_files"]);
        EXPECT_EQ(parsed, (std::vector<int>{0, 10, 20, 25}));
    }
    {
        Harness h(Url::from_file_path(dir.path.string())->as_str());
        h.inner->write()->workspace.config.max_files = 2;
        ASSERT_TRUE(h.run());
        EXPECT_EQ(h.trail().at(0),
                  "log: Workspace has 25 files, exceeding the max_files limit of 2. Indexing only the first 2 files. "
                  "Increase 'tolm.indexing.maxFiles' or add 'ignore' patterns to .vscode/tolm.json.");
        EXPECT_EQ(h.params_of("tolm/indexProgress").back(), (json{{"total_files", 2}, {"parsed_files", 2}}));
        EXPECT_EQ(h.inner->read()->workspace.document_count(), 2u);
    }
    {
        // A file with bytes that are not UTF-8 is read; one that is not read
        // (here, over the size limit) keeps its place in the total.
        dir.write("f3.tw", std::string("::Bad\n\xFF\xFE") + std::string(40, 'x'));
        Harness h(Url::from_file_path(dir.path.string())->as_str());
        ASSERT_TRUE(h.run());
        EXPECT_EQ(h.params_of("tolm/indexProgress").back(), (json{{"total_files", 25}, {"parsed_files", 25}}));
        Harness limited(Url::from_file_path(dir.path.string())->as_str());
        limited.inner->write()->workspace.config.max_file_bytes = 20;
        ASSERT_TRUE(limited.run());
        EXPECT_EQ(limited.params_of("tolm/indexProgress").back(), (json{{"total_files", 25}, {"parsed_files", 20}}));
    }
    TempDir empty;
    Harness h(Url::from_file_path(empty.path.string())->as_str());
    ASSERT_TRUE(h.run());
    EXPECT_EQ(h.trail(), (std::vector<std::string>{"tolm/noTweeFiles",
                                                   "log: No .tw/.twee files found in workspace. Use 'Tolm: "
                                                   "Initialize Project' to create one."}));
    // Indexed all the same: a document opened from now on is read at once.
    EXPECT_TRUE(h.inner->read()->workspace.indexed);
}

TEST(Indexing, RootThatIsNoLocalFolder) {
    Harness h("https://example.com/story");
    auto result = h.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Workspace root is not a file:// URI");
    EXPECT_TRUE(h.transport.written().empty());
    Harness opaque("untitled:Untitled-1");
    EXPECT_FALSE(opaque.run());
}

TEST(Indexing, EditorTextsWinOverDiskCopies) {
    TempDir dir;
    dir.write("a.tw", "::Start\n[[Disk]]\n");
    Harness h(Url::from_file_path(dir.path.string())->as_str());
    const std::string uri = dir.uri("a.tw");
    {
        auto state = h.inner->write();
        state->client_open_uris.insert(uri);
        state->open_documents[uri] = "::Start\n[[Edited]]\n";
        state->document_versions[uri] = 5;
    }
    ASSERT_TRUE(h.run());
    auto state = h.inner->read();
    EXPECT_EQ(state->open_documents.at(uri), "::Start\n[[Edited]]\n");
    const auto* document = state->workspace.get_document(uri);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->version, 5);
    EXPECT_EQ(document->passages.at(0).links.at(0).target, "Edited");
}

TEST(Indexing, PlaceholderRootParsesOnlyTheEditorsFiles) {
    Harness h("file:///");
    const std::string uri = "file:///nowhere/open.tw";
    {
        auto state = h.inner->write();
        state->client_open_uris.insert(uri);
        state->open_documents[uri] = "::Start\n[[Missing]]\n";
    }
    ASSERT_TRUE(h.run());
    EXPECT_TRUE(h.params_of("tolm/noTweeFiles").empty());
    auto state = h.inner->read();
    EXPECT_TRUE(state->workspace.indexed);
    EXPECT_EQ(state->workspace.document_count(), 1u);
    auto published = h.params_of("textDocument/publishDiagnostics");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["uri"], uri);
}

TEST(Indexing, ParseOrderPutsDefinitionsFirst) {
    const auto file = [](const char* path, std::optional<std::string> text, bool js = false) {
        IndexedFile f;
        f.path = path;
        f.uri = Url::from_file_path(path);
        f.text = std::move(text);
        f.is_js = js;
        return f;
    };
    std::vector<IndexedFile> files{file("/w/a.tw", "::A\n"), file("/w/b.twee", "::B [widget]\n"),
                                   file("/w/c.tw", "::C\n"), file("/w/z.js", std::nullopt, true),
                                   file("/w/unread.tw", std::nullopt), file("/w/s.tw", "::S [script]\n")};
    sort_for_parsing(files);
    std::vector<std::string> order;
    for (const auto& f : files) order.push_back(f.path.filename().string());
    EXPECT_EQ(order, (std::vector<std::string>{"z.js", "b.twee", "s.tw", "a.tw", "c.tw", "unread.tw"}));
}

namespace {

// A server whose workspace is the temporary folder, not yet indexed.
struct FolderServer {
    explicit FolderServer(const TempDir& dir) {
        server.inner->write()->workspace = tolm_core::workspace::Workspace(*Url::from_file_path(dir.path.string()));
    }
    tolm_server::jsonrpc::FakeTransport transport;
    tolm_server::concurrency::TaskGroup tasks;
    tolm_server::state::ServerState server{
        tolm_server::jsonrpc::Client(std::make_shared<tolm_server::jsonrpc::detail::Connection>(transport)), tasks};
};

}  // namespace

TEST(Indexing, ReindexKeepsTheEditorsOpenFiles) {
    TempDir dir;
    dir.write("a.tw", "::Start\n[[Disk]]\n");
    dir.write("b.tw", "::Disk\nx\n");
    FolderServer folder(dir);
    auto& server = folder.server;
    const std::string a = dir.uri("a.tw");
    {
        auto state = server.inner->write();
        state->client_open_uris.insert(a);
        state->open_documents[a] = "::Start\n[[Unsaved]]\n";
        state->open_documents[dir.uri("gone.tw")] = "::Stale\n";
    }
    auto response = server.tolm_reindex_workspace({""});
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.files_indexed, 2u);
    auto state = server.inner->read();
    EXPECT_EQ(state->client_open_uris.count(a), 1u);
    EXPECT_EQ(state->open_documents.at(a), "::Start\n[[Unsaved]]\n");
    EXPECT_EQ(state->open_documents.count(dir.uri("gone.tw")), 0u);
    EXPECT_EQ(state->workspace.get_document(a)->passages.at(0).links.at(0).target, "Unsaved");
}

// A file deleted without a watched-file event leaves nothing in the plugins
// once the folder is read again.
TEST(Indexing, ReindexForgetsWhatDeletedFilesGave) {
    TempDir dir;
    dir.write("a.tw", "::StoryData\n{\"format\":\"SugarCube\",\"start\":\"Start\"}\n::Start\n<<w>>\n");
    dir.write("lib.tw", "::Lib [widget]\n<<widget \"w\">><</widget>>\n");
    FolderServer folder(dir);
    auto& server = folder.server;
    ASSERT_TRUE(server.tolm_reindex_workspace({""}).success);
    const auto knows_widget = [&] {
        auto state = server.inner->read();
        return state->format_registry.get(tolm_core::passage::StoryFormat::SugarCube)->is_custom_macro("w");
    };
    EXPECT_TRUE(knows_widget());
    fs::remove(dir.path / "lib.tw");
    auto response = server.tolm_reindex_workspace({""});
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.files_indexed, 1u);
    EXPECT_FALSE(knows_widget());
    auto state = server.inner->read();
    EXPECT_EQ(state->token_groups.count(dir.uri("lib.tw")), 0u);
}

namespace {

// Each document's text and passage names, keyed by URI.
std::map<std::string, std::pair<std::string, std::vector<std::string>>> story_of(
    tolm_server::state::StateLock& lock) {
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> out;
    auto state = lock.read();
    for (const auto& [uri, document] : state->workspace.document_map()) {
        auto& entry = out[uri];
        if (auto text = state->open_documents.find(uri); text != state->open_documents.end()) entry.first = text->second;
        for (const auto& passage : document.passages) entry.second.push_back(passage.name);
    }
    return out;
}

}  // namespace

// Two re-indexes sent together, and files deleted, changed, renamed and
// created on disk with their events at some moment of them (before, inside
// or between the runs): the runs follow one another, the story at their
// end is what a fresh run reads, and each counts the documents it left.
TEST(Indexing, OverlappingReindexesAndFileEventsEndAsAFreshRunReads) {
    constexpr int kRooms = 300;
    TempDir dir;
    dir.write("start.tw", "::StoryData\n{\"format\":\"SugarCube\",\"start\":\"Start\"}\n::Start\n[[Room 0]]\n");
    for (int i = 0; i < kRooms; ++i) {
        dir.write("rooms/room" + std::to_string(i) + ".tw",
                  "::Room " + std::to_string(i) + "\n[[Room " + std::to_string(i + 1) + "]]\n");
    }
    fs::create_directories(dir.path / "moved");
    FolderServer folder(dir);
    auto& server = folder.server;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round);
        tolm_server::lsp_ext::TolmReindexResponse first, second;
        std::thread a([&] { first = server.tolm_reindex_workspace({""}); });
        std::thread b([&] { second = server.tolm_reindex_workspace({""}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 15));
        // One room deleted, one changed, one renamed, one file created: as
        // many files as before.
        fs::remove(dir.path / ("rooms/room" + std::to_string(10 + round) + ".tw"));
        dir.write("rooms/room" + std::to_string(20 + round) + ".tw", "::Changed " + n + "\n");
        fs::rename(dir.path / ("rooms/room" + std::to_string(30 + round) + ".tw"),
                   dir.path / ("moved/room" + n + ".tw"));
        dir.write("new" + n + ".tw", "::New " + n + "\n[[Start]]\n");
        json changes = json::array();
        for (const auto& [file, type] : std::vector<std::pair<std::string, int>>{
                 {"rooms/room" + std::to_string(10 + round) + ".tw", 3},
                 {"rooms/room" + std::to_string(20 + round) + ".tw", 2},
                 {"rooms/room" + std::to_string(30 + round) + ".tw", 3},
                 {"moved/room" + n + ".tw", 1},
                 {"new" + n + ".tw", 1}}) {
            changes.push_back({{"uri", dir.uri(file)}, {"type", type}});
        }
        server.did_change_watched_files(json{{"changes", changes}});
        a.join();
        b.join();
        EXPECT_TRUE(first.success);
        EXPECT_TRUE(second.success);
        EXPECT_EQ(first.files_indexed, kRooms + 1u);
        EXPECT_EQ(second.files_indexed, kRooms + 1u);
        Harness fresh(Url::from_file_path(dir.path.string())->as_str());
        ASSERT_TRUE(fresh.run());
        const auto edited = story_of(*server.inner);
        const auto expected = story_of(*fresh.inner);
        for (const auto& [uri, entry] : expected) {
            auto it = edited.find(uri);
            EXPECT_TRUE(it != edited.end() && it->second == entry) << uri;
        }
        for (const auto& [uri, entry] : edited) EXPECT_TRUE(expected.count(uri)) << uri << " is left over";
    }
}

namespace {

// Parses the files one after another in the parse order, as indexing did
// before it prepared files on several threads.
struct Sequential {
    tolm_formats::plugin::FormatRegistry registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    std::map<std::string, tolm_server::handlers::helpers::parsing::ParsedFile> files;
    // The tokens of a second pass, once every file's definitions are
    // registered: what the indexing ends with (a macro call is coloured
    // by the definitions in the other files, wherever they come).
    std::map<std::string, std::vector<tolm_formats::plugin::PassageTokenGroup>> tokens;
};

Sequential parse_sequentially(const fs::path& root, tolm_core::passage::StoryFormat format) {
    std::vector<IndexedFile> items;
    for (auto& path : discover_files(root, {})) {
        IndexedFile item;
        item.is_js = file_extension(path) == std::optional<std::string>("js");
        item.uri = Url::from_file_path(path.string());
        item.text = read_text_file(path, kDefaultMaxFileBytes);
        item.path = std::move(path);
        items.push_back(std::move(item));
    }
    sort_for_parsing(items);
    Sequential out;
    for (auto& item : items) {
        out.files.emplace(item.uri->as_str(), tolm_server::handlers::helpers::parsing::parse_with_format_plugin(
                                                  out.registry, *item.uri, *item.text, format, 0));
    }
    for (auto& item : items) {
        out.tokens[item.uri->as_str()] = tolm_server::handlers::helpers::parsing::parse_with_format_plugin(
                                             out.registry, *item.uri, *item.text, format, 0)
                                             .second.token_groups;
    }
    return out;
}

}  // namespace

// Files prepared on several threads and finished in order give what parsing
// them one after another gives: passages, tokens, plugin diagnostics and the
// plugin's registry; also when a later file defines a macro that files after
// it use. The calls of that macro in the files parsed before it are coloured
// as custom once the indexing ends.
TEST(Indexing, ParallelParsingEqualsSequentialParsing) {
    TempDir dir;
    dir.write("a-data.tw", ":: StoryData\n{\"format\":\"SugarCube\",\"start\":\"Start\"}\n");
    const fs::path corpus = fs::path(TOLM_CORPUS_DIR) / "sugarcube/sawmac__miskatonic-revisited/src";
    if (auto why = tolm_test::missing_corpus(corpus)) GTEST_SKIP() << *why;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".twee") || name.ends_with(".js")) fs::copy_file(entry.path(), dir.path / name);
    }
    // Enough plain files for several batches, one of them defining a macro
    // in an ordinary passage that later files use.
    for (int i = 0; i < 600; ++i) {
        std::string text = ":: P" + std::to_string(i) + "\n<<set $v" + std::to_string(i % 7) + " to " +
                           std::to_string(i) + ">>[[P" + std::to_string(i + 1) + "]] <<late $v1>>text\n";
        if (i == 300) text += ":: Late\n<<script>>Macro.add(\"late\", { tags: null, handler() {} });<</script>>\n";
        dir.write("p" + std::to_string(1000 + i) + ".tw", text);
    }
    Harness h(Url::from_file_path(dir.path.string())->as_str());
    ASSERT_TRUE(h.run());
    const auto expected = parse_sequentially(dir.path, tolm_core::passage::StoryFormat::SugarCube);

    auto guard = h.inner->read();
    for (const auto& [uri, parsed] : expected.files) {
        const auto* document = guard->workspace.get_document(uri);
        ASSERT_NE(document, nullptr) << uri;
        EXPECT_EQ(document->passages, parsed.first.passages) << uri;
        EXPECT_EQ(guard->token_groups.at(uri), expected.tokens.at(uri)) << uri;
        auto groups = parsed.second.diagnostic_groups;  // kept without the empty ones
        tolm_formats::plugin::drop_empty_groups(groups);
        EXPECT_EQ(guard->format_diagnostics.at(uri), groups) << uri;
    }
    const auto* indexed = guard->format_registry.get(tolm_core::passage::StoryFormat::SugarCube);
    const auto* sequential = expected.registry.get(tolm_core::passage::StoryFormat::SugarCube);
    auto sorted = [](auto v) {
        std::vector<std::string> out(v.begin(), v.end());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(sorted(indexed->custom_macro_names()), sorted(sequential->custom_macro_names()));
    EXPECT_EQ(sorted(indexed->workspace_variable_names()), sorted(sequential->workspace_variable_names()));
    EXPECT_EQ(sorted(indexed->function_names()), sorted(sequential->function_names()));
}
