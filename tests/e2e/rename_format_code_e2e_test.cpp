// End to end: a rename rewrites the strings that each story format's code
// reads as passage names beyond macro and template arguments: Snowman's
// data-passage links, Chapbook's vars sections and modifier conditions, and
// the JavaScript of HTML event-handler attributes in every format. The
// strings the format's own code always reads as a passage's name (Harlowe's
// passage macros, Chapbook's passage inserts, Snowman's story.show and
// data-passage) are rewritten alongside the rest, and every name the rename
// writes reads back, from a fresh start, to the story as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using tolm_test::replaced_all;

namespace {

using tolm_test::annotating_editor;
using tolm_test::OneFileStory;
using tolm_test::plain_editor;
using json = nlohmann::json;

struct Case {
    std::string format;
    std::string version;
    // Passages naming "Cellar" in strings of code only where the names
    // stand, besides the header of Cellar; a [[Hall]] link.
    std::string passages;
    // The first string of code naming Cellar, one the format's code need
    // not read as a passage name.
    std::string first_uncertain;
};

const std::vector<Case> kCases = {
    {"Harlowe", "3.3.9",
     ":: Start\n<span onclick=\"window.visit('Cellar')\">Look</span> [[Hall]]\n"
     "(link-goto: \"Down\", \"Cellar\") (go-to: 'Cellar')\n(set: $next to \"Cellar\")\n\n"
     ":: Hall\n(display: \"Cellar\")\n\n:: Cellar\nDark.\n",
     "<span"},
    {"Chapbook", "2.3.0",
     ":: Start\ndest: 'Cellar'\n--\n[if trail.includes(\"Cellar\")]\n"
     "{link to: 'Cellar', label: 'Down'} {embed passage: \"Cellar\"}\n[continue]\n"
     "<button onclick=\"go('Cellar')\">Go</button> [[Hall]]\n\n"
     ":: Hall\n{reveal link: 'Peek', passage: 'Cellar'}\n\n:: Cellar\nDark.\n",
     "dest:"},
    {"Snowman", "2.1.1",
     ":: Start\n<% s.next = \"Cellar\"; %> [[Hall]]\n<a href=\"javascript:void(0)\" data-passage=\"Cellar\">Down</a>\n"
     "<span onclick=\"story.show('Cellar')\">Go</span>\n\n:: Hall\n<%= story.render('Cellar') %>\n\n"
     ":: Cellar\nDark.\n",
     "<% s.next"},
    {"SugarCube", "2.37.3",
     ":: Start\n<button onclick=\"alert('Cellar')\">Say</button> [[Hall]]\n"
     "<span onclick=\"SugarCube.Engine.play(&quot;Cellar&quot;)\">Go</span>\n\n:: Hall\nEmpty.\n\n"
     ":: Cellar\nDark.\n",
     "<button"},
};

std::string story_of(const Case& c) { return tolm_test::story_data(c.version, c.format) + c.passages; }

// The story's text with a workspace edit applied, in either form an
// editor takes (every annotated edit accepted).
std::string applied(const OneFileStory& story, const json& edit) {
    std::string text = story.text();
    if (edit.contains("changes")) {
        for (const auto& [uri, edits] : edit["changes"].items()) {
            EXPECT_EQ(uri, story.uri()) << edit;
            text = tolm_test::apply_text_edits(text, edits);
        }
    }
    if (edit.contains("documentChanges")) {
        for (const auto& change : edit["documentChanges"]) {
            EXPECT_EQ(change["textDocument"]["uri"], story.uri()) << edit;
            text = tolm_test::apply_text_edits(text, change["edits"]);
        }
    }
    return text;
}

TEST(RenameFormatCodeE2e, EveryStringNamingThePassageIsRewritten) {
    for (const auto& c : kCases) {
        OneFileStory story({{OneFileStory::kFile, story_of(c)}}, OneFileStory::Opened::no, annotating_editor());
        const json reply = story.rename("Cellar", "Wine Cellar");
        ASSERT_TRUE(reply.contains("result") && reply["result"].is_object()) << c.format << reply;
        // Every "Cellar" of these stories names the passage.
        EXPECT_EQ(applied(story, reply["result"]), replaced_all(story.text(), "Cellar", "Wine Cellar"))
            << c.format << reply;
    }
}

TEST(RenameFormatCodeE2e, AnEditorThatCannotConfirmIsToldOfTheUncertainStrings) {
    for (const auto& c : kCases) {
        OneFileStory story({{OneFileStory::kFile, story_of(c)}}, OneFileStory::Opened::settled, plain_editor());
        const json reply = story.rename("Cellar", "Wine Cellar");
        ASSERT_TRUE(reply.contains("error")) << c.format << reply;
        EXPECT_EQ(reply["error"]["code"], -32803) << c.format;
        const std::string message = reply["error"]["message"];
        const std::string text = story.text();
        const int line = tolm_test::line_and_column(text, text.find(c.first_uncertain))["line"].get<int>() + 1;
        EXPECT_NE(message.find("(story.tw:" + std::to_string(line)), std::string::npos) << c.format << message;
    }
}

// Names holding quotes, a backquote, a backslash, a leading quote that a
// string escapes and an ampersand: written into JavaScript literals, into
// those of attribute values and into attribute values, they read back as
// the new name, so renaming back from a fresh start gives the story as it
// was.
TEST(RenameFormatCodeE2e, NewNamesReadBackFromEveryFormOfString) {
    const std::vector<std::string> names = {"Say \"hi\"", "It's", "A `tick`", "back\\slash", "'Tis the season",
                                            "R&D"};
    for (const auto& c : kCases) {
        std::vector<std::string> refused;
        for (const auto& name : names) {
            const std::string what = c.format + " to " + name;
            OneFileStory story({{OneFileStory::kFile, story_of(c)}}, OneFileStory::Opened::settled,
                               annotating_editor());
            const json reply = story.rename("Cellar", name);
            if (reply.contains("error")) {
                // A name that a header or a string could not carry is refused
                // as such.
                EXPECT_EQ(reply["error"]["message"].get<std::string>().rfind("Cannot rename passage 'Cellar'", 0), 0u)
                    << what << reply;
                refused.push_back(name);
                continue;
            }
            ASSERT_TRUE(reply.contains("result") && reply["result"].is_object()) << what << reply;
            const std::string forth = applied(story, reply["result"]);
            // Every string of code changed: none reads "Cellar" any more.
            EXPECT_EQ(forth.find("Cellar"), std::string::npos) << what << forth;

            OneFileStory fresh({{OneFileStory::kFile, forth}}, OneFileStory::Opened::settled, annotating_editor());
            const json back = fresh.rename(name.substr(0, 2), "Cellar");
            ASSERT_TRUE(back.contains("result") && back["result"].is_object()) << what << back << forth;
            EXPECT_EQ(applied(fresh, back["result"]), story.text()) << what << forth;
        }
        // Harlowe reads a backquote in prose as verbatim markup, around the
        // tag that would hold it; Snowman's links end their target at a
        // double quote. A backslash is written escaped in the header.
        std::vector<std::string> expected;
        if (c.format == "Harlowe") expected.insert(expected.begin(), "A `tick`");
        if (c.format == "Snowman") expected.insert(expected.begin(), "Say \"hi\"");
        EXPECT_EQ(refused, expected) << c.format;
    }
}

// The stories of kCases with their uncertain strings taken out: the format's
// own code reads every string left as the passage's name.
std::vector<Case> certain_only() {
    std::vector<Case> out = kCases;
    out[0].passages = replaced_all(replaced_all(out[0].passages, "<span onclick=\"window.visit('Cellar')\">Look</span>", ""),
                                   "(set: $next to \"Cellar\")", "");
    out[1].passages = replaced_all(replaced_all(replaced_all(out[1].passages, "dest: 'Cellar'\n--\n", ""),
                                                "[if trail.includes(\"Cellar\")]\n", ""),
                                   "<button onclick=\"go('Cellar')\">Go</button>", "");
    out[2].passages = replaced_all(out[2].passages, "<% s.next = \"Cellar\"; %>", "");
    out.pop_back();
    return out;
}

// What a rename writes into the strings the format's own code always reads
// as passage names is as sure as a link's edit: plain edits, in every
// editor, with nothing to confirm.
TEST(RenameFormatCodeE2e, CertainStringsArePlainEditsInEveryEditor) {
    for (const auto& c : certain_only()) {
        for (const json& editor : {annotating_editor(), plain_editor()}) {
            OneFileStory story({{OneFileStory::kFile, story_of(c)}}, OneFileStory::Opened::settled, editor);
            const json reply = story.rename("Cellar", "It's 'Wine' & Co");
            ASSERT_TRUE(reply.contains("result") && reply["result"].contains("changes")) << c.format << reply;
            EXPECT_FALSE(reply["result"].contains("changeAnnotations")) << c.format << reply;
            const std::string forth = applied(story, reply["result"]);
            EXPECT_EQ(forth.find("Cellar"), std::string::npos) << c.format << forth;
            OneFileStory fresh({{OneFileStory::kFile, forth}}, OneFileStory::Opened::settled, editor);
            const json back = fresh.rename("It", "Cellar");
            ASSERT_TRUE(back.contains("result") && back["result"].contains("changes")) << c.format << back;
            EXPECT_EQ(applied(fresh, back["result"]), story.text()) << c.format;
        }
    }
}

}  // namespace
