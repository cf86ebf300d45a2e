// SugarCube stories split over files, over the real binary: what the calling
// file shows follows the widgets defined in the other file, after indexing
// and after every edit of that file; the passages reached the ways SugarCube
// navigates get no dead-end or unreachable finding, following the story
// format's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

const std::string kStory =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\n\n"
    ":: Start\n<<travel>>\n<<set $a to 1; $b to 2>><<box>>framed\n\n"
    ":: Forest\nTrees [[Start]]\n\n"
    ":: Cave\nDark [[Start]]\n";

const std::string kWidgets =
    ":: Widgets [widget]\n"
    "<<widget \"travel\">>[[Forest]]<</widget>>\n"
    "<<widget \"box\" container>><div>_contents</div><</widget>>\n";

bool names(const json& list, const std::string& code, const std::string& text) {
    for (const auto& d : with_code(list, code)) {
        if (d["message"].get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(SugarCubeStoriesE2E, TheCallingFileFollowsTheWidgetsOfAnotherFile) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", kStory);
    write_file(root + "/widgets.tw", kWidgets);
    const std::string story = uri_of(root + "/story.tw");
    const std::string widgets = uri_of(root + "/widgets.tw");
    SyncServer server(dir, root);
    server.settle();

    // Start leads to Forest through travel's body; the box call is unclosed;
    // the set macro's two statements are valid.
    json list = server.last(story);
    EXPECT_TRUE(with_code(list, "MissingStartLink").empty()) << list.dump();
    EXPECT_FALSE(names(list, "UnreachablePassage", "'Forest'")) << list.dump();
    EXPECT_TRUE(names(list, "UnreachablePassage", "'Cave'")) << list.dump();
    EXPECT_TRUE(names(list, "format:sc-unclosed", "<<box>>")) << list.dump();
    EXPECT_TRUE(with_code(list, "format:sc-js").empty()) << list.dump();

    // Edit the widgets: travel now leads to Cave, and box takes no body.
    server.open(widgets, kWidgets);
    server.change(widgets, 2,
                  json::array({{{"text", ":: Widgets [widget]\n<<widget \"travel\">>[[Cave]]<</widget>>\n"
                                         "<<widget \"box\">><div>box</div><</widget>>\n"}}}));
    server.settle();
    list = server.last(story);
    EXPECT_TRUE(names(list, "UnreachablePassage", "'Forest'")) << list.dump();
    EXPECT_FALSE(names(list, "UnreachablePassage", "'Cave'")) << list.dump();
    EXPECT_TRUE(with_code(list, "format:sc-unclosed").empty()) << list.dump();

    // Without the widgets, Start offers no choice again.
    server.change(widgets, 3, json::array({{{"text", ":: Widgets [widget]\n"}}}));
    server.settle();
    EXPECT_EQ(with_code(server.last(story), "MissingStartLink").size(), 1u) << server.last(story).dump();
}

namespace {

std::string story_data(const std::string& version) {
    return ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
           "\"format-version\": \"" +
           version + "\"}\n\n";
}

// Every passage is reached and leads on (or is shown inside another) the way
// SugarCube plays it: the input boxes go to their passage on Enter, the
// variable set inside the link's body names the included passage, the
// interface renders its data-init-passage, <<display>> includes up to 2.36,
// and <<return>> leaves Help.
const std::string kNavigation =
    ":: StoryInterface\n<div id=\"passages\"></div><div data-init-passage=\"Banner\"></div>\n\n"
    ":: Start\n<<textbox \"$name\" \"\" \"Greet\">> <<numberbox \"$age\" 18 \"Check\">>\n"
    "<<link \"Options\">><<set $tab to \"Quests\">><</link>>\n<<include $tab>>\n<<display \"Footer\">>\n[[Help]]\n\n"
    ":: Greet\nHello [[Start]]\n\n"
    ":: Check\nChecked [[Start]]\n\n"
    ":: Quests\nYour quests.\n\n"
    ":: Footer\nA footer.\n\n"
    ":: Banner\nA banner.\n\n"
    ":: Help\nSome help.\n<<return>>\n";

std::vector<std::string> structural(const json& list) {
    std::vector<std::string> out;
    for (const char* code : {"UnreachablePassage", "DeadEndPassage"}) {
        for (const auto& d : with_code(list, code)) out.push_back(d["message"]);
    }
    return out;
}

}  // namespace

TEST(SugarCubeStoriesE2E, NavigationAsSugarCubePlaysItLeavesNoFalseDeadEnds) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/data.tw", story_data("2.36.1"));
    write_file(root + "/story.tw", kNavigation);
    const std::string data = uri_of(root + "/data.tw");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    EXPECT_EQ(structural(server.last(story)), std::vector<std::string>{}) << server.last(story).dump();

    // From 2.37 on <<display>> is no macro: its passage is left unreached
    // and leads nowhere; back at 2.36 it is shown again.
    server.open(data, story_data("2.36.1"));
    server.change(data, 2, json::array({{{"text", story_data("2.37.3")}}}));
    server.settle();
    EXPECT_EQ(structural(server.last(story)),
              (std::vector<std::string>{"Passage 'Footer' is unreachable from start passage 'Start'",
                                        "Passage 'Footer' has no outgoing links (dead end)"}))
        << server.last(story).dump();
    server.change(data, 3, json::array({{{"text", story_data("2.36.1")}}}));
    server.settle();
    EXPECT_EQ(structural(server.last(story)), std::vector<std::string>{}) << server.last(story).dump();
}

namespace {

const std::string kSugarCubeData =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.37.3\"}\n\n";

std::vector<std::string> messages(const json& list, const std::string& code) {
    std::vector<std::string> out;
    for (const auto& d : with_code(list, code)) out.push_back(d["message"]);
    return out;
}

}  // namespace

// A variable leads to every whole string literal a set gives it, read as
// JavaScript reads it (escapes decoded, a list setting each of its
// variables, each result of a conditional): an edge, or a broken link when
// no passage has that name. Only a text computed while the story runs (a
// concatenation) leads nowhere, and takes nothing from the literals.
TEST(SugarCubeStoriesE2E, AVariableLeadsToEveryLiteralASetGivesIt) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw",
               kSugarCubeData +
                   ":: Start\n"
                   "<<set $back = 'Roadside - after'>>\n"
                   "<<set $den to 'Bob\\'s Den', $gone to \"Nowhere\">>\n"
                   "<<set $bad to \"Act 2 \" + $n>>\n"
                   "[[Roadside]] [[Visit->$den]] <<link \"Leave\" $gone>><</link>> [[Ask->$bad]]\n\n"
                   ":: Roadside\n<<set _isGuest to true>>"
                   "<<set $back = _isGuest ? 'NPC view - guest' : 'NPC view'>>[[On->Later]]\n\n"
                   ":: Later\n<<goto $back>>\n\n"
                   ":: Roadside - after\nAfter. [[Start]]\n\n"
                   ":: NPC view\nTalk. [[Start]]\n\n"
                   ":: Bob's Den\nCosy. [[Start]]\n\n");
    write_file(root + "/other.tw", ":: Other\n<<set $back to \"Roadside - \" + $time>>[[Start]]\n");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    const json list = server.last(story);
    auto broken = messages(list, "BrokenLink");
    std::sort(broken.begin(), broken.end());
    EXPECT_EQ(broken, (std::vector<std::string>{"Link target 'NPC view - guest' not found in workspace",
                                                "Link target 'Nowhere' not found in workspace"}))
        << list.dump();
    EXPECT_EQ(messages(list, "UnreachablePassage"), std::vector<std::string>{}) << list.dump();
    EXPECT_EQ(messages(list, "DeadEndPassage"), std::vector<std::string>{}) << list.dump();
}

