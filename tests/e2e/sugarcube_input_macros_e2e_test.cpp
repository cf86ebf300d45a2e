// SugarCube's input macros over the real binary, as their handlers run
// them: a call the handler refuses leaves its variable never written; a
// receiver is trimmed before it is set; autocheck and autoselect read the
// variable they set the input from; a quoted default value is only text.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData =
    ":: StoryData\n{\"ifid\": \"5B0E3D52-58A4-4C1B-9D7E-0C1B4F3E2A77\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.37.3\", \"start\": \"Start\"}\n\n";

class InputStory {
public:
    explicit InputStory(const std::string& text) : text_(text) {
        write_file(dir_.path + "/story/story.tw", text);
        root_ = uri_of(dir_.path + "/story");
        server_.emplace(dir_, root_);
        EXPECT_EQ(server_->wait_done(), kIndexingComplete);
    }
    json ask(const std::string& method, const json& params) {
        auto reply = server_->client.request(method, params);
        EXPECT_TRUE(reply && reply->contains("result")) << method << ": " << (reply ? reply->dump() : "");
        return reply && reply->contains("result") ? (*reply)["result"] : json();
    }
    // "tolm/variableFlow" by variable name.
    std::map<std::string, json> flow() {
        std::map<std::string, json> out;
        const json r = ask("tolm/variableFlow", {{"workspace_uri", root_}});
        for (const auto& v : r["variables"]) {
            out[v["name"].get<std::string>()] = v;
        }
        return out;
    }
    // The position `delta` bytes into the first `needle` after `after`.
    json position(const std::string& needle, std::size_t delta = 1, const std::string& after = "") {
        const std::size_t at = text_.find(needle, after.empty() ? 0 : text_.find(after));
        EXPECT_NE(at, std::string::npos) << needle;
        const std::size_t from = text_.rfind('\n', at) + 1;
        return json{{"line", std::count(text_.begin(), text_.begin() + static_cast<long>(from), '\n')},
                    {"character", at - from + delta}};
    }
    json document() const { return json{{"uri", root_ + "/story.tw"}}; }
    std::string hover(const std::string& needle, const std::string& after = "") {
        const json h = ask("textDocument/hover", {{"textDocument", document()}, {"position", position(needle, 1, after)}});
        return h.is_null() ? "" : h["contents"]["value"].get<std::string>();
    }
    // The highlight kinds (2 read, 3 write) of the variable at `needle`, by line and column.
    std::map<std::pair<int, int>, int> highlights(const std::string& needle) {
        std::map<std::pair<int, int>, int> out;
        const json r =
            ask("textDocument/documentHighlight", {{"textDocument", document()}, {"position", position(needle)}});
        for (const auto& h : r) {
            out[{h["range"]["start"]["line"].get<int>(), h["range"]["start"]["character"].get<int>()}] =
                h["kind"].get<int>();
        }
        return out;
    }
    // The inlay hint label at the header of the passage on `line`.
    std::string hint_at(int line) {
        const json hints = ask("textDocument/inlayHint",
                               {{"textDocument", document()},
                                {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                           {"end", {{"line", 200}, {"character", 0}}}}}});
        for (const auto& h : hints) {
            if (h["position"]["line"] == line) return h["label"];
        }
        return "";
    }
    // The semantic tokens as (line, column, length, modifier bits).
    std::vector<std::vector<std::uint64_t>> tokens() {
        const json data = ask("textDocument/semanticTokens/full", {{"textDocument", document()}})["data"];
        std::vector<std::vector<std::uint64_t>> out;
        std::uint64_t line = 0, column = 0;
        for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
            const std::uint64_t dl = data[i], dc = data[i + 1];
            column = dl == 0 ? column + dc : dc;
            line += dl;
            out.push_back({line, column, data[i + 2], data[i + 4]});
        }
        return out;
    }

private:
    TempDir dir_;
    std::string text_;
    std::string root_;
    std::optional<IndexedServer> server_;
};

