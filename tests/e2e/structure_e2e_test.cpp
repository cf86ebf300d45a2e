// The structure features over the real binary, on a small story in each of
// SugarCube, Harlowe, Chapbook and no format: outline, workspace symbols,
// code lenses, inlay hints, folding, document links, selection ranges,
// linked editing and, for SugarCube, signature help while commas are typed.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

// Lines of story.twee: 0-2 the metadata passage, 3 the Start header, 4 a
// variable set, 5-7 a block (a macro pair where the format has one), 8 the
// links, 10 the Hall header, 11 its last line without a line feed.
struct FormatStory {
    // Names the row in failure output, becomes the test name, and is compared with "SugarCube" in
    // the folding test, so renaming it changes what runs.
    const char* label;
    std::string head;          // lines 0-2
    std::string set_variable;  // line 4
    std::string block;         // lines 5-7
    const char* hall_hint;     // the inlay label at Hall; none without variables
    bool folds_block;          // the plugin folds lines 5-7 as a macro pair
};

// GoogleTest finds this overload through the type's namespace and prints the label instead of the
// raw bytes of the parameter.
void PrintTo(const FormatStory& story, std::ostream* out) { *out << story.label; }

std::string story_data(const char* format) {
    return std::string(":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"") + format +
           "\", \"start\": \"Start\"}\n\n";
}

// Each row must fill the same line numbers whatever its format, because the tests compare fixed
// positions. This array also has to stand before the suite is instantiated, as ValuesIn reads it
// during static initialisation, which runs in order of definition.
const FormatStory kStories[] = {
    {"SugarCube", story_data("SugarCube"), "<<set $gold to 5>>", "<<if $gold gt 1>>\nRich.\n<</if>>", "// init: $gold",
     true},
    {"Harlowe", story_data("Harlowe"), "(set: $gold to 5)", "(if: $gold > 1)[\nRich.\n]", "// init: $gold", false},
    {"Chapbook", story_data("Chapbook"), "[javascript]state.gold = 5;[/javascript]",
     "[javascript]\nstate.rich = true;\n[/javascript]", "// init: state.gold, state.rich", true},
    {"no format", ":: StoryTitle\nA story\n\n", "Gold.", "Rich.\nVery.\nRich.", nullptr, false},
};

json with_range(json params) {
    params["range"] = range(0, 0, 100, 0);
    return params;
}

class StructureE2E : public ::testing::TestWithParam<FormatStory> {
protected:
    // Writes the two files first and starts the server on their folder afterwards, then waits for
    // indexing to finish, so that answers crossing files, such as the link to Cellar, do not race
    // with it.
    void SetUp() override {
        const auto& s = GetParam();
        const auto folder = std::filesystem::path(dir.path) / "story";
        story_text = s.head + ":: Start [intro]\n" + s.set_variable + "\n" + s.block +
                     "\n[[Walk->Hall]] [[Cellar]]\n\n:: Hall\nA hall. [[Start]]";
        write_file(folder / "story.twee", story_text);
        write_file(folder / "rooms.twee", ":: Cellar\nDark. [[Hall]] [[End]]\n\n:: End\nThe end.\n");
        root = uri_of(folder.string());
        story = root + "/story.twee";
        rooms = root + "/rooms.twee";
        server.emplace(dir, root);
        ASSERT_EQ(server->wait_done(), kIndexingComplete);
    }

    // Uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value. Without a reply the test is already marked as failed and gets null, which callers
    // checking for an array then stop on.
    json ask(const std::string& method, const json& params) {
        auto reply = server->client.request(method, params);
        EXPECT_TRUE(reply) << method;
        if (!reply) return nullptr;
        EXPECT_FALSE(reply->contains("error")) << method << ": " << *reply;
        return (*reply)["result"];
    }
    static json doc(const std::string& uri) { return {{"textDocument", {{"uri", uri}}}}; }
    static json at(const std::string& uri, int line, int character) {
        json p = doc(uri);
        p["position"] = {{"line", line}, {"character", character}};
        return p;
    }

    // Declared before the server: members are destroyed in reverse order, so the server goes first
    // and the directory outlives it.
    TempDir dir;
    // Optional because the root it needs is known only once SetUp has run.
    std::optional<IndexedServer> server;
    std::string story_text;
    std::string root, story, rooms;
};

TEST_P(StructureE2E, OutlineSearchLensesAndHints) {
    const auto& s = GetParam();
    const json outline = ask("textDocument/documentSymbol", doc(story));
    ASSERT_TRUE(outline.is_array());
    ASSERT_EQ(outline.size(), 3u);
    // Kinds here are the protocol's SymbolKind numbers: 14 is Constant, for the metadata passage,
    // and 2 is Module, for a story passage.
    EXPECT_EQ(outline[0]["kind"], 14);
    EXPECT_EQ(outline[1]["name"], "Start");
    EXPECT_EQ(outline[1]["kind"], 2);
    EXPECT_EQ(outline[1]["detail"], "Tags: intro");
    EXPECT_EQ(outline[1]["range"], range(3, 0, 10, 0));
    EXPECT_EQ(outline[1]["selectionRange"], range(3, 3, 3, 8));
    EXPECT_EQ(outline[2]["range"], range(10, 0, 11, 17));

    // The query is in capitals and is a part of the name, so the match has to ignore case. The hit
    // lies in the other file, which shows that the search spans the workspace.
    const json found = ask("workspace/symbol", {{"query", "CELL"}});
    ASSERT_TRUE(found.is_array());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["name"], "Cellar");
    EXPECT_EQ(found[0]["location"]["uri"], rooms);

    const json lenses = ask("textDocument/codeLens", doc(rooms));
    ASSERT_TRUE(lenses.is_array());
    ASSERT_EQ(lenses.size(), 2u);
    EXPECT_EQ(lenses[0]["command"]["title"], "2 links →");
    // Columns 0-9 are the whole header ":: Cellar".
    EXPECT_EQ(lenses[0]["range"], range(0, 0, 0, 9));
    EXPECT_EQ(lenses[1]["command"]["title"], "1 refs");

    const json hints = ask("textDocument/inlayHint", with_range(doc(story)));
    // A story without variables gets null rather than an empty array, and the checks after this
    // have nothing to look at.
    if (!s.hall_hint) {
        EXPECT_TRUE(hints.is_null()) << hints;
        return;
    }
    ASSERT_TRUE(hints.is_array()) << hints;
    // Looks the hint up by line, so hints at other places or a different order do not matter.
    const auto hall =
        std::find_if(hints.begin(), hints.end(), [](const json& h) { return h["position"]["line"] == 10; });
    ASSERT_NE(hall, hints.end()) << hints;
    EXPECT_EQ((*hall)["label"], s.hall_hint);
    EXPECT_EQ((*hall)["position"]["character"], 0);
    // 1 is Type among the protocol's inlay hint kinds.
    EXPECT_EQ((*hall)["kind"], 1);
}

