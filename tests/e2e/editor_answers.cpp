/*
 * Collects a language server's answers into one map of labelled JSON values, then compares two
 * such maps and words each mismatch. Collecting reads the diagnostics already received before it
 * sends its first request, so they must have arrived by the time of the call. A failed request is
 * stored as a value too, so one that fails on one side only shows up as a difference. The labels
 * join the two halves: entries are matched by them, and the "tokens " prefix picks the comparison.
 */
#include "editor_answers.hpp"

#include <algorithm>
#include <chrono>
#include <set>

namespace tolm_test {

namespace {

// The limit holds for each request on its own, not for the whole collection.
constexpr auto kPatience = std::chrono::seconds(60);

// A timeout becomes a plain string and an error an object with the single key "error", so callers
// must check the type before they read a result. A reply with neither result nor error gives null.
json result_of(LspTestClient& client, const std::string& method, const json& params) {
    auto reply = client.request(method, params, kPatience);
    if (!reply) return "no answer";
    if (reply->contains("error")) return json{{"error", (*reply)["error"]}};
    return reply->value("result", json());
}

// The first token where two lists of semantic tokens differ, by line,
// column, length, type and modifiers.
std::string first_token_difference(const json& a, const json& b) {
    if (!a.is_array() || !b.is_array()) return "edited: " + a.dump() + ", fresh: " + b.dump();
    auto token = [](const json& data, std::size_t i, std::size_t& line, std::size_t& column) {
        // Past the end the position stays as it was and the text is "none", so an extra token in
        // the longer list differs from it.
        if (i + 5 > data.size()) return std::string("none");
        const std::size_t delta = data[i];
        // Columns are relative only within a line: 2,4 and then 0,5 give 2:4 and 2:9, while a
        // following 1,2 gives 3:2.
        column = delta ? std::size_t(data[i + 1]) : column + std::size_t(data[i + 1]);
        line += delta;
        return std::to_string(line) + ":" + std::to_string(column) + " length " + data[i + 2].dump() + " type " +
               data[i + 3].dump() + " modifiers " + data[i + 4].dump();
    };
    // Running positions, one pair per list; they hold only if the tokens are read in order from
    // the first.
    std::size_t line_a = 0, column_a = 0, line_b = 0, column_b = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); i += 5) {
        const std::string ta = token(a, i, line_a, column_a);
        const std::string tb = token(b, i, line_b, column_b);
        if (ta != tb) return "token " + std::to_string(i / 5) + ", edited: " + ta + ", fresh: " + tb;
    }
    return "equal";
}

std::string shortened(const json& value) {
    std::string text = value.dump();
    if (text.size() > 400) text = text.substr(0, 400) + "...";
    return text;
}

// The path of the first place where two values differ, with both values there.
std::string first_difference(const json& a, const json& b, const std::string& path = "") {
    // Descends only while both sides have the same shape: {"a":[1,2]} against {"a":[1,3]} ends at
    // ".a[1]" with 2 and 3. Arrays of unequal length are reported whole, at their own path.
    if (a.type() == b.type() && a.is_object()) {
        std::set<std::string> keys;
        for (const auto& [key, value] : a.items()) keys.insert(key);
        for (const auto& [key, value] : b.items()) keys.insert(key);
        for (const auto& key : keys) {
            const json left = a.contains(key) ? a[key] : json("(absent)");
            const json right = b.contains(key) ? b[key] : json("(absent)");
            if (left != right) return first_difference(left, right, path + "." + key);
        }
    } else if (a.type() == b.type() && a.is_array() && a.size() == b.size()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) return first_difference(a[i], b[i], path + "[" + std::to_string(i) + "]");
        }
    }
    return (path.empty() ? "at the top" : path) + ", edited: " + shortened(a) + ", fresh: " + shortened(b);
}

