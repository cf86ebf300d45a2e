// <<script>> runs its body as TwineScript when its first argument names that
// language (bare or quoted, in any case), from SugarCube 2.37 on: there
// `$gold = 5` writes the story variable and `$seen` reads it, in every view
// an editor shows (variable flow, hover, highlight, inlay hints, semantic
// tokens, completion). With no argument or "javascript" the body is plain
// JavaScript, with any other argument it does not run, and SugarCube 2.36
// runs every body as plain JavaScript. An edit of the version the story
// names gives the answers a fresh server gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "editor_answers.hpp"

using namespace tolm_test;

namespace {

std::string story_data(const std::string& version) {
    return ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0AA\", \"format\": \"SugarCube\", "
           "\"format-version\": \"" + version + "\", \"start\": \"Start\"}\n\n";
}

const std::string kPassages =
    ":: StoryInit\n"
    "<<script \"twinescript\">>$gold = 5; _t = $seen;<</script>>\n"
    "<<script>>var $el = 1; State.variables.bag = [];<</script>>\n"
    "<<script 'lua'>>$never = 1;<</script>>\n\n"
    ":: Start\n"
    "$gold $bag\n"
    "<<script TwineScript>>\n$gold += 1;\n<</script>>\n"
    "<<script>>\n$gold = $seen;\n<</script>>\n";

// Line and column of a byte offset of an ASCII text.
json position_in(const std::string& text, std::size_t offset) {
    const std::size_t line_start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
    return json{{"line", std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n')},
                {"character", offset - line_start}};
}

// One semantic token: its text, legend type and modifier bits.
struct Token {
    std::string text;
    int type = 0;
    int modifiers = 0;
    bool operator==(const Token&) const = default;
};

constexpr int kVariable = 9;
constexpr int kDefinition = 1;

// A story folder, its files open in the editor of a server indexed on it;
// the questions are about "story.tw".
class Story {
public:
    explicit Story(std::string text) : Story(std::map<std::string, std::string>{{"story.tw", std::move(text)}}) {}
    explicit Story(std::map<std::string, std::string> files)
        : root_(dir_.path + "/story"), texts_(std::move(files)), text_(texts_["story.tw"]) {
        for (const auto& [name, text] : texts_) write_file(root_ + "/" + name, text);
        server_.emplace(dir_, root_);
        for (const auto& [name, text] : texts_) server_->open(uri(name), text);
        server_->settle();
    }
    std::string uri(const std::string& name = "story.tw") const { return uri_of(root_ + "/" + name); }

    json ask(const std::string& method, const json& params) {
        auto reply = server_->client.request(method, params);
        EXPECT_TRUE(reply && reply->contains("result")) << method << ": " << (reply ? reply->dump() : "");
        return reply && reply->contains("result") ? (*reply)["result"] : json();
    }
    // The position `delta` bytes into the `nth` occurrence of `needle`.
    json at(const std::string& needle, std::size_t delta = 1, int nth = 0) const {
        std::size_t found = text_.find(needle);
        for (int i = 0; i < nth && found != std::string::npos; ++i) found = text_.find(needle, found + 1);
        EXPECT_NE(found, std::string::npos) << needle;
        return position_in(text_, found + delta);
    }
    json document_at(const json& position) const {
        return json{{"textDocument", {{"uri", uri()}}}, {"position", position}};
    }

    // Variable name -> (passages writing it, passages reading it).
    std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> flow() {
        std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> out;
        const json r = ask("tolm/variableFlow", {{"workspace_uri", uri_of(root_)}});
        for (const auto& v : r["variables"]) {
            auto& entry = out[v["name"].get<std::string>()];
            for (const auto& at : v["written_in"]) entry.first.insert(at["passage_name"].get<std::string>());
            for (const auto& at : v["read_in"]) entry.second.insert(at["passage_name"].get<std::string>());
        }
        return out;
    }
    std::vector<Token> tokens() {
        std::vector<Token> out;
        const json r = ask("textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri()}}}});
        std::vector<std::string> lines;
        for (std::size_t from = 0;;) {
            const std::size_t lf = text_.find('\n', from);
            lines.push_back(text_.substr(from, lf == std::string::npos ? std::string::npos : lf - from));
            if (lf == std::string::npos) break;
            from = lf + 1;
        }
        const auto& data = r["data"];
        std::size_t line = 0, column = 0;
        for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
            const std::size_t down = data[i].get<std::size_t>();
            line += down;
            column = down ? data[i + 1].get<std::size_t>() : column + data[i + 1].get<std::size_t>();
            out.push_back({lines[line].substr(column, data[i + 2].get<std::size_t>()), data[i + 3].get<int>(),
                           data[i + 4].get<int>()});
        }
        return out;
    }
    // The labels completion offers after the `$` that starts the `nth`
    // occurrence of `needle`.
    std::set<std::string> completion_after_sigil(const std::string& needle, int nth = 0) {
        json params = document_at(at(needle, 1, nth));
        params["context"] = {{"triggerKind", 2}, {"triggerCharacter", "$"}};
        std::set<std::string> out;
        for (const auto& item : ask("textDocument/completion", params)) out.insert(item["label"].get<std::string>());
        return out;
    }
    std::string hover(const std::string& needle) {
        const json h = ask("textDocument/hover", document_at(at(needle)));
        return h.is_null() ? "" : h["contents"]["value"].get<std::string>();
    }
    // The lines of the document highlights of the variable at `needle`.
    std::vector<int> highlight_lines(const std::string& needle) {
        std::vector<int> out;
        for (const auto& mark : ask("textDocument/documentHighlight", document_at(at(needle)))) {
            out.push_back(mark["range"]["start"]["line"].get<int>());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The inlay hint labels of the whole file.
    std::vector<std::string> hints() {
        std::vector<std::string> out;
        for (const auto& h : ask("textDocument/inlayHint", {{"textDocument", {{"uri", uri()}}},
                                                            {"range", range(0, 0, 200, 0)}})) {
            if (h["label"].is_string()) out.push_back(h["label"].get<std::string>());
        }
        return out;
    }

    // Replaces the first occurrence of `from` in the file `name` by `to`
    // with a ranged edit.
    void replace(const std::string& from, const std::string& to, const std::string& name = "story.tw") {
        std::string& text = texts_.at(name);
        const std::size_t found = text.find(from);
        ASSERT_NE(found, std::string::npos) << from;
        const json change{{"range", {{"start", position_in(text, found)}, {"end", position_in(text, found + from.size())}}},
                          {"text", to}};
        server_->change(uri(name), ++version_, json::array({change}));
        text.replace(found, from.size(), to);
        server_->settle();
    }
    // Every answer that differs from a fresh server's on the texts as they are now.
    std::vector<std::string> differences_from_fresh() {
        std::vector<std::string> uris;
        for (const auto& [name, text] : texts_) uris.push_back(uri(name));
        const EditorAnswers edited = editor_answers(server_->client, uri_of(root_), uris);
        for (const auto& [name, text] : texts_) write_file(root_ + "/" + name, text);
        TempDir logs;
        SyncServer fresh(logs, root_);
        for (const auto& [name, text] : texts_) fresh.open(uri(name), text);
        fresh.settle();
        return answer_differences(edited, editor_answers(fresh.client, uri_of(root_), uris));
    }

private:
    TempDir dir_;
    std::string root_;
    std::map<std::string, std::string> texts_;
    std::string& text_;
    std::optional<SyncServer> server_;
    int version_ = 1;
};

bool has_token(const std::vector<Token>& tokens, const Token& token) {
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

}  // namespace

TEST(SugarCubeTwineScriptE2E, ATwineScriptBodyWritesAndReadsStoryVariablesFrom237On) {
    Story story(story_data("2.37.3") + kPassages);
    const auto flow = story.flow();
    using Passages = std::set<std::string>;
    ASSERT_TRUE(flow.count("$gold"));
    EXPECT_EQ(flow.at("$gold").first, (Passages{"StoryInit", "Start"}));
    EXPECT_EQ(flow.at("$seen").second, (Passages{"StoryInit"}));
    // The state API counts in plain JavaScript; `$el` there is JavaScript's,
    // and a body in an unknown language does not run.
    EXPECT_EQ(flow.at("$bag").first, (Passages{"StoryInit"}));
    for (const char* absent : {"$el", "$never"}) EXPECT_EQ(flow.count(absent), 0u) << absent;

    const std::string hover = story.hover("$gold $bag");
    EXPECT_NE(hover.find("Written in: StoryInit, Start"), std::string::npos) << hover;
    // Highlight: the writes of both TwineScript bodies and the prose read;
    // the plain body's `$gold` (line 14) is no story variable.
    EXPECT_EQ(story.highlight_lines("$gold $bag"), (std::vector<int>{4, 9, 11}));
    const auto hints = story.hints();
    EXPECT_NE(std::find(hints.begin(), hints.end(), "// init: $bag, $gold"), hints.end()) << json(hints).dump();
}

TEST(SugarCubeTwineScriptE2E, Before237EveryScriptBodyIsPlainJavaScript) {
    Story story(story_data("2.36.1") + kPassages);
    const auto flow = story.flow();
    using Passages = std::set<std::string>;
    // Only the prose reads $gold; nothing writes it and nothing reads $seen.
    ASSERT_TRUE(flow.count("$gold"));
    EXPECT_EQ(flow.at("$gold").first, Passages{});
    EXPECT_EQ(flow.at("$gold").second, (Passages{"Start"}));
    EXPECT_EQ(flow.count("$seen"), 0u);
    // The body in an unknown language runs as JavaScript too.
    EXPECT_EQ(flow.count("$never"), 0u);
    EXPECT_EQ(flow.at("$bag").first, (Passages{"StoryInit"}));
    EXPECT_EQ(story.highlight_lines("$gold $bag"), (std::vector<int>{9}));
    const auto hints = story.hints();
    EXPECT_NE(std::find(hints.begin(), hints.end(), "// init: $bag"), hints.end()) << json(hints).dump();
}

TEST(SugarCubeTwineScriptE2E, TokensAndCompletionFollowTheLanguageOfTheBody) {
    for (const std::string version : {"2.37.3", "2.36.1"}) {
        Story story(story_data(version) + ":: StoryInit\n<<set $other to 1>>\n\n"
                    ":: Start\n<<script 'twinescript'>>$gold = $seen<</script>>\n<<script>>$gold = $seen<</script>>\n");
        const bool twine = version == "2.37.3";
        const auto tokens = story.tokens();
        // In TwineScript `$gold` is the story variable the body writes.
        EXPECT_EQ(has_token(tokens, {"$gold", kVariable, kDefinition}), twine) << version;
        // In plain JavaScript it is an undeclared name, no variable of the story.
        const auto gold_tokens = std::count_if(tokens.begin(), tokens.end(),
                                               [](const Token& t) { return t.text == "$gold"; });
        EXPECT_EQ(gold_tokens, twine ? 1 : 0) << version;

        // After `$` the TwineScript body offers the story's variables; a
        // plain JavaScript body, where `$` starts a JavaScript name, none.
        const std::set<std::string> in_twine = story.completion_after_sigil("$gold = $seen<</script>>");
        const std::set<std::string> in_plain = story.completion_after_sigil("$gold = $seen<</script>>", 1);
        if (twine) {
            EXPECT_TRUE(in_twine.count("$other") && in_twine.count("$gold") && in_twine.count("$seen"))
                << json(in_twine).dump();
        } else {
            EXPECT_TRUE(in_twine.empty()) << json(in_twine).dump();
        }
        EXPECT_TRUE(in_plain.empty()) << version << ": " << json(in_plain).dump();
    }
}

TEST(SugarCubeTwineScriptE2E, EditingTheVersionGivesWhatAFreshServerGives) {
    Story story(story_data("2.37.3") + kPassages + ":: Later\n<<script>>State.variables.late = 1;<</script>>\n");
    auto completions = [&] {
        return std::make_pair(story.completion_after_sigil("$gold += 1"), story.completion_after_sigil("$gold = $seen;"));
    };
    const auto newest = completions();
    EXPECT_TRUE(newest.first.count("$seen"));
    story.replace("2.37.3", "2.36.1");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "to 2.36.1: " << difference;
    EXPECT_EQ(story.flow().count("$seen"), 0u);
    EXPECT_TRUE(completions().first.empty());
    // Typed over, through versions that do not read.
    story.replace("2.36.1", "2.3");
    story.replace("2.3", "2.37.3");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "back to 2.37.3: " << difference;
    EXPECT_EQ(story.flow().count("$seen"), 1u);
    EXPECT_EQ(completions(), newest);
    // A story that names no version reads as the newest.
    story.replace("\"format-version\": \"2.37.3\", ", "");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "no version: " << difference;
    EXPECT_EQ(story.flow().count("$seen"), 1u);
}

// A file that held no <<script>> naming a language when the version changed
// was left as it was parsed; a <<script>> typed into it afterwards is read
// under the version in force, and a later change of the version reads it again.
TEST(SugarCubeTwineScriptE2E, AScriptTypedIntoAFileLeftByAVersionChangeFollowsTheNextChange) {
    Story story({{"data.tw", story_data("2.37.3")},
                 {"story.tw", ":: StoryInit\n<<set $seen to 1>>\n\n:: Start\n$gold\n\n:: Other\nText.\n"}});
    story.replace("2.37.3", "2.36.1", "data.tw");
    story.replace("Text.", "<<script \"twinescript\">>$gold to $seen<</script>>");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "typed on 2.36.1: " << difference;
    EXPECT_TRUE(story.flow().at("$gold").first.empty());
    story.replace("2.36.1", "2.37.3", "data.tw");
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << "back to 2.37.3: " << difference;
    EXPECT_EQ(story.flow().at("$gold").first, std::set<std::string>{"Other"});
}