TEST_P(StructureE2E, FoldingLinksSelectionAndLinkedEditing) {
    const auto& s = GetParam();
    json expected_folds = json::array({{{"startLine", 0}, {"endLine", 2}, {"kind", "region"}},
                                       {{"startLine", 3}, {"endLine", 9}, {"kind", "region"}},
                                       {{"startLine", 10}, {"endLine", 11}, {"kind", "region"}}});
    // Cuts the name out of the first header: position 3 skips ":: ", and the count stops before
    // the line feed, giving "StoryData" or, without a format, "StoryTitle".
    expected_folds[0]["collapsedText"] = s.head.substr(3, s.head.find('\n') - 3);
    expected_folds[1]["collapsedText"] = "Start";
    expected_folds[2]["collapsedText"] = "Hall";
    // The block's fold comes after those of the passages and has no collapsed text. The comparison
    // below covers the whole array, so order and extra keys count.
    if (s.folds_block) expected_folds.push_back({{"startLine", 5}, {"endLine", 7}, {"kind", "region"}});
    EXPECT_EQ(ask("textDocument/foldingRange", doc(story)), expected_folds);

    const json links = ask("textDocument/documentLink", doc(story));
    ASSERT_TRUE(links.is_array());
    // The third link is "[[Start]]" in Hall, which is only counted here.
    ASSERT_EQ(links.size(), 3u) << links;
    EXPECT_EQ(links[0], json({{"range", range(8, 0, 8, 14)}, {"target", story}, {"tooltip", "Go to Hall"}}));
    EXPECT_EQ(links[1], json({{"range", range(8, 15, 8, 25)}, {"target", rooms}, {"tooltip", "Go to Cellar"}}));

    json selection = doc(story);
    // Column 9 lies inside "Hall" of "[[Walk->Hall]]". One position is asked for, so one chain
    // comes back.
    selection["positions"] = json::array({{{"line", 8}, {"character", 9}}});
    const json chain = ask("textDocument/selectionRange", selection);
    ASSERT_TRUE(chain.is_array());
    ASSERT_EQ(chain.size(), 1u);
    std::vector<json> ranges;
    for (const json* level = &chain[0]; level; level = level->contains("parent") ? &(*level)["parent"] : nullptr) {
        ranges.push_back((*level)["range"]);
    }
    EXPECT_EQ(ranges,
              (std::vector<json>{range(8, 8, 8, 12), range(8, 0, 8, 14), range(4, 0, 10, 0), range(3, 0, 10, 0)}));

    // The cursor is in the header's name. The header and the link in this file are edited
    // together, while the link to Hall in rooms.twee is absent, since the ranges of a reply belong
    // to one document.
    const json linked = ask("textDocument/linkedEditingRange", at(story, 10, 5));
    EXPECT_EQ(linked, json({{"ranges", json::array({range(10, 3, 10, 7), range(8, 8, 8, 12)})}}));

    if (std::string(s.label) != "SugarCube") {
        EXPECT_TRUE(ask("textDocument/signatureHelp", at(story, 4, 3)).is_null());
    }
}

