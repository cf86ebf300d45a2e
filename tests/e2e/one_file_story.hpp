#pragma once
// A story folder whose questions are about one file, "story.tw", with a real
// server indexed on it, and the questions an editor asks about a place in
// that file: a place is the first `needle` after the first `after` (skipping
// `nth` more occurrences), `delta` bytes in. The folder may hold other files
// beside it, and the file may be edited as an editor edits it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.hpp"
#include "editor_answers.hpp"
#include "support/apply_edits.hpp"

namespace tolm_test {

// The line and column of a byte offset of an ASCII text, where a column is
// a byte offset in its line.
inline json line_and_column(const std::string& text, std::size_t offset) {
    const std::size_t line_start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
    const auto lines = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    return json{{"line", lines}, {"character", offset - line_start}};
}

// The StoryData passage a story begins with: the story format and its
// version, the IFID, and "Start" as the passage the story starts at.
inline std::string story_data(const std::string& version, const std::string& format = "SugarCube",
                              const std::string& ifid = "D674C58C-DEFA-4F70-B7A2-27742230C0AA") {
    return ":: StoryData\n{\"ifid\": \"" + ifid + "\", \"format\": \"" + format + "\", \"format-version\": \"" +
           version + "\", \"start\": \"Start\"}\n\n";
}

// "tolm/variableFlow" by variable name, and what the tests read of it.
struct Flow {
    std::map<std::string, json> variables;

    // The variable's entry; none when the story has no such variable.
    std::optional<json> variable(const std::string& name) const {
        auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<json>(it->second);
    }
    bool written(const std::string& name) const {
        auto it = variables.find(name);
        return it != variables.end() && !it->second["written_in"].empty();
    }
    std::set<std::string> passages_writing(const std::string& name) const { return passages(name, "written_in"); }
    std::set<std::string> passages_reading(const std::string& name) const { return passages(name, "read_in"); }
    std::size_t reads(const std::string& name) const {
        auto it = variables.find(name);
        return it == variables.end() ? 0 : it->second["read_in"].size();
    }
    // The names of a variable's properties that some passage writes.
    std::set<std::string> written_properties(const std::string& name) const {
        std::set<std::string> out;
        auto it = variables.find(name);
        if (it == variables.end()) return out;
        for (const auto& p : it->second["properties"]) {
            if (!p["written_in"].empty()) out.insert(p["name"].get<std::string>());
        }
        return out;
    }

private:
    std::set<std::string> passages(const std::string& name, const char* list) const {
        std::set<std::string> out;
        auto it = variables.find(name);
        if (it == variables.end()) return out;
        for (const auto& at : it->second[list]) out.insert(at["passage_name"].get<std::string>());
        return out;
    }
};

// One document highlight: the text it covers, its kind (1 text, 2 read,
// 3 write) and where it starts.
struct Highlight {
    std::string text;
    int kind = 0;
    int line = 0;
    int character = 0;
};

// The highlights' kinds, in the answer's order.
inline std::vector<int> kinds_of(const std::vector<Highlight>& marks) {
    std::vector<int> out;
    for (const auto& m : marks) out.push_back(m.kind);
    return out;
}

// Each highlight's covered text with its kind, in the answer's order.
inline std::vector<std::pair<std::string, int>> texts_and_kinds(const std::vector<Highlight>& marks) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& m : marks) out.emplace_back(m.text, m.kind);
    return out;
}

// One semantic token: where it starts, its length and text, its legend type
// and modifier bits.
struct Token {
    int line = 0;
    int column = 0;
    int length = 0;
    std::string text;
    int type = 0;
    int modifiers = 0;
};

class OneFileStory {
public:
    // What the editor has done with the files once the server has indexed
    // the folder: nothing (the server reads them from disk), opened each, or
    // opened each and waited until the server has handled the openings.
    enum class Opened { no, yes, settled };

    static constexpr const char* kFile = "story.tw";

