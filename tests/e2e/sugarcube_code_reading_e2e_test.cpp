// The variable views over the real binary read SugarCube code as SugarCube
// runs it: a destructuring assignment writes its targets, a variable inside
// a literal value is itself (not the variable the value is given to), text
// in a string is no variable unless <<print>> wikifies it, and
// State.setVar writes the assignment target its name text is.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData =
    ":: StoryData\n{\"ifid\": \"6A1D5D0E-2C51-4B0B-9A57-1F8C3AB5E7D2\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.37.3\", \"start\": \"Start\"}\n\n";

const std::string kStory = kStoryData +
    ":: StoryInit\n"
    "<<set [$a, $b] to [1, 2]>>\n"
    "<<set [$x = $seed] to []>>\n"
    "<<set [_t, ...$rest] to [1, 2, 3]>>\n"
    "<<run [$y] = [1]>><<run ({k: $z} = {k: 1})>>\n"
    "<<run State.setVar(\" $viaSet\", 1); State.setVar(\"$sum + $other\", 1); "
    "State.setVar(\"$hero.name\", 'Ann'); State.setVar(\"$grid[0]\", 1)>>\n\n"
    ":: Start\n"
    "<<set $o to {a: $gem, n: {m: $gem}}>>\n"
    "<<set $arr to [1, $coin]>>\n"
    "<<set $bag ??= {size: 1}>>\n"
    "<<set setup.greeting to \"Hello $name\">>\n"
    "<<set window.label to '$cost coins'>>\n"
    "<<run alert(\"$alerted\")>>\n"
    "<<if \"$flag\" === \"x\">>.<</if>>\n"
    "<<print \"Gold: $gold\">>\n"
    "$a $b $x $rest $y $z $viaSet $hero $grid\n\n"
    ":: Hall\n"
    "$a $x $o\n";

struct Flow {
    std::map<std::string, json> variables;
    std::set<std::string> written_in(const std::string& name) const {
        std::set<std::string> out;
        auto it = variables.find(name);
        if (it == variables.end()) return out;
        for (const auto& at : it->second["written_in"]) out.insert(at["passage_name"].get<std::string>());
        return out;
    }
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
};

class CodeStory {
public:
    explicit CodeStory(const std::string& text) : text_(text) {
        write_file(dir_.path + "/story/story.tw", text);
        root_ = uri_of(dir_.path + "/story");
        server_.emplace(dir_, root_);
        EXPECT_EQ(server_->wait_done(), kIndexingComplete);
        server_->client.notify("textDocument/didOpen",
                               json{{"textDocument",
                                     {{"uri", uri()}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}});
    }
    std::string uri() const { return root_ + "/story.tw"; }
    json ask(const std::string& method, const json& params) {
        auto reply = server_->client.request(method, params);
        EXPECT_TRUE(reply && reply->contains("result")) << method << ": " << (reply ? reply->dump() : "");
        return reply && reply->contains("result") ? (*reply)["result"] : json();
    }
    Flow flow() {
        Flow out;
        const json r = ask("tolm/variableFlow", {{"workspace_uri", root_}});
        for (const auto& v : r["variables"]) {
            out.variables[v["name"].get<std::string>()] = v;
        }
        return out;
    }
    // The position `delta` bytes into the first `needle` after `after`.
    json at(const std::string& needle, std::size_t delta = 1, const std::string& after = "") const {
        const std::size_t from_here = after.empty() ? 0 : text_.find(after);
        const std::size_t at = text_.find(needle, from_here);
        EXPECT_NE(at, std::string::npos) << needle;
        const std::size_t line_start = text_.rfind('\n', at) + 1;
        return json{{"textDocument", {{"uri", uri()}}},
                    {"position",
                     {{"line", std::count(text_.begin(), text_.begin() + static_cast<long>(line_start), '\n')},
                      {"character", at - line_start + delta}}}};
    }
    std::string hover(const std::string& needle, const std::string& after = "") {
        const json h = ask("textDocument/hover", at(needle, 1, after));
        return h.is_null() ? "" : h["contents"]["value"].get<std::string>();
    }
    // The text each highlight covers, with its kind (1 text, 2 read, 3 write).
    std::vector<std::pair<std::string, int>> highlights(const std::string& needle, const std::string& after) {
        std::vector<std::pair<std::string, int>> out;
        const json marks = ask("textDocument/documentHighlight", at(needle, 1, after));
        for (const auto& m : marks) out.emplace_back(covered(m["range"]), m["kind"].get<int>());
        return out;
    }
    // The semantic token types that cover the first `needle` after `after`.
    std::vector<int> token_types(const std::string& needle, const std::string& after) {
        const json position = at(needle, 0, after)["position"];
        const json data = ask("textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri()}}}})["data"];
        std::vector<int> out;
        std::int64_t line = 0;
        std::int64_t start = 0;
        for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
            const std::int64_t dl = data[i];
            line += dl;
            start = dl == 0 ? start + data[i + 1].get<std::int64_t>() : data[i + 1].get<std::int64_t>();
            const std::int64_t column = position["character"];
            if (line == position["line"].get<std::int64_t>() && start <= column &&
                column < start + data[i + 2].get<std::int64_t>()) {
                out.push_back(data[i + 3]);
            }
        }
        return out;
    }

private:
    std::string covered(const json& range) const {
        const auto offset = [&](const json& p) {
            std::size_t at = 0;
            for (int l = 0; l < p["line"].get<int>(); ++l) at = text_.find('\n', at) + 1;
            return at + p["character"].get<std::size_t>();
        };
        const std::size_t s = offset(range["start"]);
        return text_.substr(s, offset(range["end"]) - s);
    }

    TempDir dir_;
    std::string text_;
    std::string root_;
    std::optional<IndexedServer> server_;
};

// Legend positions of the token types (see the lifecycle test).
constexpr int kVariableToken = 9;
constexpr int kStringToken = 13;

}  // namespace

