#pragma once
// Shared pieces of the end-to-end tests: a private temporary directory (the
// server's log files go there through TMPDIR), file helpers and the usual
// initialize parameters.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lsp_test_client.hpp"
#include "support/apply_edits.hpp"
#include "support/file_uri.hpp"

namespace tolm_test {

struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/tolm-e2e-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

inline std::string read_file(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline LspTestClient::Options in_dir(const TempDir& dir, std::vector<std::string> args = {"--stdio"}) {
    LspTestClient::Options o;
    o.args = std::move(args);
    o.env = {"TMPDIR=" + dir.path};
    return o;
}

// What an editor like VS Code announces of the server-to-client requests the
// server may send, and of the texts it shows (snippets, Markdown).
inline json editor_capabilities() {
    return json::parse(R"({
        "workspace": {
            "applyEdit": true,
            "workspaceEdit": {"documentChanges": true, "changeAnnotationSupport": {"groupsOnLabel": true}},
            "configuration": true,
            "didChangeConfiguration": {"dynamicRegistration": true},
            "didChangeWatchedFiles": {"dynamicRegistration": true},
            "semanticTokens": {"refreshSupport": true}
        },
        "textDocument": {
            "completion": {
                "completionItem": {"snippetSupport": true, "documentationFormat": ["markdown", "plaintext"]}
            },
            "hover": {"contentFormat": ["markdown", "plaintext"]},
            "signatureHelp": {"signatureInformation": {"documentationFormat": ["markdown", "plaintext"]}}
        },
        "window": {"workDoneProgress": true}
    })");
}

// An editor that confirms annotated workspace edits (VS Code), and one that
// takes workspace edits in the `changes` form only (Neovim 0.7, eglot).
inline json annotating_editor() { return editor_capabilities(); }
inline json plain_editor() {
    json capabilities = editor_capabilities();
    capabilities["workspace"].erase("workspaceEdit");
    return capabilities;
}

inline json initialize_params(const json& root_uri = nullptr, const json& options = nullptr,
                              const json& capabilities = editor_capabilities()) {
    json p{{"processId", nullptr}, {"rootUri", root_uri}, {"capabilities", capabilities}};
    if (!options.is_null()) p["initializationOptions"] = options;
    return p;
}

inline std::string uri_of(const std::string& path) { return "file://" + path; }

inline json range(int l1, int c1, int l2, int c2) {
    return json{{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

// Typing `typed` one character at a time from (line, column): one ranged
// insertion per character, each placed in the text the ones before left.
inline std::vector<json> typing_changes(int line, int column, const std::string& typed) {
    std::vector<json> out;
    for (char c : typed) {
        out.push_back(json{{"range", range(line, column, line, column)}, {"text", std::string(1, c)}});
        if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return out;
}

// The diagnostics of one list whose code is `code`.
inline std::vector<json> with_code(const json& list, const std::string& code) {
    std::vector<json> out;
    for (const auto& d : list) {
        if (d["code"] == code) out.push_back(d);
    }
    return out;
}

// The closing log message of a successful indexing.
inline const char* const kIndexingComplete = "Workspace indexing complete";

// A server on a story folder below a private temporary directory.
struct IndexedServer {
    // `before_ready` runs between "initialized" and "tolm/clientReady" (to
    // open documents before the indexing starts, say).
    explicit IndexedServer(const TempDir& dir, json root = nullptr, json options = nullptr,
                           const json& capabilities = editor_capabilities(),
                           const std::function<void(LspTestClient&)>& before_ready = {})
        : client(in_dir(dir)) {
        EXPECT_TRUE(client.request("initialize", initialize_params(root, options, capabilities)));
        client.notify("initialized");
        if (before_ready) before_ready(client);
        EXPECT_TRUE(client.request("tolm/clientReady"));
    }
    // Waits for the indexing task's closing log message; returns it.
    std::string wait_done(std::chrono::seconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto m = client.wait_for_notification("window/logMessage", std::chrono::milliseconds(500));
            if (!m) continue;
            const std::string text = (*m)["params"]["message"];
            if (text == kIndexingComplete || text.rfind("Workspace indexing failed", 0) == 0) return text;
        }
        return "";
    }
    // "method" or "log: text" for every notification so far.
    std::vector<std::string> trail() const {
        std::vector<std::string> out;
        for (const auto& n : client.notifications()) {
            if (n["method"] == "window/logMessage") {
                out.push_back("log: " + n["params"]["message"].get<std::string>());
            } else {
                out.push_back(n["method"]);
            }
        }
        return out;
    }
    // The last diagnostics list published for each URI.
    std::map<std::string, json> diagnostics() const {
        std::map<std::string, json> out;
        for (const auto& n : client.notifications()) {
            if (n["method"] == "textDocument/publishDiagnostics") out[n["params"]["uri"]] = n["params"]["diagnostics"];
        }
        return out;
    }
    std::vector<json> params_of(const std::string& method) const {
        std::vector<json> out;
        for (const auto& n : client.notifications()) {
            if (n["method"] == method) out.push_back(n["params"]);
        }
        return out;
    }
    LspTestClient client;
};

// A server indexed on a story folder, with helpers to edit and to wait until
// every notification sent so far has been handled.
struct SyncServer : IndexedServer {
    SyncServer(const TempDir& dir, const std::string& root, const json& capabilities = editor_capabilities())
        : IndexedServer(dir, uri_of(root), nullptr, capabilities) {
        wait_done();
    }
    // `before_ready` as for IndexedServer; `while_indexing` runs once
    // "tolm/clientReady" is answered, before the indexing's end is awaited.
    SyncServer(const TempDir& dir, const std::string& root, const std::function<void(LspTestClient&)>& before_ready,
               const std::function<void(LspTestClient&)>& while_indexing)
        : IndexedServer(dir, uri_of(root), nullptr, editor_capabilities(), before_ready) {
        if (while_indexing) while_indexing(client);
        wait_done();
    }
    void open(const std::string& uri, const std::string& text, int version = 1) {
        client.notify("textDocument/didOpen",
                      json{{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", version}, {"text", text}}}});
    }
    void change(const std::string& uri, int version, json changes) {
        client.notify("textDocument/didChange",
                      json{{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", changes}});
    }
    void close(const std::string& uri) {
        client.notify("textDocument/didClose", json{{"textDocument", {{"uri", uri}}}});
    }
    void watched(const std::string& uri, int type) {
        client.notify("workspace/didChangeWatchedFiles", json{{"changes", {{{"uri", uri}, {"type", type}}}}});
    }
    // Notifications are handled in arrival order: once the empty list that
    // closing a never-opened URI publishes arrives, everything sent before it
    // has been handled and published.
    void settle() {
        const std::string marker = "untitled:barrier-" + std::to_string(++barriers);
        close(marker);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            auto m = client.wait_for_notification("textDocument/publishDiagnostics", std::chrono::milliseconds(500));
            if (m && (*m)["params"]["uri"] == marker) return;
        }
        ADD_FAILURE() << "barrier not reached";
    }
    // The last list published for `uri`; null when none was.
    json last(const std::string& uri) const {
        json out;
        for (const auto& n : client.notifications()) {
            if (n["method"] == "textDocument/publishDiagnostics" && n["params"]["uri"] == uri) {
                out = n["params"]["diagnostics"];
            }
        }
        return out;
    }
    std::size_t count_published(const std::string& uri) const {
        std::size_t n = 0;
        for (const auto& m : client.notifications()) {
            if (m["method"] == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri) ++n;
        }
        return n;
    }
    // Settles until `done` holds, for what the server applies when an
    // answer of the editor comes, whenever that is; gives up after 20 s.
    template <typename Done>
    bool settle_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    int barriers = 0;
};

// The lists a fresh server publishes for the story folder as it is on disk.
inline std::map<std::string, json> fresh_diagnostics(const std::string& root) {
    TempDir logs;
    IndexedServer fresh(logs, uri_of(root));
    EXPECT_EQ(fresh.wait_done(), kIndexingComplete);
    return fresh.diagnostics();
}

// Every list the server holds equals what a fresh server on the folder
// publishes (the barriers' untitled lists aside).
inline void expect_fresh_diagnostics(const SyncServer& server, const std::string& root) {
    const auto fresh = fresh_diagnostics(root);
    const auto edited = server.diagnostics();
    std::set<std::string> uris;
    for (const auto& [u, list] : fresh) uris.insert(u);
    for (const auto& [u, list] : edited) {
        if (u.rfind("untitled:", 0) != 0) uris.insert(u);
    }
    for (const auto& u : uris) {
        const json a = edited.count(u) ? edited.at(u) : json::array();
        const json b = fresh.count(u) ? fresh.at(u) : json::array();
        EXPECT_EQ(a, b) << u;
    }
}

// The log messages sent so far that begin with `prefix`.
inline std::vector<std::string> log_lines(const IndexedServer& server, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& n : server.client.notifications()) {
        if (n["method"] != "window/logMessage") continue;
        const std::string text = n["params"]["message"];
        if (text.rfind(prefix, 0) == 0) out.push_back(text);
    }
    return out;
}


}  // namespace tolm_test