// A script file holds the story's code and is no passage: the passage its
// stem names beside it is the only one of that name, and no link leads to
// the script, not even one by its whole file name. What its code sets is
// set before the story begins.
TEST(SugarCubeStoriesE2E, AScriptFileIsNoPassageOfItsStemsName) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string text =
        ":: Start\n[[diaryWindow]] [[diaryWindow.js]]\n\n:: diaryWindow\nDear diary, <<print $mood>>. [[Start]]\n";
    write_file(root + "/data.tw", kSugarCubeData);
    write_file(root + "/ui/diaryWindow.tw", text);
    write_file(root + "/ui/diaryWindow.js", "State.variables.mood = 'calm';\n");
    const std::string story = uri_of(root + "/ui/diaryWindow.tw");
    const std::string script = uri_of(root + "/ui/diaryWindow.js");
    SyncServer server(dir, root);
    server.settle();
    for (const std::string& uri : {story, script}) {
        EXPECT_EQ(messages(server.last(uri), "DuplicatePassageName"), std::vector<std::string>{})
            << server.last(uri).dump();
    }
    const json list = server.last(story);
    EXPECT_EQ(messages(list, "BrokenLink"), std::vector<std::string>{"Link target 'diaryWindow.js' not found in workspace"})
        << list.dump();
    EXPECT_EQ(messages(list, "UninitializedVariable"), std::vector<std::string>{}) << list.dump();

    // Go to definition: the stem's link leads to the passage, the file
    // name's to nothing.
    server.open(story, text);
    const auto definition = [&](int character) {
        const auto reply = server.client.request(
            "textDocument/definition",
            json{{"textDocument", {{"uri", story}}}, {"position", {{"line", 1}, {"character", character}}}});
        return reply ? (*reply)["result"] : json("no reply");
    };
    const json stem = definition(4);
    ASSERT_TRUE(stem.is_object()) << stem.dump();
    EXPECT_EQ(stem["uri"], story);
    EXPECT_EQ(stem["range"]["start"]["line"], 3);
    EXPECT_EQ(definition(20), json()) << definition(20).dump();
}