TEST(SugarCubeCodeReadingE2E, DestructuringWritesEveryTarget) {
    CodeStory story(kStory);
    const Flow flow = story.flow();
    for (const char* name : {"$a", "$b", "$x", "$rest", "$y", "$z"}) {
        EXPECT_EQ(flow.written_in(name), std::set<std::string>{"StoryInit"}) << name;
    }
    // A default is read as any expression is.
    EXPECT_EQ(flow.reads("$seed"), 1u);
    EXPECT_TRUE(flow.written_in("$seed").empty());
    // The target of a destructuring write is hovered as written there.
    EXPECT_EQ(story.hover("$a, $b"), "**$a** `story`\n\nWritten in: StoryInit\nRead in 2 location(s)");
    EXPECT_EQ(story.hover("$x = $seed"), "**$x** `story`\n\nWritten in: StoryInit\nRead in 2 location(s)");
    EXPECT_EQ(story.highlights("$a", "[$a"),
              (std::vector<std::pair<std::string, int>>{{"$a", 3}, {"$a", 2}, {"$a", 2}}));
}

TEST(SugarCubeCodeReadingE2E, AVariableInsideALiteralValueIsItself) {
    CodeStory story(kStory);
    EXPECT_EQ(story.hover("$gem", ":: Start"), "**$gem** `story`\n\nNever written\nRead in 2 location(s)");
    EXPECT_EQ(story.hover("$gem}", ":: Start"), "**$gem** `story`\n\nNever written\nRead in 2 location(s)");
    EXPECT_EQ(story.hover("$coin", ":: Start"), "**$coin** `story`\n\nNever written\nRead in 1 location(s)");
    using Marks = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(story.highlights("$gem", ":: Start"), (Marks{{"$gem", 2}, {"$gem", 2}}));
    EXPECT_EQ(story.highlights("$coin", ":: Start"), (Marks{{"$coin", 2}}));
    // The literal's properties are still written; `??=` gives its literal whole.
    const Flow flow = story.flow();
    EXPECT_EQ(flow.written_properties("$o"), (std::set<std::string>{"a", "n"}));
    EXPECT_EQ(flow.written_properties("$arr"), (std::set<std::string>{"0", "1"}));
    EXPECT_EQ(flow.written_properties("$bag"), std::set<std::string>{"size"});
    EXPECT_TRUE(flow.written_in("$gem").empty());
    EXPECT_TRUE(flow.written_in("$coin").empty());
}

TEST(SugarCubeCodeReadingE2E, TextInAStringIsNoVariableUnlessPrinted) {
    CodeStory story(kStory);
    const Flow flow = story.flow();
    for (const char* text : {"$name", "$cost", "$alerted", "$flag"}) {
        EXPECT_EQ(flow.variables.count(text), 0u) << text;
    }
    for (const auto& [covered, kind] : story.highlights("$name", ":: Start")) EXPECT_EQ(kind, 1) << covered;
    // The hover there is the macro's, as anywhere else in its code.
    EXPECT_EQ(story.hover("$name", ":: Start").rfind("**`<<set>>`**", 0), 0u);
    EXPECT_EQ(story.token_types("$name", ":: Start"), std::vector<int>{kStringToken});
    // <<print>> wikifies the text it prints: the naked variable is read.
    EXPECT_EQ(flow.reads("$gold"), 1u);
    EXPECT_EQ(story.hover("$gold", ":: Start"), "**$gold** `story`\n\nNever written\nRead in 1 location(s)");
    EXPECT_EQ(story.token_types("$gold", ":: Start"), std::vector<int>{kVariableToken});
}

TEST(SugarCubeCodeReadingE2E, SetVarWritesTheTargetItsNameIs) {
    CodeStory story(kStory);
    const Flow flow = story.flow();
    EXPECT_EQ(flow.written_in("$viaSet"), std::set<std::string>{"StoryInit"});
    EXPECT_EQ(flow.written_properties("$hero"), std::set<std::string>{"name"});
    EXPECT_EQ(flow.written_in("$grid"), std::set<std::string>{"StoryInit"});
    // "$sum + $other" is no assignment target: nothing is written.
    EXPECT_EQ(flow.variables.count("$sum"), 0u);
    EXPECT_EQ(flow.variables.count("$other"), 0u);
}
