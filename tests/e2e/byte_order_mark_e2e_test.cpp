// Files that begin with a byte order mark, as many editors on Windows write
// them: the mark is no part of the story. A story whose files all carry it
// (its StoryData passage's and its project configuration's included) gets
// every answer the same story gets without it, in every story format; a
// text an editor sends with the mark is read the same way, at the positions
// of the text as sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.hpp"
#include "editor_answers.hpp"
#include "support/apply_edits.hpp"
#include "support/corpus_files.hpp"
#include "support/random_editor.hpp"

using namespace tolm_test;
namespace fs = std::filesystem;

namespace {

const std::string kMark = "\xEF\xBB\xBF";

// One story folder: corpus files (copied beside each other), files of its
// own, and the passage a rename is asked for, at its header.
struct MarkedStory {
    std::string format;
    std::vector<std::string> corpus_files;
    std::vector<std::pair<std::string, std::string>> own_files;
    std::string renamed_file;
    std::string renamed;
};

// Unreachable passages are errors, so that the configuration shows in the
// diagnostics; an orphan makes sure there is one.
const std::string kConfig = R"({"diagnostics": {"UnreachablePassage": "Error", "DeadEndPassage": "Off"}})";
const std::pair<std::string, std::string> kOrphan{"orphan.tw", ":: Orphan\nNo passage leads here.\n"};

std::vector<MarkedStory> stories() {
    const std::string sugarcube = "sugarcube/sawmac__miskatonic-revisited/src/";
    const std::string chapbook = "chapbook/abstractmachine__head-md-future-of-drawing-twee/";
    const std::string snowman = "snowman/islemaster__safari-colas/src/";
    return {
        {"SugarCube",
         {sugarcube + "start.twee", sugarcube + "office.twee", sugarcube + "lab1.twee", sugarcube + "widgets.twee",
          sugarcube + "story.js"},
         {{"story-data.tw", ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":"
                            "\"SugarCube\",\"format-version\":\"2.36.1\",\"start\":\"Start\"}\n"},
          kOrphan},
         "start.twee",
         "Hallway"},
        {"Harlowe", {"harlowe/lazerwalker__playfab-twine/index.twee"}, {kOrphan}, "index.twee", "What is Twine?"},
        {"Chapbook",
         {chapbook + "story.twee", chapbook + "passages/menu.twee", chapbook + "passages/info.twee",
          chapbook + "passages/planning.twee"},
         {kOrphan},
         "info.twee",
         "Deliverables"},
        {"Snowman", {snowman + "main.twee", snowman + "cass.twee"}, {kOrphan}, "main.twee", "How to Play"},
    };
}

// The line of the header of `name` in `text` and the column inside its name.
json header_position(const std::string& text, const std::string& name) {
    std::size_t at = 0;
    for (int line = 0; at < text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view row(text.data() + at, end - at);
        if (row.rfind("::", 0) == 0 && row.find(name) != std::string_view::npos) {
            return json{{"line", line}, {"character", row.find(name) + 1}};
        }
        at = end + 1;
    }
    return nullptr;
}

struct StoryAnswers {
    json format;
    EditorAnswers answers;
    json rename;
};

StoryAnswers answers_of(const fs::path& folder, const MarkedStory& story, const std::vector<std::string>& names,
                        const json& rename_at) {
    TempDir logs;
    const std::string root = escaped_uri_of(folder.string());
    SyncServer server(logs, folder.string());
    server.settle();
    StoryAnswers out;
    const auto detected = server.params_of("tolm/formatDetected");
    out.format = detected.empty() ? json() : detected.front()["format"];
    std::vector<std::string> uris;
    for (const auto& name : names) uris.push_back(escaped_uri_of((folder / name).string()));
    out.answers = editor_answers(server.client, root, uris);
    // The rename's edits reach files the editor has not opened.
    const auto reply = server.client.request(
        "textDocument/rename",
        json{{"textDocument", {{"uri", escaped_uri_of((folder / story.renamed_file).string())}}},
             {"position", rename_at},
             {"newName", "Renamed Room"}},
        std::chrono::seconds(60));
    out.rename = reply ? reply->value("result", json()) : json("no answer");
    return out;
}

TEST(ByteOrderMarkE2E, AStoryWhoseFilesBeginWithTheMarkAnswersAsWithout) {
    for (const MarkedStory& story : stories()) {
        for (const auto& file : story.corpus_files) {
            if (auto why = missing_corpus(fs::path(TOLM_CORPUS_DIR) / file)) GTEST_SKIP() << *why;
        }
        SCOPED_TRACE(story.format);
        TempDir dir;
        const fs::path folder = fs::path(dir.path) / "story";
        std::vector<std::pair<std::string, std::string>> files = story.own_files;
        for (const auto& file : story.corpus_files) {
            files.emplace_back(fs::path(file).filename().string(),
                               RandomEditor::slurp(fs::path(TOLM_CORPUS_DIR) / file));
        }
        files.emplace_back(".vscode/tolm.json", kConfig);
        std::vector<std::string> names;
        json rename_at;
        for (const auto& [name, text] : files) {
            if (name.rfind(".vscode", 0) != 0) names.push_back(name);
            if (name == story.renamed_file) rename_at = header_position(text, story.renamed);
        }
        ASSERT_FALSE(rename_at.is_null());

        auto write_all = [&](const std::string& mark) {
            for (const auto& [name, text] : files) RandomEditor::spill(folder / name, mark + text);
        };
        write_all("");
        const StoryAnswers plain = answers_of(folder, story, names, rename_at);
        write_all(kMark);
        const StoryAnswers marked = answers_of(folder, story, names, rename_at);

        EXPECT_EQ(plain.format, story.format);
        EXPECT_EQ(marked.format, story.format);
        // The configuration is read: the orphan's finding is an error.
        const auto orphan = plain.answers.find("diagnostics " + escaped_uri_of((folder / "orphan.tw").string()));
        ASSERT_NE(orphan, plain.answers.end());
        EXPECT_TRUE(std::any_of(orphan->second.begin(), orphan->second.end(), [](const json& d) {
            return d["code"] == "UnreachablePassage" && d["severity"] == 1;
        })) << orphan->second.dump();
        for (const auto& difference : answer_differences(marked.answers, plain.answers)) {
            ADD_FAILURE() << "marked against unmarked: " << difference;
        }
        ASSERT_TRUE(plain.rename.is_object()) << plain.rename.dump();
        EXPECT_GT(declined_annotations(plain.rename)["changes"].size(), 0u);
        EXPECT_EQ(marked.rename, plain.rename);
    }
}

// A story of one file that an editor opens and sends with the mark.
const std::string kOneFile = ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"{format}\","
                             "\"start\":\"Start\"}\n\n:: Start\n[[Hall]] [[Cellar]]\n\n:: Hall\n"
                             "(set: $gold to 1)<<set $gold to 1>><% s.gold = 1 %> [[Start]]\n\n::Lost\nNo way here.\n";

// The answers about one document with its first line's columns moved back
// by one: those of the text with the mark, as they read without it.
json first_line_shifted(json value) {
    if (value.is_object()) {
        if (value.contains("line") && value.contains("character") && value["line"] == 0 &&
            value["character"].is_number() && value["character"] > 0) {
            value["character"] = value["character"].get<int>() - 1;
        }
        for (auto& [key, member] : value.items()) member = first_line_shifted(member);
    } else if (value.is_array()) {
        for (auto& element : value) element = first_line_shifted(element);
    }
    return value;
}

// Semantic tokens (five numbers each, relative to the token before) with
// those of the first line one column earlier: only the first token's column
// is not relative.
json first_line_tokens_shifted(json data) {
    if (data.is_array() && data.size() >= 5 && data[0] == 0 && data[1] > 0) data[1] = data[1].get<int>() - 1;
    return data;
}

TEST(ByteOrderMarkE2E, ATextSentWithTheMarkIsReadAtItsPositionsAsSent) {
    for (const std::string format : {"SugarCube", "Harlowe", "Chapbook", "Snowman"}) {
        SCOPED_TRACE(format);
        std::string text = kOneFile;
        text.replace(text.find("{format}"), 8, format);
        std::map<bool, EditorAnswers> answers;
        std::map<bool, json> formatted;
        TempDir dir;
        const fs::path folder = fs::path(dir.path) / "story";
        RandomEditor::spill(folder / "story.tw", text);
        const std::string root = escaped_uri_of(folder.string());
        const std::string uri = escaped_uri_of((folder / "story.tw").string());
        for (const bool marked : {false, true}) {
            TempDir logs;
            SyncServer server(logs, folder.string());
            server.open(uri, (marked ? kMark : "") + text);
            server.settle();
            for (auto& [key, answer] : editor_answers(server.client, root, {uri})) {
                if (key.rfind("header hovers", 0) == 0 || key == "graph" || key == "profile" ||
                    key == "variable flow") {
                    continue;
                }
                answers[marked][key] = !marked                         ? answer
                                       : key.rfind("tokens", 0) == 0 ? first_line_tokens_shifted(answer)
                                                                     : first_line_shifted(answer);
            }
            const auto reply = server.client.request(
                "textDocument/formatting",
                json{{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
            formatted[marked] = reply ? reply->value("result", json()) : json();
            if (!marked) continue;
            // A position written into the first line's header lands after
            // the mark, which stays.
            json applied;
            server.client.set_request_handler([&](const json& request) -> json {
                if (request["method"] != "workspace/applyEdit") return nullptr;
                applied = request["params"]["edit"]["changes"][uri];
                return json{{"applied", true}};
            });
            const auto updated = server.client.request(
                "tolm/updatePositions",
                json{{"workspace_uri", root},
                     {"updates", {{{"passage_name", "StoryData"}, {"position_x", 1}, {"position_y", 2}}}}});
            ASSERT_TRUE(updated && (*updated)["result"]["success"] == true) << (updated ? updated->dump() : "");
            const std::string written = apply_text_edits(kMark + text, applied);
            EXPECT_EQ(written, kMark + ":: StoryData {\"position\":\"1,2\"}" + text.substr(text.find('\n')))
                << written;
        }
        // The header on the first line is found.
        const json symbols = answers[true]["symbols " + uri];
        ASSERT_TRUE(symbols.is_array() && symbols.size() == 4) << symbols.dump();
        EXPECT_EQ(symbols[0]["name"], "StoryData");
        for (const auto& difference : answer_differences(answers[true], answers[false])) {
            ADD_FAILURE() << "sent with the mark against without it: " << difference;
        }
        // Formatting adds the space of "::Lost" and leaves the mark alone.
        ASSERT_TRUE(formatted[true].is_array() && !formatted[true].empty()) << formatted[true].dump();
        for (const json& edit : formatted[true]) EXPECT_NE(edit["range"]["start"], (json{{"line", 0}, {"character", 0}}));
        EXPECT_EQ(first_line_shifted(formatted[true]), formatted[false]);
    }
}

// Edits at the very start of a text sent with the mark: typed before it, so
// that it no longer begins the text, and taken back; the mark deleted and
// typed again; a line fed in before it. After each, the edited server reads
// the text as a fresh server reads it, in every story format and in none.
TEST(ByteOrderMarkE2E, EditsThatMoveTheMarkOffTheStartOrBackReadAsAFreshServerReads) {
    // Each replaces the first line's text from column `from` to line `to_line`,
    // column `to` (columns count UTF-16 units: the mark is one).
    struct Edit {
        const char* what;
        int from;
        int to_line;
        int to;
        std::string text;
    };
    const std::vector<Edit> edits = {
        {"a letter typed before the mark", 0, 0, 0, "X"},
        {"the letter taken back", 0, 0, 1, ""},
        {"the mark deleted", 0, 0, 1, ""},
        {"the mark typed again", 0, 0, 0, kMark},
        {"a line fed in before the mark", 0, 0, 0, "\n"},
        {"the line feed taken back for a letter", 0, 1, 0, "Y"},
        {"the letter and the mark replaced by a header's start", 0, 0, 2, ":: Z\n"},
    };
    // The offset of a position whose line holds no line end before it.
    auto offset = [](const std::string& text, int line, int column) {
        std::size_t at = 0;
        for (int l = 0; l < line; ++l) at = text.find('\n', at) + 1;
        for (int unit = 0; unit < column && at < text.size() && text[at] != '\n'; ++unit) {
            at += text.compare(at, 3, kMark) == 0 ? 3 : 1;
        }
        return at;
    };
    for (const std::string format : {"SugarCube", "Harlowe", "Chapbook", "Snowman", ""}) {
        SCOPED_TRACE(format.empty() ? "no format" : format);
        std::string text = kMark + ":: Start\n[[Hall]] <<set $gold to 1>>(set: $gold to 1)<% s.gold = 1 %>\n\n:: Hall\n"
                                   "[[Start]]\n";
        if (!format.empty()) {
            text += "\n:: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"" + format +
                    "\",\"start\":\"Start\"}\n";
        }
        TempDir dir;
        const fs::path folder = fs::path(dir.path) / "story";
        RandomEditor::spill(folder / "story.tw", text);
        const std::string root = escaped_uri_of(folder.string());
        const std::string uri = escaped_uri_of((folder / "story.tw").string());
        TempDir logs;
        SyncServer edited(logs, folder.string());
        edited.open(uri, text);
        int version = 1;
        for (const auto& edit : edits) {
            SCOPED_TRACE(edit.what);
            const std::size_t from = offset(text, 0, edit.from);
            text.replace(from, offset(text, edit.to_line, edit.to) - from, edit.text);
            edited.change(uri, ++version,
                          json::array({{{"range",
                                         {{"start", {{"line", 0}, {"character", edit.from}}},
                                          {"end", {{"line", edit.to_line}, {"character", edit.to}}}}},
                                        {"text", edit.text}}}));
            edited.settle();
            const EditorAnswers answers = editor_answers(edited.client, root, {uri});
            TempDir fresh_logs;
            SyncServer fresh(fresh_logs, folder.string());
            fresh.open(uri, text);
            fresh.settle();
            for (const auto& difference : answer_differences(answers, editor_answers(fresh.client, root, {uri}))) {
                ADD_FAILURE() << "edited against fresh: " << difference;
            }
        }
    }
}

// Only the first mark is skipped: a file that begins with two holds the
// second as a character of its first line, which is then no header, read
// from disk or sent by an editor with both marks.
TEST(ByteOrderMarkE2E, ASecondMarkIsACharacterOfTheFirstLine) {
    TempDir dir;
    const fs::path folder = fs::path(dir.path) / "story";
    const std::string text = ":: Start\n[[Hall]]\n\n:: Hall\nA hall.\n";
    RandomEditor::spill(folder / "twice.tw", kMark + kMark + text);
    RandomEditor::spill(folder / "once.tw", kMark + text);
    TempDir logs;
    SyncServer server(logs, folder.string());
    server.settle();
    const std::string twice = escaped_uri_of((folder / "twice.tw").string());
    const std::string once = escaped_uri_of((folder / "once.tw").string());
    auto names = [&](const std::string& uri) {
        std::vector<std::string> out;
        const auto reply = server.client.request("textDocument/documentSymbol", json{{"textDocument", {{"uri", uri}}}});
        if (reply && (*reply)["result"].is_array()) {
            for (const auto& symbol : (*reply)["result"]) out.push_back(symbol["name"]);
        }
        return out;
    };
    EXPECT_EQ(names(once), (std::vector<std::string>{"Start", "Hall"}));
    EXPECT_EQ(names(twice), (std::vector<std::string>{"Hall"}));
    server.open(twice, kMark + kMark + text);
    server.settle();
    EXPECT_EQ(names(twice), (std::vector<std::string>{"Hall"}));
}

}  // namespace
