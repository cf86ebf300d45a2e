// End to end: SugarCube's <<->> writes & < > " ' ` as character references
// in what it prints before it wikifies it. Macro markup in a string it
// prints is text: no link, no finding, no rename edit. Link markup there is
// a link whose target reads with the references ("Bob&#39;s Cellar"), in
// the graph, the findings, the document links, the lenses and the hover;
// a rename that would write a name holding one of those characters there
// is refused in every editor, naming the place. <<print>> and <<=>> print
// their strings as they are.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using tolm_test::replaced_all;

namespace {

using tolm_test::annotating_editor;
using tolm_test::OneFileStory;
using tolm_test::plain_editor;
using json = nlohmann::json;

std::string story_text(const std::string& passages) { return tolm_test::story_data("2.37.3") + passages; }

std::set<std::string> messages(const OneFileStory& story, const std::string& code) {
    std::set<std::string> out;
    for (const auto& d : tolm_test::with_code(story.diagnostics(), code)) out.insert(d["message"].get<std::string>());
    return out;
}

std::set<std::string> edges(OneFileStory& story) {
    std::set<std::string> out;
    const json graph = story.graph();
    for (const auto& edge : graph["edges"]) {
        out.insert(edge["source"].get<std::string>() + " -> " + edge["target"].get<std::string>());
    }
    return out;
}

// What the story reads as: its edges and its findings.
std::multiset<std::string> reading(OneFileStory& story) {
    std::multiset<std::string> out;
    for (const auto& edge : edges(story)) out.insert(edge);
    for (const auto& d : story.diagnostics()) out.insert(d.value("code", "") + ": " + d["message"].get<std::string>());
    return out;
}

TEST(SugarCubeDashPrintE2e, MacroMarkupIsTextAndLinkTargetsReadEscaped) {
    const std::string passages =
        ":: Start\n"
        "<<- \"<<goto 'Nowhere'>>\">> <<- '<<include \"Cellar\">>'>>\n"
        "<<- \"[[Go|Bob's Cellar]]\">> <<- '[[Up|Hall]]'>> <<= \"<<goto 'Attic'>>\">>\n\n"
        ":: Cellar\nDark.\n\n:: Bob's Cellar\nDamp.\n\n:: Hall\nH.\n\n:: Attic\nA.\n";
    OneFileStory story({{OneFileStory::kFile, story_text(passages)}}, OneFileStory::Opened::settled, plain_editor());

    EXPECT_EQ(messages(story, "BrokenLink"),
              std::set<std::string>{"Link target 'Bob&#39;s Cellar' not found in workspace"});
    EXPECT_EQ(messages(story, "UnreachablePassage"),
              (std::set<std::string>{"Passage 'Bob's Cellar' is unreachable from start passage 'Start'",
                                     "Passage 'Cellar' is unreachable from start passage 'Start'"}));
    EXPECT_EQ(edges(story), (std::set<std::string>{"Start -> Attic", "Start -> Bob&#39;s Cellar", "Start -> Hall"}));

    // The one document link of the strings that <<->> prints goes to Hall.
    std::set<std::string> links;
    for (const auto& link : story.ask("textDocument/documentLink", {{"textDocument", story.document()}})) {
        links.insert(link["tooltip"].get<std::string>() + " " + link["range"]["start"].dump());
    }
    EXPECT_EQ(links, (std::set<std::string>{"Go to Attic " + story.position("'Attic'", 0).dump(),
                                            "Go to Hall " + story.position("[[Up|Hall]]", 0).dump()}));
    EXPECT_NE(story.hover("Bob's Cellar]]").find("`Bob&#39;s Cellar` does not exist"), std::string::npos)
        << story.hover("Bob's Cellar]]");
    // Hall has its reference; Cellar and Bob's Cellar none.
    std::set<std::string> lenses;
    for (const auto& lens : story.ask("textDocument/codeLens", {{"textDocument", story.document()}})) {
        const int line = lens["range"]["start"]["line"];
        lenses.insert(story.text().substr(tolm_test::editor_offset(story.text(), line, 0), 7) + " " +
                      lens["command"]["title"].get<std::string>());
    }
    EXPECT_EQ(lenses, (std::set<std::string>{":: Atti 1 refs", ":: Hall 1 refs", ":: Star 3 links →"}));

    // Renaming Cellar edits its header alone.
    for (const json& editor : {annotating_editor(), plain_editor()}) {
        OneFileStory fresh({{OneFileStory::kFile, story_text(passages)}}, OneFileStory::Opened::settled, editor);
        const json reply = fresh.rename("Cellar\n", "Wine Cellar");
        ASSERT_TRUE(reply.contains("result") && reply["result"].contains("changes")) << reply;
        EXPECT_EQ(tolm_test::apply_text_edits(story_text(passages), reply["result"]["changes"][fresh.uri()]),
                  story_text(replaced_all(passages, ":: Cellar\n", ":: Wine Cellar\n")));
    }
}

// A link that <<->> prints takes a new name written for its string, and the
// story reads back the same, renamed; renamed back, it is as it was.
TEST(SugarCubeDashPrintE2e, ARenameWritesTheNameForTheStringAndReadsBack) {
    struct Case {
        std::string passages;
        std::string old_name;
        std::string new_name;
        std::string expected;
    };
    const std::string hall = ":: Start\n<<- \"[[Up|Hall]]\">> <<- '[[Hall]]'>> [[Hall]]\n\n:: Hall\nH.\n";
    const std::vector<Case> cases = {
        {hall, "Hall", "Great Hall a\\b",
         ":: Start\n<<- \"[[Up|Great Hall a\\\\b]]\">> <<- '[[Great Hall a\\\\b]]'>> [[Great Hall a\\b]]\n\n"
         ":: Great Hall a\\\\b\nH.\n"},
        // A passage whose name holds the references that the string's
        // characters become.
        {":: Start\n<<- \"[[Go|Bob's Cellar]]\">> <<- '[[Bob\\'s Cellar]]'>>\n\n:: Bob&#39;s Cellar\nD.\n",
         "Bob&#39;s Cellar", "Wine Cellar",
         ":: Start\n<<- \"[[Go|Wine Cellar]]\">> <<- '[[Wine Cellar]]'>>\n\n:: Wine Cellar\nD.\n"},
    };
    for (const auto& c : cases) {
        for (const json& editor : {annotating_editor(), plain_editor()}) {
            OneFileStory story({{OneFileStory::kFile, story_text(c.passages)}}, OneFileStory::Opened::settled, editor);
            EXPECT_EQ(messages(story, "BrokenLink"), std::set<std::string>{}) << c.passages;
            EXPECT_EQ(messages(story, "UnreachablePassage"), std::set<std::string>{}) << c.passages;
            const json reply = story.rename(c.old_name, c.new_name);
            ASSERT_TRUE(reply.contains("result") && reply["result"].contains("changes")) << reply;
            const std::string forth =
                tolm_test::apply_text_edits(story_text(c.passages), reply["result"]["changes"][story.uri()]);
            EXPECT_EQ(forth, story_text(c.expected));

            OneFileStory renamed({{OneFileStory::kFile, forth}}, OneFileStory::Opened::settled, editor);
            std::multiset<std::string> expected;
            for (const auto& line : reading(story)) expected.insert(replaced_all(line, c.old_name, c.new_name));
            EXPECT_EQ(reading(renamed), expected) << forth;
            const json back = renamed.rename(c.new_name.substr(0, 5), c.old_name);
            if (c.old_name.find('&') != std::string::npos) {
                // The old name holds a character that <<->> escapes: no
                // string there can write it.
                ASSERT_TRUE(back.contains("error")) << back;
                EXPECT_NE(back["error"]["message"].get<std::string>().find("'Bob&amp;#39;s Cellar'"), std::string::npos)
                    << back;
                continue;
            }
            ASSERT_TRUE(back.contains("result") && back["result"].contains("changes")) << back;
            EXPECT_EQ(tolm_test::apply_text_edits(forth, back["result"]["changes"][renamed.uri()]),
                      story_text(c.passages));
        }
    }
}

// A new name holding a character that <<->> escapes would read otherwise
// in the string it prints: no editor gets the rename, and the refusal names
// the place and what the name would read as. A link that <<=>> prints takes
// such a name.
TEST(SugarCubeDashPrintE2e, ANameItWouldEscapeIsRefusedNamingThePlace) {
    const std::string passages =
        ":: Start\n[[Hall]] <<= '[[Hall]]'>>\n<<- \"[[Up|Hall]]\">>\n\n:: Hall\nH.\n";
    struct Name {
        std::string name;
        std::string reads;
    };
    const std::vector<Name> names = {{"Bob's Hall", "Bob&#39;s Hall"},   {"The \"Hall\"", "The &quot;Hall&quot;"},
                                     {"Tom & Jerry", "Tom &amp; Jerry"}, {"Hall >1", "Hall &gt;1"},
                                     {"Hall <1", "Hall &lt;1"},          {"Tick`s", "Tick&#96;s"}};
    for (const json& editor : {annotating_editor(), plain_editor()}) {
        OneFileStory story({{OneFileStory::kFile, story_text(passages)}}, OneFileStory::Opened::settled, editor);
        for (const auto& [name, reads] : names) {
            const json reply = story.rename("Hall", name);
            ASSERT_TRUE(reply.contains("error")) << name << reply;
            const std::string message = reply["error"]["message"].get<std::string>();
            const std::string line = std::to_string(story.position("<<- \"")["line"].get<int>() + 1);
            EXPECT_NE(message.find("story.tw:" + line), std::string::npos) << message;
            EXPECT_NE(message.find("HTML's special characters escaped"), std::string::npos) << message;
            EXPECT_NE(message.find("'" + reads + "'"), std::string::npos) << message;
        }
    }
    // Without the <<->>, the link that <<=>> prints takes it, escaped for
    // its string.
    OneFileStory story({{OneFileStory::kFile, story_text(":: Start\n[[Hall]] <<= '[[Hall]]'>>\n\n:: Hall\nH.\n")}},
                       OneFileStory::Opened::settled, plain_editor());
    const json reply = story.rename("Hall", "Bob's Hall");
    ASSERT_TRUE(reply.contains("result") && reply["result"].contains("changes")) << reply;
    EXPECT_EQ(tolm_test::apply_text_edits(story.text(), reply["result"]["changes"][story.uri()]),
              story_text(":: Start\n[[Bob's Hall]] <<= '[[Bob\\'s Hall]]'>>\n\n:: Bob's Hall\nH.\n"));
}

}  // namespace