const std::string kStory = kStoryData +
    ":: Start\n"
    "<<textbox \"$few\">> <<checkbox \"$half\" false>> <<radiobutton \"$lone\">> <<numberbox \"$count\" \"ten\">>\n"
    "<<cycle \"$typo\" autoselct>><<option \"a\">><</cycle>> <<listbox \"$empty\">>\n<</listbox>>\n"
    "<<textbox \"$a + $b\" \"\">> <<textbox \"$x is here\" \"\">>\n"
    "<<textbox \" $trim\" \"\">> <<textbox \"$name\" \"Hello $greeting\">>\n"
    "<<checkbox \"$agree\" false true autocheck>> <<checkbox \"$plain\" false true>>\n"
    "<<cycle \"$mood\" autoselect>><<option \"calm\">><<option \"wild\">><</cycle>>\n"
    "[[Next]]\n\n"
    ":: Next\n"
    "$few $half $lone $count $typo $empty $a $b $x $trim $name $greeting\n";

TEST(SugarCubeInputMacrosE2E, RefusedCallsWriteNothing) {
    InputStory story(kStory);
    auto flow = story.flow();
    for (const char* refused : {"$few", "$half", "$lone", "$count", "$typo", "$empty", "$a", "$b", "$x"}) {
        ASSERT_EQ(flow.count(refused), 1u) << refused;
        EXPECT_TRUE(flow[refused]["written_in"].empty()) << refused;
        EXPECT_EQ(story.hover(std::string(refused) + " ", ":: Next"),
                  "**" + std::string(refused) + "** `story`\n\nNever written\nRead in 1 location(s)")
            << refused;
    }
}

TEST(SugarCubeInputMacrosE2E, TakenCallsWriteTheirTrimmedReceiver) {
    InputStory story(kStory);
    auto flow = story.flow();
    for (const char* written : {"$trim", "$name", "$agree", "$plain", "$mood"}) {
        ASSERT_EQ(flow.count(written), 1u) << written;
        ASSERT_EQ(flow[written]["written_in"].size(), 1u) << written;
        EXPECT_EQ(flow[written]["written_in"][0]["passage_name"], "Start") << written;
    }
    EXPECT_EQ(story.hover("$trim", ":: Next"), "**$trim** `story`\n\nWritten in: Start\nRead in 1 location(s)");
    // The write lies on the name inside the quotes, past the trimmed space.
    const json at = story.position("$trim", 0);
    const auto trim = story.highlights("$trim");
    ASSERT_EQ(trim.count({at["line"].get<int>(), at["character"].get<int>()}), 1u);
    EXPECT_EQ(trim.at({at["line"].get<int>(), at["character"].get<int>()}), 3);
    // A quoted default value is text: "$greeting" is read only in Next.
    EXPECT_EQ(flow["$greeting"]["read_in"].size(), 1u);
    EXPECT_TRUE(flow["$greeting"]["written_in"].empty());

    // The passages after Start are entered with what Start's inputs set.
    EXPECT_EQ(story.hint_at(story.position(":: Next", 0)["line"].get<int>()), "// init: $agree, $mood, $name, $plain, $trim");
}

TEST(SugarCubeInputMacrosE2E, AutocheckAndAutoselectReadTheirVariable) {
    InputStory story(kStory);
    auto flow = story.flow();
    // Read nowhere else: the keyword's read keeps them in use.
    EXPECT_FALSE(flow["$agree"]["is_unused"].get<bool>());
    EXPECT_FALSE(flow["$mood"]["is_unused"].get<bool>());
    EXPECT_EQ(flow["$agree"]["read_in"].size(), 1u);
    // Without the keyword a checkbox only writes.
    EXPECT_TRUE(flow["$plain"]["is_unused"].get<bool>());
    // The receiver is highlighted where it is written.
    const auto agree = story.highlights("$agree");
    ASSERT_EQ(agree.size(), 1u);
    EXPECT_EQ(agree.begin()->second, 3);
}

TEST(SugarCubeInputMacrosE2E, OnlyAWrittenReceiverIsADefinition) {
    InputStory story(kStoryData + ":: Start\n<<textbox \"$kept\" \"\">> <<textbox \"$lost\">>\n");
    constexpr std::uint64_t kDefinition = 1;  // "definition" leads the modifier legend
    const auto modifiers_at = [&](const std::string& name) -> std::optional<std::uint64_t> {
        const json at = story.position(name, 0);
        for (const auto& t : story.tokens()) {
            if (t[0] == at["line"] && t[1] == at["character"] && t[2] == name.size()) return t[3];
        }
        return std::nullopt;
    };
    EXPECT_EQ(modifiers_at("$kept"), kDefinition);
    EXPECT_EQ(modifiers_at("$lost"), 0u);
}

}  // namespace
