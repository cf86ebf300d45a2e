// The variable views over the real binary ("tolm/variableFlow", hover,
// document highlight, inlay hints, semantic tokens, completion) read the
// attributes of HTML elements as SugarCube runs them: it reads a start tag
// whole and never wikifies its attribute values, evaluates only attribute
// directives ("@name", "sc-eval:name"), and runs data-setter on a click of
// an element that links to a passage.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

const std::string kStory =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0AB\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.37.3\", \"start\": \"Start\"}\n\n"
    ":: Start\n"
    "<span title=\"Gold: $plain\">g</span> <img alt=\"$alt\" src=\"x.png\">\n"
    "<span data-setter=\"$spanSet to 1\">s</span> <a data-setter=\"$bareSet to 1\">a</a>\n"
    "<video data-passage=\"Clip\" data-setter=\"$videoSet to 1\"></video>\n"
    "<a data-passage=\"Hall\" @data-setter=\"$refused to 1\">r</a>\n"
    "<span @title=\"'Gold: ' + $gold\">t</span> <b sc-eval:title=\"$lamp = true\">l</b>\n"
    "<a data-passage=\"Hall\" data-setter=\"$door to 'open'\">Open</a>\n\n"
    ":: Hall\n"
    "$door $gold\n\n"
    ":: Clip [Twine.video]\n"
    "clip.mp4\n";

// The `$name`s SugarCube neither reads nor writes: each is only text of an
// attribute value.
const std::vector<std::string> kUnread = {"$plain", "$alt", "$spanSet", "$bareSet", "$videoSet", "$refused"};

constexpr int kVariable = 9;  // "variable" in the legend
constexpr int kProse = 18;
constexpr int kDefinition = 1;  // the "definition" modifier bit

struct Token {
    int type = -1;
    int modifiers = 0;
};

class AttributeStory {
public:
    AttributeStory() {
        write_file(dir_.path + "/story/story.tw", kStory);
        root_ = uri_of(dir_.path + "/story");
        server_.emplace(dir_, root_);
        EXPECT_EQ(server_->wait_done(), kIndexingComplete);
    }
    json ask(const std::string& method, const json& params) {
        auto reply = server_->client.request(method, params);
        EXPECT_TRUE(reply && reply->contains("result")) << method << ": " << (reply ? reply->dump() : "");
        return reply && reply->contains("result") ? (*reply)["result"] : json();
    }
    json document() const { return {{"uri", root_ + "/story.tw"}}; }
    // The line and column of the first `needle` after `after`, `delta` bytes in.
    json position(const std::string& needle, std::size_t delta = 1, const std::string& after = "") const {
        const std::size_t at = kStory.find(needle, kStory.find(after));
        EXPECT_NE(at, std::string::npos) << needle;
        const std::size_t from = kStory.rfind('\n', at) + 1;
        return {{"line", std::count(kStory.begin(), kStory.begin() + static_cast<long>(from), '\n')},
                {"character", at - from + delta}};
    }
    std::optional<json> variable(const std::string& name) {
        const json flow = ask("tolm/variableFlow", {{"workspace_uri", root_}});
        for (const auto& v : flow["variables"]) {
            if (v["name"] == name) return v;
        }
        return std::nullopt;
    }
    std::string hover(const std::string& needle, const std::string& after = "") {
        const json h = ask("textDocument/hover", {{"textDocument", document()}, {"position", position(needle, 1, after)}});
        return h.is_null() ? "" : h["contents"]["value"].get<std::string>();
    }
    // The labels completion offers after the first character of `needle`.
    std::set<std::string> completions(const std::string& needle) {
        const json items =
            ask("textDocument/completion", {{"textDocument", document()}, {"position", position(needle)}});
        std::set<std::string> out;
        if (items.is_null()) return out;
        for (const auto& item : items.is_array() ? items : items["items"]) out.insert(item["label"].get<std::string>());
        return out;
    }
    // The token that covers the first byte of `needle`.
    Token token_at(const std::string& needle) {
        const json at = position(needle, 0);
        const json data = ask("textDocument/semanticTokens/full", {{"textDocument", document()}})["data"];
        std::uint64_t line = 0, column = 0;
        for (std::size_t i = 0; i + 5 <= data.size(); i += 5) {
            const std::uint64_t dl = data[i], dc = data[i + 1], length = data[i + 2];
            column = dl ? dc : column + dc;
            line += dl;
            if (line == at["line"] && column <= at["character"] && at["character"] < column + length) {
                return Token{data[i + 3], data[i + 4]};
            }
        }
        return Token{};
    }

private:
    TempDir dir_;
    std::string root_;
    std::optional<IndexedServer> server_;
};

}  // namespace