// GoogleTest allows no blanks in parameterised test names, so "no format" becomes "noformat".
INSTANTIATE_TEST_SUITE_P(Formats, StructureE2E, ::testing::ValuesIn(kStories), [](const auto& info) {
    std::string name = info.param.label;
    std::erase(name, ' ');
    return name;
});

// Typing a widget call and a catalogue macro call: the active parameter
// follows the arguments typed before the cursor, parted by blanks as
// SugarCube parts them (a comma is an argument of its own).
TEST(StructureE2ESugarCube, SignatureHelpFollowsTypedArguments) {
    TempDir dir;
    const auto folder = std::filesystem::path(dir.path) / "story";
    write_file(folder / "story.twee", story_data("SugarCube") + ":: Start\nHello.\n");
    write_file(folder / "widgets.twee",
               ":: Widgets [widget]\n<<widget \"greet\">>_args[0] _args[1] _args[2]<</widget>>\n");
    const std::string root = uri_of(folder.string());
    // This file is not written to disk; the server knows its text only from the didOpen below. The
    // widget is defined in another file, so its signature has to come from the workspace.
    const std::string uri = root + "/play.twee";
    IndexedServer server(dir, root);
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    server.client.notify(
        "textDocument/didOpen",
        json{{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", ":: Play\n"}}}});

    int version = 1;
    // Replaces the whole text, as the change carries no range, under a version that rises with
    // each call, then asks for help at the end of the typed line. The byte length serves as the
    // column because the lines passed in are ASCII.
    auto type = [&](const std::string& line) {
        const std::string text = ":: Play\n" + line;
        server.client.notify("textDocument/didChange", json{{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                                            {"contentChanges", json::array({{{"text", text}}})}});
        auto reply = server.client.request(
            "textDocument/signatureHelp",
            json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", line.size()}}}});
        EXPECT_TRUE(reply);
        return reply ? (*reply)["result"] : json();
    };

    const json first = type("<<greet \"a\"");
    ASSERT_TRUE(first.is_object()) << first;
    EXPECT_EQ(first["signatures"][0]["label"], "<<greet arg1, arg2, arg3>>");
    EXPECT_EQ(first["signatures"][0]["documentation"]["value"], "Widget — defined in `:: Widgets`");
    // The cursor still touches the first argument; the blank typed in the next case moves on to
    // the second.
    EXPECT_EQ(first["activeParameter"], 0);
    EXPECT_EQ(type("<<greet \"a\" ")["activeParameter"], 1);
    // The comma inside the quotes parts nothing, so two arguments precede the cursor and the index
    // is 2.
    EXPECT_EQ(type("<<greet \"a\" \"b, c\" ")["activeParameter"], 2);
    // Here "a" is argument 0 and the bare comma is argument 1, so the cursor stands at index 2
    // although one value was typed.
    EXPECT_EQ(type("<<greet \"a\", ")["activeParameter"], 2);

    const json link = type("<<link \"Go\" ");
    ASSERT_TRUE(link.is_object()) << link;
    EXPECT_EQ(link["signatures"][0]["label"], "<<link linkText, passage>>");
    EXPECT_EQ(link["signatures"][0]["parameters"], json::array({{{"label", "linkText"}}, {{"label", "passage"}}}));
    EXPECT_EQ(link["activeParameter"], 1);

    // A comma in plain prose, outside a macro, gives no help.
    EXPECT_TRUE(type("No macro here, ").is_null());
}

}  // namespace