    explicit OneFileStory(const std::string& text, Opened opened = Opened::no)
        : OneFileStory(std::map<std::string, std::string>{{kFile, text}}, opened) {}
    // `capabilities` are those the editor announces.
    OneFileStory(std::map<std::string, std::string> files, Opened opened,
                 const json& capabilities = editor_capabilities())
        : root_(dir_.path + "/story"), texts_(std::move(files)) {
        for (const auto& [name, text] : texts_) write_file(root_ + "/" + name, text);
        server_.emplace(dir_, root_, capabilities);
        EXPECT_EQ(log_lines(*server_, kIndexingComplete), std::vector<std::string>{kIndexingComplete});
        if (opened == Opened::no) return;
        for (const auto& [name, text] : texts_) server_->open(uri(name), text);
        if (opened == Opened::settled) server_->settle();
    }

    const std::string& text(const std::string& name = kFile) const { return texts_.at(name); }
    const std::map<std::string, std::string>& texts() const { return texts_; }
    std::string uri(const std::string& name = kFile) const { return uri_of(root_ + "/" + name); }
    std::string root_uri() const { return uri_of(root_); }
    json document() const { return json{{"uri", uri()}}; }

    // The result of a request; a reply without one fails the test.
    json ask(const std::string& method, const json& params) {
        auto reply = server_->client.request(method, params);
        EXPECT_TRUE(reply && reply->contains("result")) << method << ": " << (reply ? reply->dump() : "");
        return reply && reply->contains("result") ? (*reply)["result"] : json();
    }

    // The whole reply to a request: its result or its error.
    json respond(const std::string& method, const json& params) {
        auto reply = server_->client.request(method, params);
        EXPECT_TRUE(reply.has_value()) << method;
        return reply ? *reply : json();
    }

    // The whole reply to a rename of the passage `header`, asked on its header.
    json rename(const std::string& header, const std::string& new_name) {
        json params = at(":: " + header, 3);
        params["newName"] = new_name;
        return respond("textDocument/rename", params);
    }

    // The line and column `delta` bytes into the `nth` (from 0) occurrence
    // of `needle` after the first `after`.
    json position(const std::string& needle, std::size_t delta = 1, const std::string& after = "", int nth = 0) const {
        const std::string& t = text();
        std::size_t found = t.find(needle, t.find(after));
        for (int i = 0; i < nth && found != std::string::npos; ++i) found = t.find(needle, found + 1);
        EXPECT_NE(found, std::string::npos) << needle;
        return line_and_column(t, found + delta);
    }
    // The same place as the parameters of a request about it.
    json at(const std::string& needle, std::size_t delta = 1, const std::string& after = "", int nth = 0) const {
        return json{{"textDocument", document()}, {"position", position(needle, delta, after, nth)}};
    }

    Flow flow() {
        Flow out;
        const json answer = ask("tolm/variableFlow", {{"workspace_uri", root_uri()}});
        for (const auto& v : answer["variables"]) {
            out.variables[v["name"].get<std::string>()] = v;
        }
        return out;
    }
    json graph() { return ask("tolm/graph", {{"workspace_uri", root_uri()}}); }
    // The names of one list of "tolm/watchVariables" at `passage`.
    std::set<std::string> watched(const std::string& passage, const std::string& list) {
        std::set<std::string> names;
        const json answer = ask("tolm/watchVariables", {{"at_passage", passage}, {"workspace_uri", root_uri()}});
        for (const auto& v : answer[list]) names.insert(v["name"].get<std::string>());
        return names;
    }

    // The last diagnostics published for the file `name`; null when none were.
    json diagnostics(const std::string& name = kFile) const { return server_->last(uri(name)); }