namespace {

// The legend type and modifier bits of the semantic token that covers
// `line`:`column`; {-1, 0} when none does.
std::pair<int, int> token_at(SyncServer& server, const std::string& uri, int line, int column) {
    const auto reply =
        server.client.request("textDocument/semanticTokens/full", json{{"textDocument", {{"uri", uri}}}});
    if (!reply || !(*reply)["result"].is_object()) return {-1, 0};
    const json& data = (*reply)["result"]["data"];
    int at_line = 0, at_column = 0;
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        at_line += data[i].get<int>();
        at_column = data[i].get<int>() == 0 ? at_column + data[i + 1].get<int>() : data[i + 1].get<int>();
        if (at_line == line && at_column <= column && column < at_column + data[i + 2].get<int>()) {
            return {data[i + 3].get<int>(), data[i + 4].get<int>()};
        }
    }
    return {-1, 0};
}

int token_type_at(SyncServer& server, const std::string& uri, int line, int column) {
    return token_at(server, uri, line, column).first;
}

}  // namespace

// A deprecation hint applies from the version of SugarCube that made the
// deprecation: <<silently>> is a plain macro of 2.36.1, whose <<silent>> is
// yet to come, and deprecated from 2.37.0; <<click>> is deprecated in every
// version. A story that names no version keeps every hint. The hover, the
// documentation of the completion item and the strike-through of the
// macro's name (its opening and closing tags) say the same. Editing the
// version in StoryData reads the story again.
TEST(SugarCubeStoriesE2E, ADeprecationAppliesFromTheVersionThatMadeIt) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/data.tw", story_data("2.36.1"));
    write_file(root + "/story.tw",
               ":: Start\n<<silently>><<set $a to 1>><</silently>>\n<<click \"Go\" \"End\">><</click>>\n\n"
               ":: End\nThe end.\n");
    const std::string data = uri_of(root + "/data.tw");
    const std::string story = uri_of(root + "/story.tw");
    const std::string silently = "Use <<silent>> instead.";
    const std::string click = "<<click>> was removed in SugarCube 2. Use <<link>> instead.";
    constexpr int kDeprecated = 1 << 2;
    SyncServer server(dir, root);
    server.settle();
    EXPECT_EQ(messages(server.last(story), "format:sc-deprecated"), std::vector<std::string>{click})
        << server.last(story).dump();
    server.open(story, read_file(root + "/story.tw"));
    server.settle();
    // What the editor shows of <<silently>> and <<click>> on line 1 and 2.
    const auto shown_deprecated = [&](int line, int column, const std::string& name) {
        const json at = {{"textDocument", {{"uri", story}}}, {"position", {{"line", line}, {"character", column}}}};
        const auto hover = server.client.request("textDocument/hover", at);
        const auto resolved = server.client.request(
            "completionItem/resolve", json{{"label", name}, {"data", {{"type", "macro"}, {"name", name}}}});
        const bool hovered = hover && (*hover)["result"].dump().find("**Deprecated**") != std::string::npos;
        const bool documented = resolved && (*resolved)["result"].dump().find("**Deprecated**") != std::string::npos;
        const bool struck = (token_at(server, story, line, column).second & kDeprecated) != 0;
        return std::vector<bool>{hovered, documented, struck};
    };
    const int closing_silently = static_cast<int>(std::string("<<silently>><<set $a to 1>><</").size());
    const auto expect_shown = [&](bool silently_deprecated, const std::string& context) {
        const std::vector<bool> yes(3, true), silently_shown(3, silently_deprecated);
        EXPECT_EQ(shown_deprecated(1, 3, "silently"), silently_shown) << context;
        EXPECT_EQ(token_at(server, story, 1, closing_silently + 1).second & kDeprecated,
                  silently_deprecated ? kDeprecated : 0)
            << context;
        EXPECT_EQ(shown_deprecated(2, 3, "click"), yes) << context;
    };
    expect_shown(false, "2.36.1 on disk");

    const std::string unversioned =
        ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\n\n";
    server.open(data, story_data("2.36.1"));
    int version = 1;
    for (const std::string& text : {story_data("2.37.3"), story_data("2.36.1"), unversioned}) {
        server.change(data, ++version, json::array({{{"text", text}}}));
        server.settle();
        const bool old = text == story_data("2.36.1");
        const auto want = old ? std::vector<std::string>{click} : std::vector<std::string>{silently, click};
        EXPECT_EQ(messages(server.last(story), "format:sc-deprecated"), want) << text;
        expect_shown(!old, text);
    }
}

