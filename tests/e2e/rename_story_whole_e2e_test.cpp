// End to end: a rename keeps the story whole. The story data's start passage
// follows the name; SugarCube reads the arguments of every macro call, but
// never a widget's own name nor a comment; a string the format's code always
// reads as a passage name is rewritten as surely as a link, in every editor;
// a link written inside a string of code gets the new name escaped for that
// string or the rename is refused. Each is tried with an editor that
// confirms annotated edits and with one that takes plain edits only, and the
// renamed story reads back, through a fresh server, renamed back to the
// story as it was, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "one_file_story.hpp"

namespace {

using tolm_test::annotating_editor;
using tolm_test::OneFileStory;
using tolm_test::plain_editor;
using json = nlohmann::json;

enum class Editor { annotating, plain };
const Editor kEditors[] = {Editor::annotating, Editor::plain};
const char* name_of(Editor e) { return e == Editor::annotating ? "annotating" : "plain"; }

// A passage's name as its header writes it: a backslash before each of the
// characters that would end or mark up the name.
std::string header_of(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '\\' || c == '[' || c == ']' || c == '{' || c == '}') out += '\\';
        out += c;
    }
    return out;
}

std::map<std::string, std::string> one_file(const std::string& text) { return {{OneFileStory::kFile, text}}; }

// The reply to renaming the passage whose header line is ":: `header`...".
json rename(OneFileStory& story, const std::string& header, const std::string& new_name) {
    json params = story.at("\n:: " + header, 4);
    params["newName"] = new_name;
    return story.respond("textDocument/rename", params);
}

// A workspace edit applied to the story's files, in either form, and how
// many of its edits carry an annotation.
struct Applied {
    std::map<std::string, std::string> texts;
    std::size_t annotated = 0;
};

Applied applied_edit(const OneFileStory& story, const json& edit) {
    Applied out{story.texts(), 0};
    const auto apply_to = [&](const std::string& uri, const json& edits) {
        for (auto& [name, text] : out.texts) {
            if (story.uri(name) == uri) text = tolm_test::apply_text_edits(text, edits);
        }
    };
    if (edit.contains("changes")) {
        for (const auto& [uri, edits] : edit["changes"].items()) apply_to(uri, edits);
    }
    if (edit.contains("documentChanges")) {
        for (const auto& change : edit["documentChanges"]) {
            for (const auto& e : change["edits"]) out.annotated += e.contains("annotationId") ? 1 : 0;
            apply_to(change["textDocument"]["uri"], change["edits"]);
        }
    }
    return out;
}

// Renames the passage `header` to `new_name` in an editor of each kind,
// expects both to take plain edits that make `expected` of the story file,
// and renames it back on a fresh server: the story returns byte for byte
// (or as `back_to`, where it held strings written otherwise than the server
// writes them).
// A name the format's links cannot carry may be refused as such when
// `may_refuse` is set.
void expect_plain_round_trip(const std::map<std::string, std::string>& files, const std::string& header,
                             const std::string& new_name, const std::string& expected, const std::string& what,
                             bool may_refuse = false,
                             const std::optional<std::map<std::string, std::string>>& back_to = std::nullopt) {
    for (Editor editor : kEditors) {
        const std::string where = what + " (" + name_of(editor) + ")";
        const json capabilities = editor == Editor::annotating ? annotating_editor() : plain_editor();
        OneFileStory story(files, OneFileStory::Opened::settled, capabilities);
        const json reply = rename(story, header, new_name);
        if (may_refuse && reply.contains("error") && reply["error"]["code"] == -32602) continue;
        ASSERT_TRUE(reply.contains("result") && reply["result"].is_object()) << where << reply;
        EXPECT_FALSE(reply["result"].contains("changeAnnotations")) << where << reply;
        const Applied forth = applied_edit(story, reply["result"]);
        EXPECT_EQ(forth.annotated, 0u) << where;
        EXPECT_EQ(forth.texts.at(OneFileStory::kFile), expected) << where;

        OneFileStory fresh(forth.texts, OneFileStory::Opened::settled, capabilities);
        for (const auto& d : fresh.diagnostics()) {
            EXPECT_EQ(d.dump().find("MissingStartPassage"), std::string::npos) << where << d;
        }
        const json back_reply = rename(fresh, header_of(new_name), header);
        ASSERT_TRUE(back_reply.contains("result") && back_reply["result"].is_object()) << where << back_reply;
        const Applied back = applied_edit(fresh, back_reply["result"]);
        EXPECT_EQ(back.annotated, 0u) << where;
        EXPECT_EQ(back.texts, back_to.value_or(files)) << where;
    }
}

