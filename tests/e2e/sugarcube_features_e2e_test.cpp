// A SugarCube story over the real binary: completion at the typical cursor
// positions, resolve, and semantic tokens with block-depth modifiers.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

const char* const kStory =
    ":: StoryData\n{\"format\": \"SugarCube\", \"format-version\": \"2.36.1\", "
    "\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"}\n\n"
    ":: StoryInit\n<<set $player to {name: \"Ann\", hp: 3}>>\n<<set $items to [1, 2]>>\n\n"
    ":: Start [intro]\n<<if $player.hp gt 0>><<if true>>Hi<</if>><</if>>\n[[Forest]]\n\n"
    ":: Forest\nTrees.\n";

class SugarCubeFeaturesE2E : public ::testing::Test {
protected:
    // The story is on disk before "initialize" names its folder as root, and the document is
    // opened with the same text only after the format notification has arrived. A failed ASSERT
    // here makes gtest skip the test body.
    void SetUp() override {
        story = std::filesystem::path(dir.path) / "story";
        write_file(story / "story.tw", kStory);
        root = "file://" + story.string();
        uri = root + "/story.tw";
        ASSERT_TRUE(client.request("initialize", initialize_params(root)));
        client.notify("initialized");
        ASSERT_TRUE(client.request("tolm/clientReady"));
        ASSERT_TRUE(client.wait_for_notification("tolm/formatDetected"));
        client.notify("textDocument/didOpen",
                      json{{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", kStory}}}});
    }

    // Replaces the document's text and asks for completion at its end.
    json complete_after(const std::string& typed, int version, const std::string& trigger = "") {
        const std::string text = std::string(kStory) + ":: Typing\n" + typed;
        client.notify("textDocument/didChange",
                      json{{"textDocument", {{"uri", uri}, {"version", version}}},
                           {"contentChanges", json::array({{{"text", text}}})}});
        const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        const std::size_t column = text.size() - text.rfind('\n') - 1;  // ASCII: bytes are UTF-16 units
        json params{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", column}}}};
        // Kind 2 is the protocol's "trigger character"; without a trigger the request carries no
        // context at all.
        if (!trigger.empty()) params["context"] = {{"triggerKind", 2}, {"triggerCharacter", trigger}};
        auto reply = client.request("textDocument/completion", params);
        EXPECT_TRUE(reply);
        return reply ? (*reply)["result"] : json();
    }

    // A completion result may be a bare array or an object with "items". Anything else, such as
    // the null left by a failed request, gives an empty list, which the callers' assertions then
    // report.
    static std::vector<std::string> labels(const json& result) {
        std::vector<std::string> out;
        const json& items = result.is_object() ? result["items"] : result;
        if (!items.is_array()) return out;
        for (const auto& item : items) out.push_back(item["label"]);
        return out;
    }

    static bool contains(const std::vector<std::string>& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    }

    // Declared before the client, which is built from it, and so destroyed after it.
    TempDir dir;
    LspTestClient client{in_dir(dir)};
    std::filesystem::path story;
    std::string root;
    std::string uri;
};

}  // namespace

TEST_F(SugarCubeFeaturesE2E, CompletionAtTypicalPositions) {
    // SetUp opened the document as version 1, so the changes in a test count up from 2.
    auto macros = labels(complete_after("<<se", 2));
    ASSERT_FALSE(macros.empty());
    const auto first_set = std::find_if(macros.begin(), macros.end(), [](const std::string& l) {
        return l.rfind("set", 0) == 0 || l.rfind("<<set", 0) == 0;
    });
    EXPECT_NE(first_set, macros.end());

    // Both blocks are still open at the cursor, so the labels must name the inner nobr as well as
    // the outer if.
    auto closing = labels(complete_after("<<if true>>\n<<nobr>>\n<</", 3, "<"));
    ASSERT_FALSE(closing.empty());
    bool names_for = false, names_if = false;
    for (const auto& l : closing) {
        names_for |= l.find("nobr") != std::string::npos;
        names_if |= l.find("if") != std::string::npos;
    }
    EXPECT_TRUE(names_for && names_if) << ::testing::PrintToString(closing);

    auto passages = labels(complete_after("[[", 4));
    EXPECT_TRUE(contains(passages, "Forest"));
    EXPECT_TRUE(contains(passages, "Start"));

    auto variables = labels(complete_after("$", 5));
    bool player = false;
    for (const auto& l : variables) player |= l.find("player") != std::string::npos;
    EXPECT_TRUE(player);

    auto object_props = labels(complete_after("$player.", 6));
    EXPECT_TRUE(contains(object_props, "name") && contains(object_props, "hp"));
    auto array_props = labels(complete_after("$items.", 7));
    // Arrays offer their length and methods; an index ("$items.0") does not parse after a dot.
    EXPECT_TRUE(contains(array_props, "length") && contains(array_props, "push()"))
        << ::testing::PrintToString(array_props);
    EXPECT_FALSE(contains(array_props, "0") || contains(array_props, "1")) << ::testing::PrintToString(array_props);
}

TEST_F(SugarCubeFeaturesE2E, ResolveGivesDocumentation) {
    json result = complete_after("<<go", 2);
    const json& items = result.is_object() ? result["items"] : result;
    ASSERT_TRUE(items.is_array() && !items.empty());
    // The first item is only a fallback; a label containing "goto" replaces it. The item is sent
    // back whole, as the server gave it.
    json chosen = items[0];
    for (const auto& item : items) {
        if (item["label"].get<std::string>().find("goto") != std::string::npos) chosen = item;
    }
    auto resolved = client.request("completionItem/resolve", chosen);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE((*resolved)["result"].contains("documentation")) << resolved->dump();
}

TEST_F(SugarCubeFeaturesE2E, SemanticTokensCarryBlockDepthAndTags) {
    auto response = client.request("textDocument/semanticTokens/full", json{{"textDocument", {{"uri", uri}}}});
    ASSERT_TRUE(response);
    const json& data = (*response)["result"]["data"];
    ASSERT_TRUE(data.is_array());
    ASSERT_FALSE(data.empty());
    constexpr std::uint32_t kTag = 6;          // legend position of "tag"
    constexpr std::uint32_t kDepth1 = 1u << 7;  // "blockDepth1"
    constexpr std::uint32_t kDepth2 = 1u << 8;  // "blockDepth2"
    bool tag = false, depth1 = false, depth2 = false;
    std::uint32_t line = 0;
    // Each token is five integers: line delta, start delta, length, type and modifier bits. Lines
    // are relative to the previous token, so they must be summed over every token, even those not
    // checked.
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        line += data[i].get<std::uint32_t>();
        const std::uint32_t type = data[i + 3], mods = data[i + 4];
        if (line == 7 && type == kTag) tag = true;
        if (line == 8 && (mods & kDepth1)) depth1 = true;
        if (line == 8 && (mods & kDepth2)) depth2 = true;
    }
    EXPECT_TRUE(tag) << data;
    std::string dump;
    line = 0;
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        line += data[i].get<std::uint32_t>();
        if (line == 8) dump += data[i + 3].dump() + "/" + data[i + 4].dump() + " ";
    }
    // The outer block is at depth 0 (no modifier), the nested one at depth 1.
    EXPECT_TRUE(depth1) << dump;
    EXPECT_FALSE(depth2) << dump;
}