// The macros SugarCube 2.37.0 deprecated or removed are plain macros of
// 2.36.1, and described as such: the hover, the completion item's detail and
// documentation and the signature help neither call them deprecated nor send
// the writer to a macro or version 2.36.1 lacks. From 2.37.0, and for a
// story that names no version, each says it is deprecated.
TEST(SugarCubeStoriesE2E, AMacroIsDescribedAsTheStorysVersionRunsIt) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::vector<std::string> names = {"silently", "actions", "choice", "setplaylist", "stopallaudio"};
    const std::string body =
        ":: Start\n<<silently>>x<</silently>>\n<<actions \"End\">>\n<<choice \"End\">>\n<<setplaylist \"a\">>\n"
        "<<stopallaudio>>\n<<\n\n:: End\nThe end.\n";
    write_file(root + "/data.tw", story_data("2.36.1"));
    write_file(root + "/story.tw", body);
    const std::string data = uri_of(root + "/data.tw");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    server.open(story, body);
    server.open(data, story_data("2.36.1"));
    server.settle();
    const auto request = [&](const std::string& method, const json& params) {
        const auto reply = server.client.request(method, params);
        return reply ? (*reply)["result"] : json("no reply");
    };
    const auto at = [&](int line, int character) {
        return json{{"textDocument", {{"uri", story}}}, {"position", {{"line", line}, {"character", character}}}};
    };
    // What the editor shows of each macro: its hover (on line 1 + k), the
    // detail of its completion item after the "<<" of line 6, the item's
    // documentation and the signature help in its call.
    const auto shown = [&](std::size_t k) {
        const std::string& name = names[k];
        const int line = static_cast<int>(k) + 1;
        std::vector<std::string> out;
        out.push_back(request("textDocument/hover", at(line, 3)).dump());
        const json completion = request("textDocument/completion", at(6, 2));
        const json& items = completion.is_object() ? completion["items"] : completion;
        std::string detail = "no item";
        for (const auto& item : items) {
            if (item["label"] == "<<" + name + ">>") detail = item.value("detail", "");
        }
        out.push_back(detail);
        out.push_back(
            request("completionItem/resolve", json{{"label", name}, {"data", {{"type", "macro"}, {"name", name}}}})
                .dump());
        out.push_back(request("textDocument/signatureHelp", at(line, 3)).dump());
        return out;
    };
    int version = 1;
    for (const std::string& text :
         {story_data("2.36.1"), story_data("2.37.3"),
          std::string(":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\n\n")}) {
        server.change(data, ++version, json::array({{{"text", text}}}));
        server.settle();
        const bool old = text == story_data("2.36.1");
        for (std::size_t k = 0; k < names.size(); ++k) {
            const auto texts = shown(k);
            for (std::size_t t = 0; t < texts.size(); ++t) {
                const std::string context = text + names[k] + " #" + std::to_string(t) + ": " + texts[t];
                // Completion leaves out what the later versions removed.
                if (!old && t == 1 && (names[k] == "setplaylist" || names[k] == "stopallaudio")) {
                    EXPECT_EQ(texts[t], "no item") << context;
                    continue;
                }
                EXPECT_EQ(texts[t].find("Deprecated") != std::string::npos, !old) << context;
                if (old) {
                    for (const char* later : {"<<silent>>", "2.37", "removed in", "no reply", "no item"}) {
                        EXPECT_EQ(texts[t].find(later), std::string::npos) << later << " in " << context;
                    }
                }
            }
        }
    }
}

