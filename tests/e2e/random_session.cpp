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
        const std::string marker = "untitled:barrier-" + std::to_string(++barriers_);
        client_.notify("textDocument/didClose", json{{"textDocument", {{"uri", marker}}}});
        client_.wait_for(
            [&](const json& m) {
                return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == marker;
            },
            std::chrono::seconds(120));
        client_.drop_received();
    }
    std::map<std::string, json> diagnostics() const {
        std::map<std::string, json> out;
        for (const auto& n : client_.notifications()) {
            if (n["method"] != "textDocument/publishDiagnostics") continue;
            const std::string uri = n["params"]["uri"];
            if (uri.rfind("untitled:barrier-", 0) == 0) continue;
            out[uri] = n["params"]["diagnostics"];
        }
        return out;
    }
    std::size_t publications() const {
        std::size_t n = 0;
        for (const auto& m : client_.notifications()) n += m["method"] == "textDocument/publishDiagnostics";
        return n;
    }
    json tokens(const std::string& uri) {
        auto reply = client_.request("textDocument/semanticTokens/full", json{{"textDocument", {{"uri", uri}}}},
                                     std::chrono::seconds(60));
        if (!reply || !reply->contains("result") || (*reply)["result"].is_null()) return nullptr;
        return (*reply)["result"]["data"];
    }

private:
    static LspTestClient::Options options(const fs::path& dir) {
        LspTestClient::Options o;
        o.env = {"TMPDIR=" + dir.string(), "SPDLOG_LEVEL=warn"};
        return o;
    }
    LspTestClient client_;
    int barriers_ = 0;
};

}  // namespace

RandomSessionOutcome run_random_session(const RandomSessionOptions& options) {
    RandomSessionOutcome outcome;
    char tmpl[] = "/tmp/tolm-random-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path story = dir / "story";
    fs::create_directories(story);
    for (const auto& file : options.corpus_files) {
        fs::copy_file(fs::path(TOLM_CORPUS_DIR) / file, story / fs::path(file).filename());
    }
    for (const auto& [name, text] : options.extra_files) RandomEditor::spill(story / name, text);
    const std::string root = "file://" + story.string();

    RandomEditor editor(story, options.seed, options.read_only);
    std::map<std::string, json> edited;
    json edited_tokens;
    {
        Server server(dir, root);
        auto notify = [&](const std::string& method, const json& params) { server.client().notify(method, params); };
        for (int step = 0; step < options.steps; ++step) {
            const unsigned roll = editor.rng()() % 100;
            if (roll < 4 && !editor.open_names().empty()) {
                const auto names = editor.open_names();
                server.tokens(editor.uri(names[editor.rng()() % names.size()]));
            } else if (roll < 8) {
                server.settle();
            } else {
                editor.step(notify);
            }
        }
        server.settle();
        edited = server.diagnostics();
        outcome.published = static_cast<int>(server.publications());
        if (!editor.last_edited().empty()) edited_tokens = server.tokens(editor.uri(editor.last_edited()));
        server.client().request("shutdown", std::nullopt);
        server.client().notify("exit", std::nullopt);
    }
    outcome.edits = editor.edits();
    editor.write_final_texts();
    std::map<std::string, json> fresh;
    json fresh_tokens;
    {
        Server server(dir, root);
        server.settle();
        fresh = server.diagnostics();
        if (!editor.last_edited().empty()) fresh_tokens = server.tokens(editor.uri(editor.last_edited()));
    }
    std::set<std::string> uris;
    for (const auto& [uri, list] : edited) uris.insert(uri);
    for (const auto& [uri, list] : fresh) uris.insert(uri);
    for (const auto& uri : uris) {
        const json a = edited.count(uri) ? edited[uri] : json::array();
        const json b = fresh.count(uri) ? fresh[uri] : json::array();
        if (a != b) outcome.mismatches.push_back(uri + "\n  edited: " + a.dump() + "\n  fresh:  " + b.dump());
    }
    if (edited_tokens != fresh_tokens) {
        outcome.mismatches.push_back("semantic tokens of " + editor.last_edited() + " differ");
    }
    fs::remove_all(dir);
    return outcome;
}

}  // namespace tolm_test
