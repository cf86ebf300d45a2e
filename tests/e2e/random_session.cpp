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

// The first token where two lists of semantic tokens differ, by line,
// column, length, type and modifiers.
std::string first_token_difference(const json& a, const json& b) {
    if (!a.is_array() || !b.is_array()) return "edited: " + a.dump() + ", fresh: " + b.dump();
    auto token = [](const json& data, std::size_t i, std::size_t& line, std::size_t& column) {
        if (i + 5 > data.size()) return std::string("none");
        const std::size_t delta = data[i];
        column = delta ? std::size_t(data[i + 1]) : column + std::size_t(data[i + 1]);
        line += delta;
        return std::to_string(line) + ":" + std::to_string(column) + " length " + data[i + 2].dump() + " type " +
               data[i + 3].dump() + " modifiers " + data[i + 4].dump();
    };
    std::size_t line_a = 0, column_a = 0, line_b = 0, column_b = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); i += 5) {
        const std::string ta = token(a, i, line_a, column_a);
        const std::string tb = token(b, i, line_b, column_b);
        if (ta != tb) return "edited: " + ta + ", fresh: " + tb;
    }
    return "equal";
}

}  // namespace

RandomSessionOutcome run_random_session(const RandomSessionOptions& options) {
    RandomSessionOutcome outcome;
    char tmpl[] = "/tmp/tolm-random-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path story = dir / "story";
    fs::create_directories(story);
    for (const auto& file : options.corpus_files) {
        const std::string name = fs::path(file).filename().string();
        std::string text = RandomEditor::slurp(fs::path(TOLM_CORPUS_DIR) / file);
        if (std::find(options.crlf.begin(), options.crlf.end(), name) != options.crlf.end()) {
            std::string crlf;
            for (char c : text) {
                if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
                crlf += c;
            }
            text = std::move(crlf);
        }
        RandomEditor::spill(story / name, text);
    }
    for (const auto& [name, text] : options.extra_files) RandomEditor::spill(story / name, text);
    const std::string root = escaped_uri_of(story.string());

    RandomEditor editor(story, options.seed, options.read_only);
    std::map<std::string, json> edited;
    std::map<std::string, json> edited_tokens;
    bool close_all = false;
    {
        Server server(dir, root);
        RandomEditor::Wire wire;
        wire.notify = [&](const std::string& method, const json& params) { server.client().notify(method, params); };
        wire.send_raw = [&](const std::string& body) {
            server.client().send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        };
        wire.request = [&](const std::string& method, const json& params) -> json {
            auto reply = server.client().request(method, params, std::chrono::seconds(60));
            return reply ? *reply : json(nullptr);
        };
        for (int step = 0; step < options.steps; ++step) {
            const unsigned roll = editor.rng()() % 100;
            if (roll < 4 && !editor.open_names().empty()) {
                const auto names = editor.open_names();
                server.tokens(editor.uri(names[editor.rng()() % names.size()]));
            } else if (roll < 8) {
                server.settle();
            } else {
                editor.step(wire);
            }
        }
        close_all = editor.rng()() % 2 == 0;
        if (close_all) editor.close_all(wire.notify);
        server.settle();
        edited = server.diagnostics();
        outcome.published = static_cast<int>(server.publications());
        for (const auto& name : editor.known_names()) edited_tokens[name] = server.tokens(editor.uri(name));
        server.client().request("shutdown", std::nullopt);
        server.client().notify("exit", std::nullopt);
    }
    outcome.edits = editor.edits();
    if (!close_all) editor.write_final_texts();
    std::map<std::string, json> fresh;
    std::map<std::string, json> fresh_tokens;
    {
        Server server(dir, root);
        server.settle();
        fresh = server.diagnostics();
        for (const auto& name : editor.known_names()) fresh_tokens[name] = server.tokens(editor.uri(name));
    }
    std::set<std::string> uris;
    for (const auto& [uri, list] : edited) uris.insert(uri);
    for (const auto& [uri, list] : fresh) uris.insert(uri);
    for (const auto& uri : uris) {
        const json a = edited.count(uri) ? edited[uri] : json::array();
        const json b = fresh.count(uri) ? fresh[uri] : json::array();
        if (a != b) outcome.mismatches.push_back(uri + "\n  edited: " + a.dump() + "\n  fresh:  " + b.dump());
    }
    for (const auto& problem : editor.problems()) outcome.mismatches.push_back(problem);
    for (const auto& [name, tokens] : edited_tokens) {
        if (tokens != fresh_tokens[name]) {
            outcome.mismatches.push_back("semantic tokens of " + name + " differ; first " +
                                         first_token_difference(tokens, fresh_tokens[name]));
        }
    }
    fs::remove_all(dir);
    return outcome;
}

}  // namespace tolm_test