// An untagged passage named Story JavaScript is an ordinary passage to the
// compilers and SugarCube: one that holds macros is story markup, and the
// code it wraps in <<script>> is checked as code. One of plain code, which
// may quote macros in its strings, is still checked as a script, whatever
// errors it holds. The editor colours the first "<<" of the passage as a
// macro's delimiter only in markup.
TEST(SugarCubeStoriesE2E, AnUntaggedStoryJavaScriptPassageOfMarkupIsReadAsMarkup) {
    constexpr int kMacroDelimiter = 21;
    struct Case {
        std::string body;
        std::vector<std::string> errors;  // the sc-js findings
        bool markup = false;
    };
    const std::vector<Case> cases = {
        {"<<script>>\nsetup.cls = \"warrior\";\n<</script>>\n<<set $gold to 1>>", {}, true},
        {"<<script>>\nsetup.cls = ;\n<</script>>", {"In <<script>> macro: Unexpected token `;`"}, true},
        {"setup.go = function () { $.wiki(\"<<goto 'Start'>>\"); };", {}},
        {"setup.go = ;", {"Unexpected token `;`"}},
        {"setup.go = \"<<goto 'Start'>>\" +;", {"Unexpected token `;`"}},
        {"// <<goto 'Start'>>\nsetup.go = ;", {"Unexpected token `;`"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string root = dir.path + "/story";
        const std::string text = kSugarCubeData + ":: Start\nHi.\n\n:: Story JavaScript\n" + c.body + "\n";
        write_file(root + "/story.tw", text);
        const std::string story = uri_of(root + "/story.tw");
        SyncServer server(dir, root);
        server.settle();
        const json list = server.last(story);
        EXPECT_EQ(messages(list, "format:sc-js"), c.errors) << c.body << "\n" << list.dump();
        const std::size_t at = text.find("<<");
        if (at == std::string::npos) continue;
        const std::size_t line_start = text.rfind('\n', at) + 1;
        const int line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        EXPECT_EQ(token_type_at(server, story, line, static_cast<int>(at - line_start)) == kMacroDelimiter, c.markup)
            << c.body;
    }
}

namespace {

// Whether the list's "sc-js" findings are there, all of them within the
// lines of the Plain passage's string (17 and 18).
bool plain_errors_only(const json& list, bool expected) {
    const auto found = with_code(list, "format:sc-js");
    for (const auto& d : found) {
        const int line = d["range"]["start"]["line"].get<int>();
        if (line != 17 && line != 18) return false;
    }
    return found.empty() != expected;
}

}  // namespace

// SugarCube joins the lines of a passage tagged nobr, of every passage once
// the story's JavaScript sets Config.passages.nobr, and of a <<nobr>> body,
// before it reads them: a string literal that runs over lines is code there
// and nowhere else. The setting comes and goes with edits of a script file
// or of a script passage, and every file follows it as a fresh start would.
TEST(SugarCubeStoriesE2E, NobrJoinsLinesBeforeTheCodeIsRead) {
    const std::string set =
        "<<set $steps to { 1: { text: \"Face the vending machines <br/>\nDon't turn around.\", coords: \"one\" } }>>\n";
    const std::string text = kSugarCubeData + ":: Start\n[[mapInstructions]] [[Wrapped]] [[Plain]]\n\n" +
                             ":: mapInstructions [nobr]\n" + set + "\n" +      // lines 6-9
                             ":: Wrapped\n<<nobr>>\n" + set + "<</nobr>>\n\n" +  // lines 10-15
                             ":: Plain\n" + set;                                // lines 16-18
    const std::string config = "Config.history.maxStates = 1;\n";
    const std::string setup = ":: Setup [script]\nsetup.x = 1;\n";
    const std::string nobr = "Config.passages.nobr = true;\n";
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", text);
    write_file(root + "/config.js", config);
    write_file(root + "/setup.tw", setup);
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    // Only the passage read as written has errors.
    EXPECT_TRUE(plain_errors_only(server.last(story), true)) << server.last(story).dump();

    // Each edit, in the editor and on disk, then what the story shows: the
    // line set in the script file, then in the script passage (an edit of
    // its lines alone), and taken away again.
    struct Step {
        std::string file;
        std::string text;  // after the edit
        json change;
        bool errors = false;
    };
    const json insert = {{"range", {{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 0}}}}},
                         {"text", nobr}};
    const json remove = {{"range", {{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 3}, {"character", 0}}}}},
                         {"text", ""}};
    const std::vector<Step> steps = {
        {"config.js", config + nobr, {{"text", config + nobr}}, false},
        {"config.js", config, {{"text", config}}, true},
        {"setup.tw", setup + nobr, insert, false},
        {"setup.tw", setup, remove, true},
    };
    server.open(uri_of(root + "/config.js"), config);
    server.open(uri_of(root + "/setup.tw"), setup);
    int version = 1;
    for (const auto& step : steps) {
        write_file(root + "/" + step.file, step.text);
        server.change(uri_of(root + "/" + step.file), ++version, json::array({step.change}));
        server.settle();
        EXPECT_TRUE(plain_errors_only(server.last(story), step.errors)) << step.text << server.last(story).dump();
        expect_fresh_diagnostics(server, root);
    }
}