// Start passages in every format: the story data's "start" names the new
// name, escaped for JSON, in every editor, and a fresh server finds the
// start passage.
TEST(RenameStoryWholeE2e, TheStoryDataFollowsTheStartPassage) {
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"Harlowe", "3.3.9"}, {"Chapbook", "2.3.0"}, {"Snowman", "2.1.1"}, {"SugarCube", "2.37.3"}};
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Dawn", "Dawn"}, {"Say \"hi\"", "Say \\\"hi\\\""}, {"back\\slash", "back\\\\slash"}, {"It's", "It's"}};
    for (const auto& [format, version] : formats) {
        const std::string passages = ":: Start\nIt begins. [[Hall]]\n\n:: Hall\nEmpty. [[Start]]\n";
        const std::string text = tolm_test::story_data(version, format) + passages;
        for (const auto& [name, in_json] : names) {
            std::string expected = text;
            expected.replace(expected.find("\"start\": \"Start\""), 16, "\"start\": \"" + in_json + "\"");
            std::string renamed_passages = passages;
            renamed_passages.replace(renamed_passages.find(":: Start"), 8, ":: " + header_of(name));
            renamed_passages.replace(renamed_passages.find("[[Start]]"), 9, "[[" + name + "]]");
            expected.replace(expected.find(passages), passages.size(), renamed_passages);
            expect_plain_round_trip(one_file(text), "Start", name, expected, format + " to " + name, true);
        }
    }
}

// A story data that names no start starts the story at "Start": renaming
// that passage names the new one in the story data, in its own layout, so
// the story still starts there; renamed back, the member stays.
TEST(RenameStoryWholeE2e, TheDefaultStartPassageIsNamedInTheStoryData) {
    const std::string passages = ":: Start\nIt begins. [[Hall]]\n\n:: Hall\nEmpty. [[Start]]\n";
    const std::string ifid = "\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"";
    struct Case {
        std::string data;      // the story data's JSON as written
        std::string renamed;   // as the rename leaves it
        std::string back;      // renamed back
    };
    const std::vector<Case> cases = {
        {"{\n  " + ifid + ",\n  \"format\": \"SugarCube\"\n}",
         "{\n  \"start\": \"It's \\\"Dawn\\\"\",\n  " + ifid + ",\n  \"format\": \"SugarCube\"\n}",
         "{\n  \"start\": \"Start\",\n  " + ifid + ",\n  \"format\": \"SugarCube\"\n}"},
        {"{" + ifid + "}", "{\"start\": \"It's \\\"Dawn\\\"\"," + ifid + "}", "{\"start\": \"Start\"," + ifid + "}"},
    };
    for (const auto& c : cases) {
        const auto story_with = [&](const std::string& data, const std::string& name) {
            std::string text = ":: StoryData\n" + data + "\n\n" + passages;
            if (name != "Start") {
                text.replace(text.find(":: Start"), 8, ":: " + name);
                text.replace(text.find("[[Start]]"), 9, "[[" + name + "]]");
            }
            return text;
        };
        expect_plain_round_trip(one_file(story_with(c.data, "Start")), "Start", "It's \"Dawn\"",
                                story_with(c.renamed, "It's \"Dawn\""), c.data, false,
                                one_file(story_with(c.back, "Start")));
    }
}

