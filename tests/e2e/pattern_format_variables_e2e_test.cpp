// The variable views over the real binary read Harlowe and Snowman stories
// as those formats run them: every variable a Harlowe macro stores into is
// written (the bound variable of an input macro, each "to" of one (set:), the
// variable whose property is set, the variables of an (unpack:) pattern), and
// a Snowman comparison reads its state variable while a compound assignment
// reads and writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

constexpr int kHighlightRead = 2;
constexpr int kHighlightWrite = 3;

class Story {
public:
    explicit Story(const std::string& text) : text_(text) {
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
    // The position `delta` bytes into the first `needle` after `after`.
    json position(const std::string& needle, const std::string& after = "", std::size_t delta = 1) const {
        const std::size_t at = text_.find(needle, text_.find(after));
        EXPECT_NE(at, std::string::npos) << needle;
        const std::size_t from = text_.rfind('\n', at) + 1;
        return json{{"line", std::count(text_.begin(), text_.begin() + static_cast<long>(from), '\n')},
                    {"character", at - from + delta}};
    }
    json at(const std::string& needle, const std::string& after = "") const {
        return json{{"textDocument", {{"uri", root_ + "/story.tw"}}}, {"position", position(needle, after)}};
    }
    std::string hover(const std::string& needle, const std::string& after = "") {
        const json h = ask("textDocument/hover", at(needle, after));
        return h.is_null() ? "" : h["contents"]["value"].get<std::string>();
    }
    // The highlight kinds of the variable under `needle`, in text order.
    std::vector<int> highlights(const std::string& needle, const std::string& after = "") {
        std::vector<int> kinds;
        const json answer = ask("textDocument/documentHighlight", at(needle, after));
        for (const auto& h : answer) kinds.push_back(h["kind"]);
        return kinds;
    }
    // The inlay hint label on the header line of `passage`.
    std::string hint(const std::string& passage) {
        const json line = position(":: " + passage)["line"];
        const json hints = ask("textDocument/inlayHint", {{"textDocument", {{"uri", root_ + "/story.tw"}}},
                                                          {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                                     {"end", {{"line", 200}, {"character", 0}}}}}});
        for (const auto& h : hints) {
            if (h["position"]["line"] == line) return h["label"];
        }
        return "";
    }
    std::set<std::string> watched(const std::string& passage, const std::string& list) {
        std::set<std::string> names;
        const json answer = ask("tolm/watchVariables", {{"at_passage", passage}, {"workspace_uri", root_}});
        for (const auto& v : answer[list]) names.insert(v["name"].get<std::string>());
        return names;
    }

private:
    TempDir dir_;
    std::string text_;
    std::string root_;
    std::optional<IndexedServer> server_;
};

const std::string kHarlowe =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0AB\", \"format\": \"Harlowe\", "
    "\"format-version\": \"3.3.9\", \"start\": \"Start\"}\n\n"
    ":: Start\n"
    "(set: $a to 1, $b to 2)\n"
    "(set: $c's key to 3)\n"
    "[[Next]]\n\n"
    ":: Next\n"
    "(input-box: bind $name, \"X\")\n"
    "(unpack: (a: 1, 2)\n"
    "    into (a: $h, $i))\n"
    "[[End]]\n\n"
    ":: End\n"
    "$name $a $b $c $h $i\n";

const std::string kSnowman =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0AC\", \"format\": \"Snowman\", "
    "\"format-version\": \"2.1.1\", \"start\": \"Start\"}\n\n"
    ":: Start\n"
    "<% s.x = 0; s.y = 0; %>\n"
    "[[Next]]\n\n"
    ":: Next\n"
    "<% if (s.x === 1) { } %>\n"
    "<% s.z += 1; s.y++; %>\n"
    "<%= s.x %> <%= s.z %>\n"
    "[[End]]\n\n"
    ":: End\n"
    "<%= s.z %> <%= s.y %>\n";

}  // namespace

TEST(PatternFormatVariablesE2E, HarloweShowsWhatItsMacrosStoreInto) {
    Story story(kHarlowe);
    // The bound variable of an input macro, the second "to" of a (set:) and
    // the variables of an (unpack:) pattern laid over two lines are written
    // where the macro stands.
    EXPECT_EQ(story.hover("$name", ":: End"), "**$name** `variable`\n\nWritten in: Next\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$b", ":: End"), "**$b** `variable`\n\nWritten in: Start\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$h", ":: End"), "**$h** `variable`\n\nWritten in: Next\nRead in 1 location(s)");
    EXPECT_EQ(story.hover("$i", ":: End"), "**$i** `variable`\n\nWritten in: Next\nRead in 1 location(s)");
    // Setting a property reads the variable and stores it again.
    EXPECT_EQ(story.hover("$c", ":: End"), "**$c** `variable`\n\nWritten in: Start\nRead in 2 location(s)");
    EXPECT_EQ(story.highlights("$c's"), (std::vector<int>{kHighlightWrite, kHighlightRead}));

    EXPECT_EQ(story.hint("Next"), "// init: $a, $b, $c");
    EXPECT_EQ(story.watched("End", "initialized_at_entry"),
              (std::set<std::string>{"$a", "$b", "$c", "$h", "$i", "$name"}));
    EXPECT_TRUE(story.watched("End", "potentially_uninitialized").empty());
}

TEST(PatternFormatVariablesE2E, SnowmanComparisonsReadAndCompoundAssignmentsReadAndWrite) {
    Story story(kSnowman);
    // "===" compares: s.x stays written in Start alone.
    EXPECT_EQ(story.hover("s.x ==="), "**x** `variable`\n\nWritten in: Start\nRead in 2 location(s)");
    EXPECT_EQ(story.highlights("s.x ==="), (std::vector<int>{kHighlightWrite, kHighlightRead, kHighlightRead}));
    // "+=" reads s.z and writes it; "++" does the same to s.y.
    EXPECT_EQ(story.hover("s.z +="), "**z** `variable`\n\nWritten in: Next\nRead in 3 location(s)");
    EXPECT_EQ(story.hover("s.y", ":: End"), "**y** `variable`\n\nWritten in: Start, Next\nRead in 2 location(s)");
    EXPECT_EQ(story.highlights("s.z +="), (std::vector<int>{kHighlightWrite, kHighlightRead, kHighlightRead}));

    EXPECT_EQ(story.hint("End"), "// init: x, y, z");
    // Next reads s.z before anything has set it.
    EXPECT_EQ(story.watched("Next", "potentially_uninitialized"), (std::set<std::string>{"z"}));
    EXPECT_EQ(story.watched("Next", "written_in_passage"), (std::set<std::string>{"y", "z"}));
}
