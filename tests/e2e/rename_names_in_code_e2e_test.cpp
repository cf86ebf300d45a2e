// End to end: a rename of a passage whose name the story's code also holds
// as a string, which no link records. An editor that confirms annotated
// edits gets them rewritten under an annotation that needs confirmation; any
// other editor gets the rename refused, with the places named; a rename
// whose passage no code names answers as ever; and every new name reads
// back from the code it is written into.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "one_file_story.hpp"

namespace {

using tolm_test::annotating_editor;
using tolm_test::OneFileStory;
using tolm_test::plain_editor;
using json = nlohmann::json;

// A script file beside the story naming "Cellar" in each quote JavaScript has.
const std::string kScriptFile = "tools.js";
const std::string kScript = "window.rooms = [\"Cellar\", 'Cellar', `Cellar`];\n";
constexpr std::size_t kInScript = 3;

struct Case {
    std::string format;
    std::string version;
    std::string passages;
    // The strings of code in story.tw naming "Cellar" that the format does
    // not always read as a passage name, the first of which begins with
    // `first`. The prose quotes "Cellar" too, and links lead to it.
    std::size_t in_story = 0;
    std::string first;
};

const std::vector<Case> kCases = {
    {"Harlowe", "3.3.9",
     ":: Start\nHe said \"Cellar\" twice. [[Go down->Cellar]] [[Hall]]\n(link-goto: \"Down\", \"Cellar\")\n"
     "(go-to: 'Cellar')\n(set: $next to 'Cellar')\n\n:: Hall\nEmpty.\n\n:: Cellar\nDark.\n",
     1, "(set:"},
    {"Chapbook", "2.3.0",
     ":: Start\nShe whispered \"Cellar\". [[Cellar]] [[Hall]]\n{embed passage: 'Cellar'}\n\n[javascript]\n"
     "window.next = \"Cellar\";\n\n[continue]\nGo on, \"Cellar\".\n\n:: Hall\nEmpty.\n\n:: Cellar\nDark.\n",
     1, "window.next"},
    {"Snowman", "2.1.1",
     ":: Start\nHe said \"Cellar\". [[Cellar]] [[Hall]]\n<% if (s.ready) { story.show(\"Cellar\"); } %>\n"
     "<%= story.render('Cellar') %>\n<%- `Cellar` %>\n\n:: Hall\nEmpty.\n\n:: Cellar\nDark.\n",
     1, "<%- `"},
    {"SugarCube", "2.37.3",
     ":: Start\nHe said \"Cellar\". [[Cellar]] [[Hall]]\n<<goto \"Cellar\">>\n<<set $next to 'Cellar'>>\n"
     "<<script>>Engine.play(`Cellar`);<</script>>\n\n:: Code [script]\nStory.get(\"Cellar\");\n\n"
     ":: Hall\nEmpty.\n\n:: Cellar\nDark.\n",
     1, "<<set"},
};

std::map<std::string, std::string> files_of(const Case& c) {
    return {{OneFileStory::kFile, tolm_test::story_data(c.version, c.format) + c.passages}, {kScriptFile, kScript}};
}

// The reply to renaming the passage whose header begins ":: `header`".
// The story's files with a workspace edit of document changes applied, and
// how many of its edits carry the annotation that needs confirmation.
struct Applied {
    std::map<std::string, std::string> texts;
    std::size_t annotated = 0;
};

Applied applied_edit(const OneFileStory& story, const json& edit) {
    Applied out{story.texts(), 0};
    for (const auto& change : edit["documentChanges"]) {
        std::vector<json> edits;
        for (const auto& e : change["edits"]) {
            if (e.contains("annotationId")) {
                ++out.annotated;
                const json& annotation = edit["changeAnnotations"][e["annotationId"].get<std::string>()];
                EXPECT_EQ(annotation["needsConfirmation"], true) << annotation;
                EXPECT_EQ(annotation["label"], "Passage name in code") << annotation;
            }
            edits.push_back(e);
        }
        for (auto& [name, text] : out.texts) {
            if (story.uri(name) == change["textDocument"]["uri"]) text = tolm_test::apply_text_edits(text, edits);
        }
    }
    return out;
}

TEST(RenameNamesInCodeE2e, AnEditorThatConfirmsGetsTheStringsOfCodeAnnotated) {
    for (const auto& c : kCases) {
        OneFileStory story(files_of(c), OneFileStory::Opened::no, annotating_editor());
        const json reply = story.rename("Cellar", "Wine Cellar");
        ASSERT_TRUE(reply.contains("result") && reply["result"].contains("documentChanges")) << c.format << reply;
        const json& edit = reply["result"];
        EXPECT_FALSE(edit.contains("changes")) << c.format;
        for (const auto& change : edit["documentChanges"]) {
            // Files the editor has not opened have no version.
            EXPECT_TRUE(change["textDocument"]["version"].is_null()) << c.format << change;
        }
        const Applied applied = applied_edit(story, edit);
        EXPECT_EQ(applied.annotated, c.in_story + kInScript) << c.format << edit;
        const std::string& renamed = applied.texts.at(OneFileStory::kFile);
        // The prose keeps its quote; header and links follow.
        EXPECT_NE(renamed.find(" \"Cellar\""), std::string::npos) << c.format << renamed;
        EXPECT_NE(renamed.find(":: Wine Cellar\n"), std::string::npos) << c.format << renamed;
        EXPECT_EQ(applied.texts.at(kScriptFile), "window.rooms = [\"Wine Cellar\", 'Wine Cellar', `Wine Cellar`];\n");
    }
}

TEST(RenameNamesInCodeE2e, AnyOtherEditorIsToldWhereTheCodeNamesThePassage) {
    for (const auto& c : kCases) {
        OneFileStory story(files_of(c), OneFileStory::Opened::settled, plain_editor());
        const json reply = story.rename("Cellar", "Wine Cellar");
        ASSERT_TRUE(reply.contains("error")) << c.format << reply;
        EXPECT_EQ(reply["error"]["code"], -32803) << c.format;
        const std::string message = reply["error"]["message"];
        const std::size_t total = c.in_story + kInScript;
        const std::string text = story.text();
        const int line = tolm_test::line_and_column(text, text.find(c.first))["line"].get<int>() + 1;
        EXPECT_NE(message.find(std::to_string(total) + " places"), std::string::npos) << c.format << message;
        EXPECT_NE(message.find("(story.tw:" + std::to_string(line) + ", "), std::string::npos) << c.format << message;
        EXPECT_NE(message.find(" and " + std::to_string(total - 3) + " more"), std::string::npos) << c.format << message;
        // Which editors do it, in plain words.
        EXPECT_TRUE(message.ends_with(". Rename it there by hand, or rename in an editor that asks you to confirm "
                                      "such edits before it makes them (VS Code does)."))
            << c.format << message;
    }
}

TEST(RenameNamesInCodeE2e, APassageNoCodeNamesRenamesAsBefore) {
    for (const auto& c : kCases) {
        OneFileStory annotating(files_of(c), OneFileStory::Opened::settled, annotating_editor());
        OneFileStory plain(files_of(c), OneFileStory::Opened::settled, plain_editor());
        const json with = annotating.rename("Hall", "Great Hall");
        const json without = plain.rename("Hall", "Great Hall");
        ASSERT_TRUE(with.contains("result") && with["result"].contains("changes")) << c.format << with;
        EXPECT_FALSE(with["result"].contains("documentChanges")) << c.format;
        const std::string renamed = tolm_test::apply_text_edits(
            annotating.text(), with["result"]["changes"][annotating.uri()]);
        EXPECT_NE(renamed.find("[[Great Hall]]"), std::string::npos) << c.format << renamed;
        // Both answers name the same places of the same file.
        ASSERT_TRUE(without.contains("result")) << c.format << without;
        EXPECT_EQ(with["result"]["changes"][annotating.uri()], without["result"]["changes"][plain.uri()]) << c.format;
    }
}

// Names holding quotes, backquotes, backslashes, brackets and spaces, written into
// strings of every quote the formats' code has: the strings read back as the
// new name, so renaming it back from a fresh start finds every one of them
// and gives the story as it was.
TEST(RenameNamesInCodeE2e, NewNamesReadBackFromEveryQuote) {
    const std::vector<std::string> names = {"Say \"hi\"", "It's", "back\\slash", "Dim [cellar]", "A `tick`"};
    for (const auto& c : kCases) {
        std::size_t renamed_to = 0;
        for (const auto& name : names) {
            const std::string what = c.format + " to " + name;
            OneFileStory story(files_of(c), OneFileStory::Opened::settled, annotating_editor());
            const json reply = story.rename("Cellar", name);
            if (reply.contains("error")) {
                // A name the links or the code could not carry is refused as such.
                EXPECT_EQ(reply["error"]["message"].get<std::string>().rfind("Cannot rename passage 'Cellar'", 0), 0u)
                    << what << reply;
                continue;
            }
            ++renamed_to;
            ASSERT_TRUE(reply["result"].contains("documentChanges")) << what << reply;
            for (const auto& change : reply["result"]["documentChanges"]) {
                EXPECT_EQ(change["textDocument"]["version"], 1) << what << change;
            }
            const Applied forth = applied_edit(story, reply["result"]);
            EXPECT_EQ(forth.annotated, c.in_story + kInScript) << what;

            OneFileStory fresh(forth.texts, OneFileStory::Opened::settled, annotating_editor());
            const json back_reply = fresh.rename(name.substr(0, 2), "Cellar");
            ASSERT_TRUE(back_reply.contains("result") && back_reply["result"].contains("documentChanges"))
                << what << back_reply << forth.texts.at(OneFileStory::kFile);
            const Applied back = applied_edit(fresh, back_reply["result"]);
            EXPECT_EQ(back.annotated, c.in_story + kInScript) << what << forth.texts.at(OneFileStory::kFile);
            EXPECT_EQ(back.texts, story.texts()) << what;
        }
        // Quotes and backslashes are no reason to refuse in any format.
        EXPECT_GE(renamed_to, 2u) << c.format;
    }
}

}  // namespace
