// What a client gets is what it announced. A client announcing what Emacs's
// eglot 1.9 announces without a snippet or Markdown package (no snippets,
// plain-text hovers, no documentation formats) gets plain completion texts
// and plain-text documentation; a client announcing snippets and Markdown
// gets those. Accepting a completion item, whether the editor applies the
// item's edit (eglot, VS Code) or replaces the word before the cursor with
// its text (Neovim 0.7), leaves what the user meant; typing the second
// character of "]]" or ">>" gets it.
#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData =
    ":: StoryData\n{\"format\": \"SugarCube\", \"format-version\": \"2.36.1\", "
    "\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"}\n\n";
const std::string kStory = kStoryData +
                           ":: StoryInit\n<<set $player to {name: \"Ann\", hp: 3}>>\n\n"
                           ":: Start\nYou are [[in the forest|Forest]], $player.name.\n\n"
                           ":: Forest\nTrees.\n";

// The client capabilities eglot 1.9 sends when neither yasnippet nor
// markdown-mode is installed (the parts the server reads).
json eglot_capabilities() {
    return json::parse(R"({
        "workspace": {"applyEdit": true, "configuration": true, "workspaceFolders": true,
                      "didChangeWatchedFiles": {"dynamicRegistration": true}},
        "textDocument": {
            "completion": {"dynamicRegistration": false, "contextSupport": true,
                           "completionItem": {"snippetSupport": false, "deprecatedSupport": true,
                                              "tagSupport": {"valueSet": [1]}}},
            "hover": {"dynamicRegistration": false, "contentFormat": ["plaintext"]},
            "signatureHelp": {"dynamicRegistration": false,
                              "signatureInformation": {"parameterInformation": {"labelOffsetSupport": true},
                                                       "activeParameterSupport": true}}
        }
    })");
}

class AnnouncedCapabilitiesE2E : public ::testing::Test {
protected:
    void start(const json& capabilities) {
        const auto folder = std::filesystem::path(dir.path) / "story";
        write_file(folder / "story.tw", kStory);
        uri = "file://" + folder.string() + "/story.tw";
        const std::string root = "file://" + folder.string();
        ASSERT_TRUE(client.request("initialize", initialize_params(root, nullptr, capabilities)));
        client.notify("initialized");
        ASSERT_TRUE(client.request("tolm/clientReady"));
        ASSERT_TRUE(client.wait_for_notification("tolm/formatDetected"));
        text = kStory;
        client.notify("textDocument/didOpen",
                      json{{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}});
    }

    json request(const std::string& method, const json& params) {
        auto reply = client.request(method, params);
        EXPECT_TRUE(reply) << method;
        return reply ? (*reply)["result"] : json();
    }

    json at(int line, int character) const {
        return json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    }

    // Replaces the text after the story with `typed`; the cursor is at its
    // end (ASCII only: bytes are UTF-16 units).
    void type_at_end(const std::string& typed) {
        text = kStory + ":: Typing\n" + typed;
        client.notify("textDocument/didChange", json{{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                                     {"contentChanges", json::array({{{"text", text}}})}});
        cursor_line = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        cursor_column = static_cast<int>(text.size() - text.rfind('\n') - 1);
    }

    json complete(const std::string& trigger) {
        json params = at(cursor_line, cursor_column);
        if (!trigger.empty()) params["context"] = {{"triggerKind", 2}, {"triggerCharacter", trigger}};
        return request("textDocument/completion", params);
    }

    std::string last_line(const std::string& whole) const { return whole.substr(whole.rfind('\n') + 1); }

    // The cursor's line once the item is accepted the way eglot and VS Code
    // do: its edit applied, or else its text inserted at the cursor.
    std::string accepted_by_range(const json& item) const {
        if (item.contains("textEdit")) return last_line(apply_text_edits(text, json::array({item["textEdit"]})));
        const std::string line = last_line(text);
        return line + item.value("insertText", item["label"].get<std::string>());
    }

    // The same the way Neovim 0.7's omni completion does: the word before the
    // cursor (letters, digits, "_") replaced by the edit's text or else the
    // item's text.
    std::string accepted_from_word_start(const json& item) const {
        const std::string line = last_line(text);
        std::size_t start = line.size();
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == '_')) {
            --start;
        }
        const std::string word = item.contains("textEdit") ? item["textEdit"]["newText"].get<std::string>()
                                                           : item.value("insertText", item["label"].get<std::string>());
        return line.substr(0, start) + word;
    }

    static json item_labelled(const json& items, const std::string& label) {
        if (items.is_array()) {
            for (const auto& item : items) {
                if (item["label"] == label) return item;
            }
        }
        ADD_FAILURE() << "no item " << label << " in " << items.dump();
        return json{{"label", label}};
    }

    TempDir dir;
    LspTestClient client{in_dir(dir)};
    std::string uri;
    std::string text;
    int version = 1;
    int cursor_line = 0;
    int cursor_column = 0;
};

}  // namespace