    // The hover text one byte into `needle`; empty when there is none.
    std::string hover(const std::string& needle, const std::string& after = "") {
        const json h = ask("textDocument/hover", at(needle, 1, after));
        return h.is_null() ? "" : h["contents"]["value"].get<std::string>();
    }
    // The document highlights of what stands one byte into `needle`.
    std::vector<Highlight> highlights(const std::string& needle, const std::string& after = "") {
        std::vector<Highlight> out;
        for (const auto& mark : ask("textDocument/documentHighlight", at(needle, 1, after))) {
            const json& start = mark["range"]["start"];
            const json& end = mark["range"]["end"];
            const std::size_t from = editor_offset(text(), start["line"], start["character"]);
            const std::size_t to = editor_offset(text(), end["line"], end["character"]);
            out.push_back({text().substr(from, to - from), mark["kind"].get<int>(), start["line"].get<int>(),
                           start["character"].get<int>()});
        }
        return out;
    }
    // The inlay hints of lines 0 to `to_line`.
    json hints(int to_line = 200) {
        return ask("textDocument/inlayHint", {{"textDocument", document()}, {"range", range(0, 0, to_line, 0)}});
    }
    // The inlay hint label on the header line of `passage`; empty when none.
    std::string hint(const std::string& passage) {
        const json line = position(":: " + passage)["line"];
        for (const auto& h : hints()) {
            if (h["position"]["line"] == line) return h["label"];
        }
        return "";
    }
    // The labels completion offers one byte into `needle`; with a
    // `trigger`, as typing that character asks for them.
    std::set<std::string> completions(const std::string& needle, const std::string& trigger = "", int nth = 0) {
        json params = at(needle, 1, "", nth);
        if (!trigger.empty()) params["context"] = {{"triggerKind", 2}, {"triggerCharacter", trigger}};
        const json items = ask("textDocument/completion", params);
        std::set<std::string> out;
        if (items.is_null()) return out;
        for (const auto& item : items.is_array() ? items : items["items"]) out.insert(item["label"].get<std::string>());
        return out;
    }

    // The semantic tokens of the file, in the answer's order.
    std::vector<Token> tokens() {
        std::vector<Token> out;
        const json data = ask("textDocument/semanticTokens/full", {{"textDocument", document()}})["data"];
        int line = 0;
        int column = 0;
        for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
            const int down = data[i];
            line += down;
            column = down == 0 ? column + data[i + 1].get<int>() : data[i + 1].get<int>();
            const int length = data[i + 2];
            const std::size_t from = editor_offset(text(), line, column);
            const std::size_t to = editor_offset(text(), line, column + length);
            out.push_back({line, column, length, text().substr(from, to - from), data[i + 3], data[i + 4]});
        }
        return out;
    }
    // The tokens that cover the first byte of `needle`.
    std::vector<Token> tokens_at(const std::string& needle, const std::string& after = "") {
        const json place = position(needle, 0, after);
        const int line = place["line"];
        const int column = place["character"];
        std::vector<Token> out;
        for (const auto& t : tokens()) {
            if (t.line == line && t.column <= column && column < t.column + t.length) out.push_back(t);
        }
        return out;
    }
    // Their legend types.
    std::vector<int> token_types(const std::string& needle, const std::string& after = "") {
        std::vector<int> out;
        for (const auto& t : tokens_at(needle, after)) out.push_back(t.type);
        return out;
    }

    // Replaces the first occurrence of `from` in the file `name` by `to`
    // with a ranged edit, and waits until the server has handled it.
    void replace(const std::string& from, const std::string& to, const std::string& name = kFile) {
        std::string& text = texts_.at(name);
        const std::size_t found = text.find(from);
        ASSERT_NE(found, std::string::npos) << from;
        const json change{
            {"range", {{"start", line_and_column(text, found)}, {"end", line_and_column(text, found + from.size())}}},
            {"text", to}};
        server_->change(uri(name), ++version_, json::array({change}));
        text.replace(found, from.size(), to);
        server_->settle();
    }
    // Every answer that differs from a fresh server's on the files as they
    // are now, opened in its editor.
    std::vector<std::string> differences_from_fresh() {
        std::vector<std::string> uris;
        for (const auto& [name, text] : texts_) uris.push_back(uri(name));
        const EditorAnswers edited = editor_answers(server_->client, root_uri(), uris);
        for (const auto& [name, text] : texts_) write_file(root_ + "/" + name, text);
        TempDir logs;
        SyncServer fresh(logs, root_);
        for (const auto& [name, text] : texts_) fresh.open(uri(name), text);
        fresh.settle();
        return answer_differences(edited, editor_answers(fresh.client, root_uri(), uris));
    }

private:
    TempDir dir_;
    std::string root_;
    std::map<std::string, std::string> texts_;
    std::optional<SyncServer> server_;
    int version_ = 1;
};

}  // namespace tolm_test
