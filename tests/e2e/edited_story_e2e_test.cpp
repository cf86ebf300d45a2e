// Edits that put passages of a stored document in place of others: after
// each, every answer the editor reads (editor_answers.hpp) equals what a
// fresh server gives for the same texts, in every story format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.hpp"
#include "editor_answers.hpp"

using namespace tolm_test;

namespace {

// Replaces `removed` bytes at the first occurrence of `at` in `file` by `inserted`.
struct Edit {
    std::string file;
    std::string at;
    std::size_t removed = 0;
    std::string inserted;
};

// Line and column of a byte offset of an ASCII text.
json position_in(const std::string& text, std::size_t offset) {
    const std::size_t line_start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
    return json{{"line", std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n')},
                {"character", offset - line_start}};
}

const char* const kIfid = "D674C58C-DEFA-4F70-B7A2-27742230C0FC";

std::string story_data(const std::string& format) {
    return std::string(":: StoryData\n{\"ifid\":\"") + kIfid + "\",\"format\":\"" + format +
           "\",\"start\":\"Start\"}\n";
}

// A story folder in an edited server, its files open in the editor or not.
class EditedStory {
public:
    // `format` empty: no StoryData passage (in "data.tw"), the
    // format-independent rules.
    EditedStory(const std::string& format, std::map<std::string, std::string> files, bool open = true)
        : root_(dir_.path + "/story"), texts_(std::move(files)) {
        if (!format.empty()) texts_["data.tw"] = story_data(format);
        for (const auto& [name, text] : texts_) write_file(root_ + "/" + name, text);
        server_.emplace(dir_, root_);
        if (!open) return;
        for (const auto& [name, text] : texts_) server_->open(uri(name), text);
    }

    // Files written (a text) or deleted (none) on disk, reported in one
    // notification in this order and handled before the next one. For files
    // not open in the editor.
    void change_on_disk(const std::vector<std::pair<std::string, std::optional<std::string>>>& files) {
        json changes = json::array();
        for (const auto& [name, text] : files) {
            int type = 3;
            if (text) {
                type = texts_.count(name) ? 2 : 1;
                texts_[name] = *text;
                write_file(root_ + "/" + name, *text);
            } else {
                texts_.erase(name);
                std::filesystem::remove(root_ + "/" + name);
            }
            changes.push_back(json{{"uri", uri(name)}, {"type", type}});
        }
        server_->client.notify("workspace/didChangeWatchedFiles", json{{"changes", changes}});
        server_->settle();
    }

    std::string uri(const std::string& name) const { return uri_of(root_ + "/" + name); }

    // The story format the server announced last.
    std::string announced_format() {
        server_->settle();
        const auto announced = server_->params_of("tolm/formatDetected");
        return announced.empty() ? "" : announced.back()["format"].get<std::string>();
    }

    // Opens a file of the story in the editor, with its text as it is.
    void open(const std::string& name) { server_->open(uri(name), texts_.at(name)); }

    void apply(const Edit& edit) {
        std::string& text = texts_.at(edit.file);
        const std::size_t at = text.find(edit.at);
        ASSERT_NE(at, std::string::npos) << edit.at;
        const json change{{"range", {{"start", position_in(text, at)}, {"end", position_in(text, at + edit.removed)}}},
                          {"text", edit.inserted}};
        server_->change(uri(edit.file), ++version_, json::array({change}));
        text.replace(at, edit.removed, edit.inserted);
    }

    // What the edited server answers now.
    EditorAnswers answers() {
        server_->settle();
        return editor_answers(server_->client, uri_of(root_), uris());
    }

    // Every answer that differs from a fresh server's on the texts as edited.
    std::vector<std::string> differences_from_fresh() {
        const EditorAnswers edited = answers();
        for (const auto& [name, text] : texts_) write_file(root_ + "/" + name, text);
        TempDir logs;
        SyncServer fresh(logs, root_);
        fresh.settle();
        return answer_differences(edited, editor_answers(fresh.client, uri_of(root_), uris()));
    }

private:
    std::vector<std::string> uris() const {
        std::vector<std::string> out;
        for (const auto& [name, text] : texts_) out.push_back(uri(name));
        return out;
    }

    TempDir dir_;
    std::string root_;
    std::map<std::string, std::string> texts_;
    std::optional<SyncServer> server_;
    int version_ = 1;
};

void expect_fresh(EditedStory& story, const std::string& what) {
    for (const auto& difference : story.differences_from_fresh()) ADD_FAILURE() << what << ": " << difference;
}

// (what, the text replaced at its first occurrence, its replacement).
using Replacement = std::tuple<std::string, std::string, std::string>;

// Makes each replacement in the file `name` in turn; after each, every
// answer equals a fresh server's.
void expect_fresh_after_each(EditedStory& story, const std::string& name, const std::vector<Replacement>& edits) {
    for (const auto& [what, from, to] : edits) {
        story.apply({name, from, from.size(), to});
        expect_fresh(story, what);
    }
}

const char* const kSugarCubeStoryData =
    ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
    "\"format-version\":\"2.37.3\",\"start\":\"Start\"}\n";

const std::vector<std::string> kFormats = {"SugarCube", "Harlowe", "Chapbook", "Snowman", ""};

std::string named(const std::string& format) { return format.empty() ? "no format" : format; }

json diagnostics_in(const EditorAnswers& answers, const std::string& uri) {
    auto it = answers.find("diagnostics " + uri);
    return it == answers.end() ? json::array() : it->second;
}

}  // namespace

// Text that gets shorter moves the passages after it back: their outline,
// folding, hover ranges, lenses and hints stay where their headers are.
TEST(EditedStoryE2E, DeletingTextBeforeLaterPassagesKeepsTheirPlacesInEveryFormat) {
    for (const auto& format : kFormats) {
        EditedStory story(format, {{"main.tw", ":: Start\naaa [[B]]\n:: B\nbbb [[C]]\n:: C\nccc\n"}});
        story.apply({"main.tw", "aaa", 1, ""});
        const json folding = story.answers().at("folding " + story.uri("main.tw"));
        ASSERT_EQ(folding.size(), 3u) << named(format) << ": " << folding.dump();
        EXPECT_EQ(folding[2]["startLine"], 4) << named(format);
        // A second deletion moves them back again, from where the first left them.
        story.apply({"main.tw", "bbb", 2, ""});
        expect_fresh(story, named(format));
    }
}

// A passage typed above two passages of one name: each keeps its own
// findings and the duplicate finding lists both places, in this file and
// in the other file that holds the name, with text before the first header
// or without.
TEST(EditedStoryE2E, APassageTypedAboveTwoPassagesOfOneNameKeepsEachInItsPlace) {
    for (const std::string before : {"", "Notes before the first passage.\n"}) {
        for (const std::string format : {"SugarCube", "Harlowe", ""}) {
            const std::string what = named(format) + (before.empty() ? "" : ", text before the first header");
            EditedStory story(format, {{"main.tw", before + ":: Start\nx [[A]]\n:: A\ny\n:: D\n:: D\n"},
                                       {"other.tw", ":: D\n[[Start]]\n"}});
            story.apply({"main.tw", "y\n", 0, ":: B\n"});
            // The finding stays on the first D, with the places of all three.
            const json list = diagnostics_in(story.answers(), story.uri("main.tw"));
            const auto duplicates = with_code(list, "DuplicatePassageName");
            ASSERT_EQ(duplicates.size(), 1u) << what << ": " << list.dump();
            EXPECT_EQ(duplicates[0]["range"]["start"]["line"], before.empty() ? 5 : 6) << what;
            EXPECT_EQ(duplicates[0]["relatedInformation"].size(), 3u) << what;
            expect_fresh(story, what);
        }
    }
}

// The start passage appears or goes by a header's rename: the graph keeps
// its shape, but the passages reached from the start change.
TEST(EditedStoryE2E, RenamingAPassageToOrFromTheStartFindsWhatAFreshServerFinds) {
    for (const std::string format : {"SugarCube", "Harlowe", ""}) {
        EditedStory story(format, {{"main.tw", ":: W\ntext\n:: StoryInit\n"}});
        story.apply({"main.tw", "StoryInit", 9, "Start"});
        const json list = diagnostics_in(story.answers(), story.uri("main.tw"));
        EXPECT_EQ(with_code(list, "UnreachablePassage").size(), 1u) << named(format) << ": " << list.dump();
        expect_fresh(story, named(format) + ", renamed to Start");
        story.apply({"main.tw", "Start", 5, "StoryInit"});
        expect_fresh(story, named(format) + ", renamed back");
    }
}

// A second StoryInit, tagged widget, does not take from the first what it
// sets before play, however the passages around them are edited.
TEST(EditedStoryE2E, ASecondStoryInitTaggedWidgetLeavesTheVariablesTheFirstSets) {
    EditedStory story("SugarCube", {{"main.tw", ":: StoryInit\n<<set $me to 1>>\n:: P\n$me\n:: StoryInit [widget]\n"}});
    story.apply({"main.tw", "$me\n", 3, "$me and more"});
    const EditorAnswers answers = story.answers();
    const json hints = answers.at("hints " + story.uri("main.tw"));
    ASSERT_TRUE(hints.is_array() && hints.size() == 1) << hints.dump();
    EXPECT_EQ(hints[0]["label"], "// init: $me");
    EXPECT_EQ(answers.at("variable flow")["variables"][0]["initialized_at_start"], true);
    expect_fresh(story, "after an edit of P");
}

// One notification changes the story format and then deletes a file that
// defined a widget under the former format, or changes it (and a later one
// deletes it): what the file gave the former format goes with it, also
// once that format comes back.
TEST(EditedStoryE2E, FilesChangedWhileTheStoryFormatChangesTakeTheirDefinitionsAlong) {
    for (const bool deleted_at_once : {true, false}) {
        EditedStory story("SugarCube",
                          {{"lib.tw", ":: Lib [widget]\n<<widget \"w1\">>hi<</widget>>\n"}, {"main.tw", ":: Start\n<<w1>>\n"}},
                          false);
        if (deleted_at_once) {
            story.change_on_disk({{"data.tw", story_data("Harlowe")}, {"lib.tw", std::nullopt}});
        } else {
            story.change_on_disk({{"data.tw", story_data("Harlowe")}, {"lib.tw", ":: Lib [widget]\nAgain.\n"}});
            story.change_on_disk({{"lib.tw", std::nullopt}});
        }
        story.change_on_disk({{"data.tw", story_data("SugarCube")}});
        expect_fresh(story, deleted_at_once ? "deleted with the format change" : "changed, then deleted");
    }
}

// Passages of one name in two files, a loop whose header is decided by
// the order of its members, and edits that make nodes, edges and variable
// accesses anew in another order: the graph and the variable flow answer
// in a fixed order, as a fresh server does.
TEST(EditedStoryE2E, GraphAndVariableFlowAnswerInAFixedOrder) {
    EditedStory story("SugarCube", {{"a.tw", ":: Start\n[[D]]\n:: D\n<<set $x to 1>>$x\n"
                                             ":: Loop A\n[[Loop B]]\n:: Loop B\n[[Loop A]] $x\n"},
                                    {"b.tw", ":: D\n<<set $x to 2>>$x\n:: E\n$x\n"}});
    const std::vector<Edit> edits = {
        {"a.tw", "<<set $x to 1>>", 0, "one "},
        {"b.tw", "$x\n:: E", 0, "<<set $x to 3>>"},
        {"a.tw", ":: Loop A", 9, ":: Loop C"},
        {"a.tw", "[[Loop A]]", 10, "[[Loop C]]"},
        {"a.tw", "[[D]]", 0, "[[E]] "},
    };
    for (const auto& edit : edits) {
        story.apply(edit);
        expect_fresh(story, "after inserting \"" + edit.inserted + "\"");
    }
}

// Edits of a file of many passages that add, remove and rename headers,
// split a passage and join two. SugarCube, whose edits parse only the
// passages they touch; the story data in a file of its own, and only the
// edited file open.
TEST(EditedStoryE2E, EditsOfPassageHeadersEqualAFreshServer) {
    EditedStory story("",
                      {{"story-data.tw", kSugarCubeStoryData},
                       {"main.tw", "::Start\nWelcome. [[A]] [[B]]\n:: A\nThe a room. [[C]] <<set $x to 1>>\n"
                                   ":: B\nThe b room. [[A]] $x\n:: C\nThe c room.\n:: D\nDead end. [[Missing]]\n"
                                   ":: E\nLast. [[D]]\n"},
                       {"side.tw", "::Side\n[[A]] [[C]] [[B2]]\n"}},
                      false);
    story.open("main.tw");
    expect_fresh_after_each(story, "main.tw",
                            {
                                {"a letter typed in a body", "The b room.", "The bb room."},
                                {"a passage split by a new header", "bb room. ", "bb\n:: B2\nroom. "},
                                {"a header renamed", ":: A\n", ":: Aye\n"},
                                {"two passages joined", ":: C\n", ""},
                                {"a passage removed", ":: D\nDead end. [[Missing]]\n", ""},
                                {"a passage added at the end", "Last. [[D]]\n", "Last. [[D]]\n:: C\nBack. [[Start]]\n"},
                                {"a header broken by its colons", ":: B2\n", ": B2\n"},
                                {"a header's name deleted", " E\nLast.", "\nLast."},
                                {"a header made in a body", "Welcome.", "Welcome.\n:: D"},
                            });
}

// Edits of the passages whose text reaches beyond themselves, in one file
// that holds them all: StoryInit (the variables play starts with), a widget
// passage (a macro the other passages call, coloured apart from built-in
// ones) and the start passage (what is reachable); a file not open calls
// the widgets too. StoryInit is parsed before the widgets are registered,
// so its call of the file's own widget is no custom call.
TEST(EditedStoryE2E, EditsOfSpecialPassagesEqualAFreshServer) {
    EditedStory story("",
                      {{"story-data.tw", kSugarCubeStoryData},
                       {"main.tw", ":: StoryInit\n<<set $gold to 0>><<hello>>\n"
                                   ":: Start\nWelcome. [[A]] <<hello>> $gold $silver\n"
                                   ":: Widgets [widget]\n<<widget \"hello\">>Hi [[B]]<</widget>>\n"
                                   ":: A\nRoom a. <<hello>><<hello>>x<</hello>> $gold\n"
                                   ":: B\nRoom b. [[Start]] <<hello>>\n"
                                   ":: C\nUnreached. <<late>>\n"},
                       {"side.tw", ":: Side\nCalls <<hello>> and <<late>>. [[C]]\n"}},
                      false);
    story.open("main.tw");
    expect_fresh_after_each(
        story, "main.tw",
        {
            {"a digit typed in StoryInit", "to 0>>", "to 10>>"},
            {"StoryInit sets one more variable", "to 10>>", "to 10>><<set $silver to 1>>"},
            {"StoryInit no longer sets it", "<<set $silver to 1>>", ""},
            {"a letter typed in the widget's body", "Hi [[B]]", "Hiy [[B]]"},
            {"the widget renamed", "\"hello\"", "\"hellos\""},
            {"the widget named back", "\"hellos\"", "\"hello\""},
            {"the widget made a container", "\"hello\">>", "\"hello\" container>>"},
            {"the widget's body leads elsewhere", "Hiy [[B]]", "Hiy [[C]]"},
            {"a second widget passage", ":: C\n", ":: Late [widget]\n<<widget \"late\">>L<</widget>>\n:: C\n"},
            {"the second widget renamed", "\"late\"", "\"later\""},
            {"a letter typed in the start passage", "Welcome.", "Welcomes."},
            {"the start passage links the unreached passage", "Welcomes. [[A]]", "Welcomes. [[A]] [[C]]"},
            {"the start passage renamed", ":: Start\n", ":: Begin\n"},
            {"the start passage named back", ":: Begin\n", ":: Start\n"},
            {"StoryInit renamed to an ordinary passage", ":: StoryInit\n", ":: StoryInits\n"},
            {"StoryInit named back", ":: StoryInits\n", ":: StoryInit\n"},
            {"the widget tag removed", ":: Widgets [widget]\n", ":: Widgets\n"},
            {"the widget tag back", ":: Widgets\n", ":: Widgets [widget]\n"},
        });
}

// Passages whose names begin or end with a space come and go, in the edited
// file or in another one on disk, while links in a second file name them
// with the space ("[[ Segundo desafio]]") or with one no passage has
// ("[[Go-> Lossy ]]"): each link leads where a fresh server's does.
TEST(EditedStoryE2E, PassagesNamedWithSpacesAtTheirEndsComeAndGoAsAFreshServerSeesThem) {
    for (const auto& format : kFormats) {
        EditedStory story(format, {{"main.tw", ":: Start\n[[Other]]\n\n:: Segundo desafio\nx\n\n:: Lossy\ny\n"},
                                   {"other.tw", ":: Other\n[[ Segundo desafio]] [[Go-> Lossy ]] [[Start]]\n"}});
        expect_fresh_after_each(
            story, "main.tw",
            {
                {named(format) + ", a spaced passage appears", "x\n", "x\n\n:: \\ Segundo desafio\nspaced\n"},
                {named(format) + ", it gains a space at its end", "\\ Segundo desafio\n", "\\ Segundo desafio\\ \n"},
                {named(format) + ", and loses it", "\\ Segundo desafio\\ \n", "\\ Segundo desafio\n"},
                {named(format) + ", the unspaced passage goes", ":: Segundo desafio\nx\n", ""},
                {named(format) + ", Lossy gains a space at its end", ":: Lossy\n", ":: Lossy\\ \n"},
                {named(format) + ", the spaced passage goes", ":: \\ Segundo desafio\nspaced\n", ""},
                {named(format) + ", it comes back by its header alone", "\n:: Lossy",
                 "\n:: \\ Segundo desafio\n:: Lossy"},
            });
    }
}

// The same changes made on disk, to files the editor does not hold.
TEST(EditedStoryE2E, SpacedPassagesChangedOnDiskEqualAFreshServer) {
    for (const std::string format : {"Harlowe", "Chapbook", ""}) {
        EditedStory story(format,
                          {{"main.tw", ":: Start\n[[ Segundo desafio]] [[Go-> Lossy ]]\n\n:: Segundo desafio\nx\n"},
                           {"lossy.tw", ":: Lossy\ny\n"}},
                          false);
        story.change_on_disk({{"spaced.tw", ":: \\ Segundo desafio\nspaced\n"}});
        expect_fresh(story, named(format) + ", a file of the spaced passage added");
        story.change_on_disk({{"lossy.tw", ":: Lossy\\ \ny\n"}});
        expect_fresh(story, named(format) + ", Lossy gains a space at its end");
        story.change_on_disk({{"spaced.tw", std::nullopt}, {"lossy.tw", ":: Lossy\ny\n"}});
        expect_fresh(story, named(format) + ", the file removed and Lossy named back");
    }
}

// A set that stops giving a variable a string literal, in the edited file
// or in another, makes its target one computed while the story runs, and a
// literal again makes it a link; a set of a variable given no literal
// changes nothing the graph shows; a passage named Story JavaScript turns
// from code to markup as a <<script>> tag is typed around its code, and
// back as the tag goes. A lone "<<" typed into the code is no macro.
TEST(EditedStoryE2E, RunTimeTargetsAndStoryJavaScriptReadingsEqualAFreshServer) {
    EditedStory story("",
                      {{"story-data.tw", kSugarCubeStoryData},
                       {"main.tw", ":: Start\n<<set $dest to \"Hall\">>[[Go->$dest]] <<goto $next>>\n"
                                   ":: Hall\nA hall.\n"
                                   ":: Story JavaScript\nsetup.cls = \"warrior\";\n"},
                       {"side.tw", ":: Side\n<<set $next to \"Cellar\">>\n"}},
                      false);
    story.open("main.tw");
    story.open("side.tw");
    expect_fresh_after_each(story, "main.tw",
                            {
                                {"the literal made a concatenation", "to \"Hall\">>", "to \"Ha\" + \"ll\">>"},
                                {"the literal back", "to \"Ha\" + \"ll\">>", "to \"Hall\">>"},
                                {"a second literal in a list", "to \"Hall\">>", "to \"Hall\", $next to 'Yard'>>"},
                                {"a set of a number typed", "[[Go->$dest]]", "[[Go->$dest]]<<set $n to 1>>"},
                                {"the number changed", "$n to 1", "$n to 12"},
                                {"the variable renamed", "$n to 12", "$next to 12"},
                                {"a lone << typed into the code", "setup.cls", "<<setup.cls"},
                                {"the code wrapped in <<script>>", "<<setup.cls = \"warrior\";\n",
                                 "<<script>>\nsetup.cls = \"warrior\";\n<</script>>\n"},
                                {"a syntax error inside <<script>>", "\"warrior\";", "\"warrior\" +;"},
                                {"the wrapper's tags removed", "<<script>>\n", ""},
                                {"the closing tag removed", "<</script>>\n", ""},
                            });
    expect_fresh_after_each(story, "side.tw",
                            {
                                {"another file's set made a ternary", "to \"Cellar\"", "to $x ? \"Cellar\" : \"Hall\""},
                                {"another file's set a literal again", "to $x ? \"Cellar\" : \"Hall\"", "to 'Cellar'"},
                            });
}

// A letter typed in the last passage: the hovers on the header lines before
// it, at the end of the line too, answer what a fresh server answers. The
// passages of a part parsed again count their places from that part's
// start, those of a whole file from the file's.
TEST(EditedStoryE2E, HeaderHoversAfterALetterTypedInTheLastPassageEqualAFreshServer) {
    for (const auto& format : kFormats) {
        EditedStory story(format, {{"main.tw", ":: Start\nHello [[Second]]\n\n:: Second [tag]\nWorld\n"}});
        story.apply({"main.tw", "World", 0, "!"});
        const json hovers = story.answers().at("header hovers " + story.uri("main.tw"));
        const json line_end{{"line", 0}, {"character", 1000000}};
        const auto at_end = std::find_if(hovers.begin(), hovers.end(), [&](const json& h) { return h["at"] == line_end; });
        ASSERT_NE(at_end, hovers.end()) << named(format) << ": " << hovers.dump();
        const json& hover = (*at_end)["hover"];
        ASSERT_TRUE(hover.is_object()) << named(format) << ": " << hover.dump();
        EXPECT_EQ(hover["contents"]["value"].get<std::string>().rfind("**Start**", 0), 0u) << hover.dump();
        expect_fresh(story, named(format));
    }
}

// A StoryData header followed at once by another header: the passage holds
// nothing, so the story has no metadata, however the next passage's JSON
// reads. It stays so when that passage is edited in the editor or changed
// on disk, as a fresh server reads it; JSON typed into the StoryData
// passage itself is the metadata.
TEST(EditedStoryE2E, AnEmptyStoryDataPassageHoldsNoMetadata) {
    const auto data = [](const std::string& end, const std::string& format) {
        return ":: StoryData" + end + ":: Notes" + end + "{\"ifid\":\"" + kIfid + "\",\"format\":\"" + format +
               "\",\"start\":\"Start\"}" + end;
    };
    for (const std::string end : {"\n", "\r\n"}) {
        const std::string what = end == "\n" ? "LF" : "CRLF";
        EditedStory story("", {{"data.tw", data(end, "SugarCube")}, {"main.tw", ":: Start\n<<set $x to 1>>$x\n"}},
                          false);
        EXPECT_EQ(story.announced_format(), "Core") << what;
        story.change_on_disk({{"data.tw", data(end, "Harlowe")}});
        EXPECT_EQ(story.announced_format(), "Core") << what;
        expect_fresh(story, what + ", changed on disk");
        story.open("data.tw");
        story.apply({"data.tw", "Harlowe", 7, "SugarCube"});
        EXPECT_EQ(story.announced_format(), "Core") << what;
        expect_fresh(story, what + ", edited");
        // The JSON moved into the StoryData passage is the story's metadata.
        story.apply({"data.tw", ":: Notes" + end, 8 + end.size(), ""});
        EXPECT_EQ(story.announced_format(), "SugarCube") << what;
        expect_fresh(story, what + ", the JSON in the StoryData passage");
    }
}

// Macro arguments parted by line breaks and tabs, and a line comment typed
// into code, read after each edit as a fresh server reads them: a line
// comment ends the tag at the ">>" of its own line until a later line
// brings one.
TEST(EditedStoryE2E, ArgumentsPartedByAnyWhiteSpaceAndLineCommentsInCodeEqualAFreshServer) {
    EditedStory story("", {{"story-data.tw", kSugarCubeStoryData},
                           {"main.tw", ":: Start\n<<set $y to 1>>$y <<link \"x\" \"B\">><</link>>\n"
                                       ":: A\n<<goto \"B\">>\n"
                                       ":: B\nB. [[Start]] [[A]]\n"}});
    expect_fresh_after_each(story, "main.tw",
                            {
                                {"a line comment typed into the set", "$y to 1>>", "$y to 1 // note>>"},
                                {"a later tag after the comment's line", "<</link>>\n", "<</link>>\n<<if $y>>y<</if>>\n"},
                                {"the later tag taken away", "<<if $y>>y<</if>>\n", ""},
                                {"a line break after goto's name", "<<goto \"B\">>", "<<goto\n\"B\">>"},
                                {"a tab between the link's arguments", "\"x\" \"B\"", "\"x\"\t\"B\""},
                                {"goto given an expression", "<<goto\n\"B\">>", "<<goto $y + \"B\">>"},
                            });
}