TEST_F(AnnouncedCapabilitiesE2E, AcceptedCompletionsGiveWhatTheUserMeantWithoutSnippets) {
    start(eglot_capabilities());
    const struct {
        std::string typed;
        std::string trigger;
        std::string label;
        std::string line;
    } cases[] = {
        {"<<", "<", "<<set $var to value>>", "<<set $var to value>>"},
        {"<<se", "", "<<set $var to value>>", "<<set $var to value>>"},
        {"<<", "<", "<<goto \"passage\">>", "<<goto \"passage\">>"},
        {"[[", "[", "Forest", "[[Forest]]"},
        {"[[Fo", "", "Forest", "[[Forest]]"},
        {"[[Go on|Fo", "", "Forest", "[[Go on|Forest]]"},
        {"<<goto \"Fo", "\"", "Forest", "<<goto \"Forest"},
        {"$", "$", "$player", "$player"},
        {"$pl", "", "$player", "$player"},
        {"<<if true>>\n<</", "<", "/if>>", "<</if>>"},
    };
    for (const auto& c : cases) {
        type_at_end(c.typed);
        const json items = complete(c.trigger);
        ASSERT_TRUE(items.is_array()) << c.typed;
        for (const auto& item : items) {
            EXPECT_EQ(item["insertTextFormat"], 1) << c.typed << ": " << item.dump();
            const std::string shown = item.contains("textEdit") ? item["textEdit"]["newText"].get<std::string>()
                                                                : item.value("insertText", std::string());
            EXPECT_EQ(shown.find("${"), std::string::npos) << c.typed << ": " << item.dump();
            EXPECT_EQ(shown.find("\\$"), std::string::npos) << c.typed << ": " << item.dump();
        }
        const json item = item_labelled(items, c.label);
        EXPECT_EQ(accepted_by_range(item), c.line) << c.typed << ": " << item.dump();
        EXPECT_EQ(accepted_from_word_start(item), c.line) << c.typed << ": " << item.dump();
    }

    // A macro with a body comes on one line: such a client writes the text
    // into the line as it stands.
    type_at_end("<<");
    const json if_item = item_labelled(complete("<"), "<<if condition>>…<</if>>");
    EXPECT_EQ(if_item["textEdit"]["newText"], "if condition>><</if>>");
}

TEST_F(AnnouncedCapabilitiesE2E, DocumentationInPlainTextWhereTheClientPrefersIt) {
    start(eglot_capabilities());
    // Line 7 is "You are [[in the forest|Forest]], $player.name."
    const json hover = request("textDocument/hover", at(7, 26));
    ASSERT_TRUE(hover.is_object()) << hover;
    EXPECT_EQ(hover["contents"]["kind"], "plaintext");
    EXPECT_EQ(hover["contents"]["value"].get<std::string>().rfind("Forest\n\n", 0), 0u) << hover;

    type_at_end("<<go");
    const json resolved = request("completionItem/resolve", item_labelled(complete(""), "<<goto \"passage\">>"));
    EXPECT_EQ(resolved["documentation"]["kind"], "plaintext") << resolved;
    const std::string documentation = resolved["documentation"]["value"];
    EXPECT_EQ(documentation.rfind("Control-flow macro <<goto>>\n\n", 0), 0u) << documentation;
    EXPECT_EQ(documentation.find_first_of("*`"), std::string::npos) << documentation;

    type_at_end("<<goto \"");
    const json help = request("textDocument/signatureHelp", at(cursor_line, cursor_column));
    ASSERT_TRUE(help.is_object()) << help;
    EXPECT_EQ(help["signatures"][0]["documentation"]["kind"], "plaintext") << help;
}

TEST_F(AnnouncedCapabilitiesE2E, SnippetsAndMarkdownWhereTheClientReadsThem) {
    json capabilities = editor_capabilities();
    capabilities["textDocument"] = {
        {"completion", {{"completionItem", {{"snippetSupport", true}, {"documentationFormat", {"markdown"}}}}}},
        {"hover", {{"contentFormat", {"markdown", "plaintext"}}}}};
    start(capabilities);
    const json hover = request("textDocument/hover", at(7, 26));
    EXPECT_EQ(hover["contents"]["kind"], "markdown") << hover;
    EXPECT_EQ(hover["contents"]["value"].get<std::string>().rfind("**Forest**\n\n", 0), 0u) << hover;

    type_at_end("<<");
    const json set = item_labelled(complete("<"), "<<set $var to value>>");
    EXPECT_EQ(set["insertTextFormat"], 2);
    EXPECT_EQ(set["textEdit"]["newText"], "set ${1:\\$var} to ${2:value}>>");
    const json resolved = request("completionItem/resolve", set);
    EXPECT_EQ(resolved["documentation"]["kind"], "markdown") << resolved;

    // Passage names are plain text for every client.
    type_at_end("[[");
    const json forest = item_labelled(complete("["), "Forest");
    EXPECT_EQ(forest["insertTextFormat"], 1);
    EXPECT_EQ(forest["textEdit"]["newText"], "Forest]]");
}

TEST_F(AnnouncedCapabilitiesE2E, TypingTheSecondCharacterClosesTheLinkOrTag) {
    start(eglot_capabilities());
    // As an editor does: the character goes into the text, then the request
    // names the position after it; the answer is applied.
    const struct {
        std::string before;
        std::string ch;
        std::string after;
    } cases[] = {
        {"[[", "]", "[[]]"},
        {"Go [[", "]", "Go [[]]"},
        {"<<", ">", "<<>>"},
        {"[[Forest]", "]", "[[Forest]]"},
        {"<<if", ">", "<<if>"},
    };
    for (const auto& c : cases) {
        type_at_end(c.before);
        const int line = cursor_line;
        const int column = cursor_column;
        const json insert = json::array({{{"range", range(line, column, line, column)}, {"newText", c.ch}}});
        text = apply_text_edits(text, insert);
        client.notify("textDocument/didChange",
                      json{{"textDocument", {{"uri", uri}, {"version", ++version}}},
                           {"contentChanges", json::array({{{"range", range(line, column, line, column)},
                                                            {"text", c.ch}}})}});
        json params = at(line, column + 1);
        params["ch"] = c.ch;
        params["options"] = {{"tabSize", 4}, {"insertSpaces", true}};
        const json edits = request("textDocument/onTypeFormatting", params);
        EXPECT_EQ(last_line(apply_text_edits(text, edits)), c.after) << c.before << c.ch << ": " << edits.dump();
    }
}