// The hovers on each passage's header line, of the passages the outline
// lists: at its start, at the end of the name and at the end of the line
// (a column past it counts as its end).
json header_hovers(LspTestClient& client, const std::string& uri, const json& symbols) {
    json out = json::array();
    // A failed outline request leaves a string, an object or null here, which gives no hovers.
    if (!symbols.is_array()) return out;
    // Only the outline's top level is visited; children are not followed.
    for (const auto& symbol : symbols) {
        if (!symbol.is_object() || !symbol.contains("range") || !symbol.contains("selectionRange")) continue;
        const json line = symbol["range"]["start"]["line"];
        for (const json& character : {json(0), symbol["selectionRange"]["end"]["character"], json(1000000)}) {
            const json position{{"line", line}, {"character", character}};
            out.push_back(json{{"at", position},
                               {"hover", result_of(client, "textDocument/hover",
                                                   json{{"textDocument", {{"uri", uri}}}, {"position", position}})}});
        }
    }
    return out;
}

}  // namespace

EditorAnswers editor_answers(LspTestClient& client, const std::string& root_uri, const std::vector<std::string>& uris) {
    EditorAnswers out;
    for (const auto& n : client.notifications()) {
        if (n["method"] != "textDocument/publishDiagnostics") continue;
        const std::string uri = n["params"]["uri"];
        if (uri.rfind("untitled:barrier-", 0) == 0) continue;
        out["diagnostics " + uri] = n["params"]["diagnostics"];
    }
    // Must wait until the loop is done, as a later empty list has to replace an earlier full one
    // first. It must also precede the requests, whose empty answers stay in the map.
    std::erase_if(out, [](const auto& entry) { return entry.second.empty(); });
    const json whole{{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 10000000}, {"character", 0}}}};
    for (const auto& uri : uris) {
        const json document{{"textDocument", {{"uri", uri}}}};
        const json tokens = result_of(client, "textDocument/semanticTokens/full", document);
        // The result id numbers the server's answers; only the tokens count.
        out["tokens " + uri] = tokens.is_object() && tokens.contains("data") ? tokens["data"] : tokens;
        out["symbols " + uri] = result_of(client, "textDocument/documentSymbol", document);
        // Reads the outline stored just above, so that request has to come first.
        out["header hovers " + uri] = header_hovers(client, uri, out["symbols " + uri]);
        out["folding " + uri] = result_of(client, "textDocument/foldingRange", document);
        json hints = document;
        hints["range"] = whole;
        out["hints " + uri] = result_of(client, "textDocument/inlayHint", hints);
        // Some lines only, as an editor asks for what it shows.
        hints["range"] = json{{"start", {{"line", 3}, {"character", 0}}}, {"end", {{"line", 12}, {"character", 0}}}};
        out["hints 3-12 " + uri] = result_of(client, "textDocument/inlayHint", hints);
        out["lenses " + uri] = result_of(client, "textDocument/codeLens", document);
        out["links " + uri] = result_of(client, "textDocument/documentLink", document);
    }
    out["workspace symbols"] = result_of(client, "workspace/symbol", json{{"query", ""}});
    const json root{{"workspace_uri", root_uri}};
    out["graph"] = result_of(client, "tolm/graph", root);
    out["profile"] = result_of(client, "tolm/profile", root);
    out["variable flow"] = result_of(client, "tolm/variableFlow", root);
    return out;
}

std::vector<std::string> answer_differences(const EditorAnswers& edited, const EditorAnswers& fresh) {
    std::set<std::string> keys;
    for (const auto& [key, answer] : edited) keys.insert(key);
    for (const auto& [key, answer] : fresh) keys.insert(key);
    std::vector<std::string> out;
    for (const auto& key : keys) {
        // A missing entry counts as an empty list, so a document without diagnostics equals one
        // with an empty list.
        const json a = edited.count(key) ? edited.at(key) : json::array();
        const json b = fresh.count(key) ? fresh.at(key) : json::array();
        if (a == b) continue;
        // Token lists get their own comparison because one added token changes the length, and the
        // general one would then show only the two shortened arrays.
        out.push_back(key + ": " + (key.rfind("tokens ", 0) == 0 ? first_token_difference(a, b) : first_difference(a, b)));
    }
    return out;
}

}  // namespace tolm_test