namespace {

// Opens story.tw of `root`, whose text is `text`, and inserts `inserted` at
// byte `at` of it, in the editor and on disk.
void insert_in_story(SyncServer& server, const std::string& root, const std::string& text, std::size_t at,
                     const std::string& inserted) {
    const std::string story = uri_of(root + "/story.tw");
    server.open(story, text);
    const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
    const json position = {{"line", std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n')},
                           {"character", at - from}};
    server.change(story, 2, json::array({{{"range", {{"start", position}, {"end", position}}}, {"text", inserted}}}));
    server.settle();
    std::string edited = text;
    edited.insert(at, inserted);
    write_file(root + "/story.tw", edited);
}

// Whether the story's Start (`<<set $n to "Long` / `Name">><<goto $n>>`)
// reads joined: its string is code and its goto reaches Long Name.
void expect_start_joined(const json& list, bool joined, const std::string& label) {
    const std::vector<std::string> unterminated = {"In <<set>> macro: Unterminated string literal"};
    EXPECT_EQ(messages(list, "format:sc-js"), joined ? std::vector<std::string>{} : unterminated)
        << label << list.dump();
    EXPECT_EQ(names(list, "UnreachablePassage", "'Long Name'"), !joined) << label << list.dump();
}

}  // namespace

// SugarCube runs every script before it renders a passage, in story order
// (files in the order of their paths, passages in file order), so
// Config.passages.nobr holds for the whole story wherever it is set, and
// its last assignment decides. An edit elsewhere keeps the reading.
TEST(SugarCubeStoriesE2E, TheLastNobrSettingOfTheStoryHoldsForEveryPassage) {
    const std::string story_text = kSugarCubeData + ":: Start\n<<set $n to \"Long\nName\">><<goto $n>>\n\n" +
                                   ":: Long Name\nHi [[Start]]\n";
    const std::string on = "Config.passages.nobr = true;\n";
    const std::string off = "Config.passages.nobr = false;\n";
    struct Case {
        std::string script;   // a script passage after Start, in story.tw
        std::string before;   // a.js, before story.tw in story order
        std::string after;    // the script passage of z.tw, after it
        bool joined = false;
    };
    const std::vector<Case> cases = {
        {on, "", "", true},
        {on + off, "", "", false},
        {off + "Config.passages.nobr = !0;\n", "", "", true},
        {"", on, off, false},
        {"", off, on, true},
        {"", on, "", true},
    };
    for (const auto& c : cases) {
        const std::string label = c.script + "|" + c.before + "|" + c.after;
        TempDir dir;
        const std::string root = dir.path + "/story";
        const std::string text = story_text + (c.script.empty() ? "" : "\n:: Script [script]\n" + c.script);
        write_file(root + "/story.tw", text);
        if (!c.before.empty()) write_file(root + "/a.js", c.before);
        if (!c.after.empty()) write_file(root + "/z.tw", ":: Late [script]\n" + c.after);
        const std::string story = uri_of(root + "/story.tw");
        SyncServer server(dir, root);
        server.settle();
        expect_start_joined(server.last(story), c.joined, label);

        // A word added to Long Name's text.
        insert_in_story(server, root, text, text.find("Hi [[Start]]") + 2, " there");
        expect_start_joined(server.last(story), c.joined, label + " edited");
        expect_fresh_diagnostics(server, root);
    }
}

// SugarCube reads a story's passages without carriage returns: where nobr
// joins the lines of a file with CR LF line ends, each pair is one line
// break and a name that runs over it holds one space.
TEST(SugarCubeStoriesE2E, NobrReadsCrLfAsOneLineBreak) {
    const std::string text =
        ":: StoryData\r\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\r\n\r\n"
        ":: Start [nobr]\r\n[[Long\r\nName]] <<link \"Go\" \"Other\r\nOne\">><</link>>\r\n"
        "<span data-passage=\"Third\r\nOne\">x</span>\r\n<<goto \"Fourth\r\nOne\">>\r\n\r\n"
        ":: Long Name\r\n[[Start]]\r\n\r\n:: Other One\r\n[[Start]]\r\n\r\n:: Third One\r\n[[Start]]\r\n\r\n"
        ":: Fourth One\r\n[[Start]]\r\n";
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", text);
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    const json list = server.last(story);
    EXPECT_TRUE(with_code(list, "BrokenLink").empty()) << list.dump();
    EXPECT_TRUE(with_code(list, "UnreachablePassage").empty()) << list.dump();

    // After an edit of the passage, the same.
    insert_in_story(server, root, text, text.find("[[Long"), "x ");
    EXPECT_TRUE(with_code(server.last(story), "BrokenLink").empty()) << server.last(story).dump();
    expect_fresh_diagnostics(server, root);

    // A rename of each passage rewrites the link that runs over the line
    // break, and the story reads back with no broken link.
    const std::string now = text.substr(0, text.find("[[Long")) + "x " + text.substr(text.find("[[Long"));
    for (const std::string old_name : {"Long Name", "Other One", "Third One", "Fourth One"}) {
        for (const std::string name : {"It's \"new\" here", "A  B"}) {
            const std::size_t header = now.find(":: " + old_name);
            const int line = static_cast<int>(std::count(now.begin(), now.begin() + static_cast<long>(header), '\n'));
            json params{{"textDocument", {{"uri", story}}}, {"position", {{"line", line}, {"character", 4}}},
                        {"newName", name}};
            const auto response = server.client.request("textDocument/rename", params);
            ASSERT_TRUE(response && response->contains("result")) << name;
            const std::string renamed = apply_text_edits(now, (*response)["result"]["changes"][story]);
            EXPECT_NE(renamed.find(":: " + name + "\r\n"), std::string::npos) << renamed;
            TempDir other;
            write_file(other.path + "/story/story.tw", renamed);
            const auto fresh = fresh_diagnostics(other.path + "/story");
            const json list = fresh.at(uri_of(other.path + "/story/story.tw"));
            EXPECT_TRUE(with_code(list, "BrokenLink").empty()) << old_name << " -> " << name << "\n" << renamed;
            EXPECT_TRUE(with_code(list, "UnreachablePassage").empty()) << old_name << " -> " << name << "\n" << renamed;
        }
    }
}

// Code that SugarCube reads with its lines joined and that parses as
// written (a script leaning on line breaks) says that the joining made its
// error; code that fails as written, or is not joined, says nothing more.
TEST(SugarCubeStoriesE2E, AnErrorThatOnlyTheJoiningMakesSaysSo) {
    const std::string joined = " (nobr joins these lines)";
    struct Case {
        std::string passage;  // header and body
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {":: Start\n<<nobr>>\n<<script>>\nvar a = 1\nvar b = 2\n<</script>>\n<</nobr>>",
         {"In <<script>> macro: Expected `;`" + joined}},
        {":: Start\r\n<<nobr>>\r\n<<script>>\r\nvar a = 1\r\nvar b = 2\r\n<</script>>\r\n<</nobr>>",
         {"In <<script>> macro: Expected `;`" + joined}},
        {":: Start [nobr]\n<<set $a to 1\n$b to 2>>", {"In <<set>> macro: Unexpected token `$b`" + joined}},
        {":: Start\n<<nobr>>\n<<script>>\nvar c = ;\n<</script>>\n<</nobr>>",
         {"In <<script>> macro: Unexpected token `;`"}},
        {":: Start\n<<script>>\nvar a = 1\nvar b = 2\n<</script>>", {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string root = dir.path + "/story";
        write_file(root + "/story.tw", kSugarCubeData + c.passage + "\n");
        const std::string story = uri_of(root + "/story.tw");
        SyncServer server(dir, root);
        server.settle();
        const json list = server.last(story);
        EXPECT_EQ(messages(list, "format:sc-js"), c.errors) << c.passage << "\n" << list.dump();
    }
}