TEST(SugarCubeAttributeVariablesE2E, AttributeValuesSugarCubeNeverRunsHoldNoVariable) {
    AttributeStory story;
    for (const auto& name : kUnread) {
        EXPECT_FALSE(story.variable(name)) << name;
        EXPECT_EQ(story.hover(name), "**" + name + "** `story`\n\nNever written\nRead in 0 location(s)") << name;
    }
    // The value is prose, like the rest of the tag.
    for (const char* needle : {"$plain", "$spanSet"}) {
        const Token token = story.token_at(needle);
        EXPECT_EQ(token.type, kProse) << needle;
    }
    // Completion offers only the variables the story uses, and none in a
    // value that holds no code.
    const std::set<std::string> offered = story.completions("$door $gold");
    EXPECT_TRUE(offered.count("$gold"));
    for (const auto& name : kUnread) EXPECT_FALSE(offered.count(name)) << name;
    EXPECT_FALSE(story.completions("$plain").count("$gold"));
    EXPECT_TRUE(story.completions("$gold").count("$gold"));
}

TEST(SugarCubeAttributeVariablesE2E, DirectivesAreReadAndSettersOfLinksWrite) {
    AttributeStory story;
    // A directive's value is code: it reads, and an assignment writes.
    const auto gold = story.variable("$gold");
    ASSERT_TRUE(gold);
    EXPECT_TRUE((*gold)["written_in"].empty());
    EXPECT_EQ((*gold)["read_in"].size(), 2u);
    EXPECT_EQ(story.hover("$gold"), "**$gold** `story`\n\nNever written\nRead in 2 location(s)");
    const auto lamp = story.variable("$lamp");
    ASSERT_TRUE(lamp);
    EXPECT_EQ((*lamp)["written_in"].size(), 1u);

    // The setter of an element that links runs on a click: a write.
    const auto door = story.variable("$door");
    ASSERT_TRUE(door);
    ASSERT_EQ((*door)["written_in"].size(), 1u);
    EXPECT_EQ((*door)["written_in"][0]["passage_name"], "Start");
    EXPECT_EQ(story.hover("$door", ":: Hall"), "**$door** `story`\n\nWritten in: Start\nRead in 1 location(s)");
    const json highlights = story.ask("textDocument/documentHighlight",
                                      {{"textDocument", story.document()}, {"position", story.position("$door")}});
    std::set<std::pair<int, int>> kinds;  // line, kind
    for (const auto& h : highlights) kinds.insert({h["range"]["start"]["line"].get<int>(), h["kind"].get<int>()});
    const int setter_line = story.position("$door")["line"].get<int>();
    const int hall_line = story.position("$door", 1, ":: Hall")["line"].get<int>();
    EXPECT_EQ(kinds, (std::set<std::pair<int, int>>{{setter_line, 3}, {hall_line, 2}})) << highlights.dump();

    // Both writes have set their variables on the way to Hall.
    const json hints = story.ask("textDocument/inlayHint", {{"textDocument", story.document()},
                                                            {"range", range(0, 0, 40, 0)}});
    std::string hall;
    for (const auto& h : hints) {
        if (h["position"]["line"] == story.position(":: Hall", 0)["line"]) hall = h["label"];
    }
    EXPECT_EQ(hall, "// init: $door, $lamp") << hints.dump();

    // Their tokens are those of code.
    EXPECT_EQ(story.token_at("$gold").type, kVariable);
    const Token door_token = story.token_at("$door");
    EXPECT_EQ(door_token.type, kVariable);
    EXPECT_EQ(door_token.modifiers & kDefinition, kDefinition);
}