// SugarCube: the quoted arguments of a widget's call and of a macro the
// story adds name the passage; an editor that confirms gets them annotated,
// any other is told where they are.
TEST(RenameStoryWholeE2e, SugarCubeArgumentsOfEveryMacroCallCount) {
    const std::string text = tolm_test::story_data("2.37.3") +
                             ":: Start\n<<leave \"the cellar\" \"Cellar\">>\n<<gotobutton 'Cellar'>>\n\n"
                             ":: Widgets [widget]\n<<widget \"leave\">><<button _args[0] _args[1]>><</button>><</widget>>\n\n"
                             ":: Macros [script]\nMacro.add('gotobutton', {handler() { Engine.play(this.args[0]); }});\n\n"
                             ":: Cellar\nDark.\n";
    {
        OneFileStory story(one_file(text), OneFileStory::Opened::settled, annotating_editor());
        const json reply = rename(story, "Cellar", "Wine Cellar");
        ASSERT_TRUE(reply.contains("result") && reply["result"].contains("documentChanges")) << reply;
        const Applied applied = applied_edit(story, reply["result"]);
        EXPECT_EQ(applied.annotated, 2u) << reply;
        const std::string& renamed = applied.texts.at(OneFileStory::kFile);
        EXPECT_NE(renamed.find("<<leave \"the cellar\" \"Wine Cellar\">>"), std::string::npos) << renamed;
        EXPECT_NE(renamed.find("<<gotobutton 'Wine Cellar'>>"), std::string::npos) << renamed;
    }
    {
        OneFileStory story(one_file(text), OneFileStory::Opened::settled, plain_editor());
        const json reply = rename(story, "Cellar", "Wine Cellar");
        ASSERT_TRUE(reply.contains("error")) << reply;
        const std::string message = reply["error"]["message"];
        EXPECT_NE(message.find(" 2 places "), std::string::npos) << message;
        EXPECT_NE(message.find("(story.tw:5, story.tw:6)"), std::string::npos) << message;
    }
}

// A widget's own name is a macro's name; a string in a comment of a macro's
// arguments is no string: neither stops or changes a rename, in any editor.
TEST(RenameStoryWholeE2e, SugarCubeWidgetNamesAndCommentsHoldNoPassageName) {
    const std::string text = tolm_test::story_data("2.37.3") +
                             ":: Start\n<<ResourceUpdate>> [[ResourceUpdate]]\n"
                             "<<set $hp to 10 /* healed in \"ResourceUpdate\" */>>\n"
                             "<<set $mp to 5 // see 'ResourceUpdate'\n>>\n"
                             "<<run setup.heal(1) /* 'ResourceUpdate' */>>\n\n"
                             ":: ResourceUpdate [widget]\n<<widget \"ResourceUpdate\">>Done.<</widget>>\n";
    std::string expected = text;
    expected.replace(expected.find("[[ResourceUpdate]]"), 18, "[[Resource Update]]");
    expected.replace(expected.find(":: ResourceUpdate ["), 17, ":: Resource Update");
    expect_plain_round_trip(one_file(text), "ResourceUpdate", "Resource Update", expected, "widget");
}

// SugarCube: a string whose value is the old name is written anew whole,
// however it was escaped, and one the format always reads as a passage name
// is a plain edit.
TEST(RenameStoryWholeE2e, SugarCubeStringsAreRewrittenWhole) {
    const std::string text = tolm_test::story_data("2.37.3") +
                             ":: Start\n<<goto '\\'Tis the season'>>\n<<choice \"\\u0027Tis the season\">>\n"
                             "<<if visited(\"'Tis the season\")>>again<</if>>\n"
                             "<<run Engine.play('\\'Tis the season')>>\n\n"
                             ":: Code [script]\nStory.get(\"'Tis the season\"); State.hasPlayed(`'Tis the season`);\n\n"
                             ":: 'Tis the season\nSnow.\n";
    const std::string expected = tolm_test::story_data("2.37.3") +
                                 ":: Start\n<<goto 'night falls'>>\n<<choice \"night falls\">>\n"
                                 "<<if visited(\"night falls\")>>again<</if>>\n"
                                 "<<run Engine.play('night falls')>>\n\n"
                                 ":: Code [script]\nStory.get(\"night falls\"); State.hasPlayed(`night falls`);\n\n"
                                 ":: night falls\nSnow.\n";
    // Renamed back, every string holds the name as the server writes it.
    std::string written = text;
    written.replace(written.find("\\u0027"), 6, "'");
    expect_plain_round_trip(one_file(text), "'Tis the season", "night falls", expected, "escaped", false, one_file(written));
}

