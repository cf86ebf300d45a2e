/*
 * Plays a seeded random editing session against a language server and checks that the edited
 * server answers as a freshly started one does. A temporary folder gets the story files, a
 * RandomEditor sends its steps over the wire to one long-lived server, and at checkpoints and at
 * the end a second server is started on the texts the editor shows. Both are asked through
 * editor_answers, and the differences go into the outcome. Before such answers are taken the
 * server must be settled, and the disk must hold the final texts before the fresh server starts.
 */
#include "random_session.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "editor_answers.hpp"
#include "lsp_test_client.hpp"
#include "support/random_editor.hpp"

namespace fs = std::filesystem;

namespace tolm_test {

namespace {

// A server on the story folder, indexed, with every notification kept.
class Server {
public:
    Server(const fs::path& dir, const std::string& root) : client_(options(dir)) {
        client_.request("initialize",
                        json{{"processId", nullptr}, {"rootUri", root}, {"capabilities", json::object()}});
        client_.notify("initialized");
        client_.request("tolm/clientReady");
        client_.wait_for_notification("tolm/formatDetected", std::chrono::seconds(60));
    }
    LspTestClient& client() { return client_; }

    // Everything sent before has been handled once the empty list of a
    // never-opened document arrives.
    void settle() {
        // The counter gives each barrier a URI of its own, so a publication for an earlier barrier
        // can't end this wait.
        const std::string marker = "untitled:barrier-" + std::to_string(++barriers_);
        client_.notify("textDocument/didClose", json{{"textDocument", {{"uri", marker}}}});
        client_.wait_for(
            [&](const json& m) {
                return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == marker;
            },
            std::chrono::seconds(120));
        client_.drop_received();
    }
    std::size_t publications() const {
        std::size_t n = 0;
        for (const auto& m : client_.notifications()) n += m["method"] == "textDocument/publishDiagnostics";
        return n;
    }
    // Null stands for no reply in time, a reply without a result and a null result alike. The
    // session ignores the value and sends the request only to mix it in between edits.
    json tokens(const std::string& uri) {
        auto reply = client_.request("textDocument/semanticTokens/full", json{{"textDocument", {{"uri", uri}}}},
                                     std::chrono::seconds(60));
        if (!reply || !reply->contains("result") || (*reply)["result"].is_null()) return nullptr;
        return (*reply)["result"]["data"];
    }

private:
    static LspTestClient::Options options(const fs::path& dir) {
        LspTestClient::Options o;
        // The session's folder doubles as the server's temporary directory, so what lands there
        // goes when the folder is removed.
        o.env = {"TMPDIR=" + dir.string(), "SPDLOG_LEVEL=warn"};
        return o;
    }
    LspTestClient client_;
    int barriers_ = 0;
};

}  // namespace

RandomSessionOutcome run_random_session(const RandomSessionOptions& options) {
    RandomSessionOutcome outcome;
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/tolm-random-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path story = dir / "story";
    fs::create_directories(story);
    // A file as the options want it on disk: with a byte order mark or without.
    auto write = [&](const fs::path& path, const std::string& text) {
        const std::string name = path.filename().string();
        // Matched by bare file name, so a file in a subfolder is marked by its last component.
        const bool marked = std::find(options.marked.begin(), options.marked.end(), name) != options.marked.end();
        RandomEditor::spill(path, marked ? "\xEF\xBB\xBF" + text : text);
    };
    for (const auto& file : options.corpus_files) {
        const std::string name = fs::path(file).filename().string();
        std::string text = RandomEditor::slurp(fs::path(TOLM_CORPUS_DIR) / file);
        if (std::find(options.crlf.begin(), options.crlf.end(), name) != options.crlf.end()) {
            std::string crlf;
            for (char c : text) {
                // "a\nb" becomes "a\r\nb", while an existing "\r\n" stays as it is. The empty
                // check keeps back() off an empty string when the text starts with a newline.
                if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
                crlf += c;
            }
            text = std::move(crlf);
        }
        write(story / name, text);
    }
    for (const auto& [name, text] : options.extra_files) write(story / name, text);
    // Story files in "dist" are left out, as are those beside the story folder.
    write(story / ".vscode" / "tolm.json", R"({"ignore": ["dist"]})");
    const std::string root = escaped_uri_of(story.string());

    RandomEditor editor(story, options.seed, options.read_only, "dist");
    // Asked anew at each call, as the names the editor knows may change with its steps.
    auto uris = [&] {
        std::vector<std::string> out;
        for (const auto& name : editor.known_names()) out.push_back(editor.uri(name));
        return out;
    };
    // The edited server's answers against those of a fresh server on the
    // texts the editor shows now.
    auto compare = [&](const std::string& when, const EditorAnswers& edited) {
        EditorAnswers fresh;
        {
            Server server(dir, root);
            for (const auto& [uri, text] : editor.texts_sent_with_the_mark()) {
                server.client().notify("textDocument/didOpen",
                                       json{{"textDocument",
                                             {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}});
            }
            server.settle();
            fresh = editor_answers(server.client(), root, uris());
        }
        // The union of both key sets: with a, b on one side and b, c on the other, three answers
        // were compared.
        std::set<std::string> compared;
        for (const auto& [key, answer] : edited) compared.insert(key);
        for (const auto& [key, answer] : fresh) compared.insert(key);
        outcome.comparisons += static_cast<int>(compared.size());
        for (auto& difference : answer_differences(edited, fresh)) {
            outcome.mismatches.push_back(when + ": " + std::move(difference));
        }
    };
    {
        Server server(dir, root);
        RandomEditor::Wire wire;
        wire.notify = [&](const std::string& method, const json& params) { server.client().notify(method, params); };
        wire.send_raw = [&](const std::string& body) {
            // The header counts bytes, which is what size() gives, also for text outside ASCII.
            server.client().send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        };
        wire.request = [&](const std::string& method, const json& params) -> json {
            auto reply = server.client().request(method, params, std::chrono::seconds(60));
            return reply ? *reply : json(nullptr);
        };
        // Checkpoints fall on multiples of steps / (checkpoints + 1) + 1: 100 steps with 3
        // checkpoints give 26, 52 and 78. The added 1 keeps the divisor above zero, and the last
        // step is left to the final comparison.
        for (int step = 1; step <= options.steps; ++step) {
            // Of 100 rolls, 0 to 3 ask for tokens, 4 to 7 settle and the rest edit. With no
            // document open, 0 to 3 settle too.
            const unsigned roll = editor.rng()() % 100;
            if (roll < 4 && !editor.open_names().empty()) {
                const auto names = editor.open_names();
                server.tokens(editor.uri(names[editor.rng()() % names.size()]));
            } else if (roll < 8) {
                server.settle();
            } else {
                editor.step(wire);
            }
            // A fresh server on the texts of the moment, documents still
            // open: the disk is put back afterwards, unknown to the server.
            if (step < options.steps && step % (options.steps / (options.checkpoints + 1) + 1) == 0) {
                server.settle();
                // Taken before the final texts reach the disk, so these answers rest on what the
                // server was told.
                const EditorAnswers edited = editor_answers(server.client(), root, uris());
                editor.write_final_texts();
                compare("step " + std::to_string(step), edited);
                editor.restore_disk();
            }
        }
        const bool close_all = editor.rng()() % 2 == 0;
        if (close_all) editor.close_all(wire.notify);
        server.settle();
        const EditorAnswers edited = editor_answers(server.client(), root, uris());
        outcome.published = static_cast<int>(server.publications());
        server.client().request("shutdown", std::nullopt);
        server.client().notify("exit", std::nullopt);
        // With the documents closed the disk is compared as it stands; otherwise the open texts
        // must be written first for the fresh server to find.
        if (!close_all) editor.write_final_texts();
        compare(close_all ? "the end, every document closed" : "the end", edited);
    }
    outcome.steps = options.steps;
    outcome.edits = editor.edits();
    // Problems the editor itself noted count as mismatches, even where all answers agreed.
    for (const auto& problem : editor.problems()) outcome.mismatches.push_back(problem);
    fs::remove_all(dir);
    return outcome;
}

}  // namespace tolm_test