// The rename round trip through every string form SugarCube reads as a
// passage name, with names that need escapes there, a leading one too.
TEST(RenameStoryWholeE2e, SugarCubeCertainStringsRoundTrip) {
    const std::string text = tolm_test::story_data("2.37.3") +
                             ":: Start\n<<goto \"Cellar\">>\n<<choice 'Cellar'>>\n<<link \"Go\" 'Cellar'>><</link>>\n"
                             "<<if hasVisited(\"Cellar\", 'Cellar')>>ok<</if>>\n"
                             "<<script>>Engine.play(\"Cellar\");<</script>>\n\n"
                             ":: Code [script]\nif (Story.has('Cellar')) { Story.get(`Cellar`); }\n\n"
                             ":: Cellar\nDark.\n";
    for (const std::string name : {"Say \"hi\"", "It's", "A `tick`", "back\\slash", "\\leading", "'quoted'"}) {
        for (Editor editor : kEditors) {
            const std::string where = name + " (" + name_of(editor) + ")";
            const json capabilities = editor == Editor::annotating ? annotating_editor() : plain_editor();
            OneFileStory story(one_file(text), OneFileStory::Opened::settled, capabilities);
            const json reply = rename(story, "Cellar", name);
            if (reply.contains("error")) {
                // Only link markup may refuse a name.
                EXPECT_EQ(reply["error"]["code"], -32602) << where << reply;
                continue;
            }
            ASSERT_TRUE(reply.contains("result") && reply["result"].is_object()) << where << reply;
            const Applied forth = applied_edit(story, reply["result"]);
            EXPECT_EQ(forth.annotated, 0u) << where;
            EXPECT_EQ(forth.texts.at(OneFileStory::kFile).find("Cellar"), std::string::npos) << where;
            OneFileStory fresh(forth.texts, OneFileStory::Opened::settled, capabilities);
            const json back_reply = rename(fresh, header_of(name), "Cellar");
            ASSERT_TRUE(back_reply.contains("result") && back_reply["result"].is_object())
                << where << back_reply << forth.texts.at(OneFileStory::kFile);
            const Applied back = applied_edit(fresh, back_reply["result"]);
            EXPECT_EQ(back.texts, one_file(text)) << where << forth.texts.at(OneFileStory::kFile);
        }
    }
}

// A link written inside a quoted string of code takes the new name as that
// string must hold it, or the rename is refused where escapes would be
// needed that the link does not read.
TEST(RenameStoryWholeE2e, ALinkInsideAStringOfCodeKeepsTheStringWhole) {
    const std::string text = tolm_test::story_data("3.3.9", "Harlowe") +
                             ":: Start\n(set: $exit to '[[Cellar]]')\n(set: $door to \"[[Open->Cellar]]\")\n$exit\n\n"
                             ":: Cellar\nDark.\n";
    for (Editor editor : kEditors) {
        const json capabilities = editor == Editor::annotating ? annotating_editor() : plain_editor();
        OneFileStory story(one_file(text), OneFileStory::Opened::settled, capabilities);
        const json refused = rename(story, "Cellar", "Bob's Den");
        ASSERT_TRUE(refused.contains("error")) << name_of(editor) << refused;
        const std::string message = refused["error"]["message"];
        EXPECT_NE(message.find("story.tw:5"), std::string::npos) << message;
    }
    std::string expected = text;
    expected.replace(expected.find("[[Cellar]]"), 10, "[[Wine Cellar]]");
    expected.replace(expected.find("->Cellar]]"), 10, "->Wine Cellar]]");
    expected.replace(expected.find(":: Cellar"), 9, ":: Wine Cellar");
    expect_plain_round_trip(one_file(text), "Cellar", "Wine Cellar", expected, "in a string");
}

}  // namespace
