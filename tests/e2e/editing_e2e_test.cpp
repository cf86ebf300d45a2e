// Formatting and quick fixes over the real binary, as an editor uses them:
// the test applies every returned edit to its own copy of the files, sends
// the new text back and checks what the server publishes then.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

const std::string kStoryData =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.36.1\"}\n\n";

// A story folder whose files the test keeps open in the server and edits.
struct EditedStory {
    // `project_config`, when given, is the story's .vscode/tolm.json.
    explicit EditedStory(const std::map<std::string, std::string>& files, const std::string& project_config = "")
        : root(dir.path + "/story") {
        if (!project_config.empty()) write_file(root + "/.vscode/tolm.json", project_config);
        for (const auto& [name, text] : files) {
            write_file(root + "/" + name, text);
            texts[uri_of(root + "/" + name)] = text;
        }
        server = std::make_unique<SyncServer>(dir, root);
        for (const auto& [uri, text] : texts) server->open(uri, text, versions[uri] = 1);
        server->settle();
    }
    std::string uri(const std::string& name) const { return uri_of(root + "/" + name); }

    json request(const std::string& method, const json& params) {
        auto reply = server->client.request(method, params);
        EXPECT_TRUE(reply) << method;
        return reply ? (*reply)["result"] : json();
    }
    void set_text(const std::string& uri, const std::string& text) {
        texts.at(uri) = text;
        server->change(uri, ++versions[uri], json::array({{{"text", text}}}));
    }
    // Applies a workspace edit as the editor would, then waits for the
    // diagnostics of the new texts.
    void apply(const json& edit) {
        const json workspace_edit = declined_annotations(edit);
        ASSERT_TRUE(workspace_edit.contains("changes")) << workspace_edit;
        ASSERT_FALSE(workspace_edit["changes"].empty()) << workspace_edit;
        for (const auto& [uri, edits] : workspace_edit["changes"].items()) {
            set_text(uri, apply_text_edits(texts.at(uri), edits));
        }
        server->settle();
    }
    // Every published diagnostic of `code`, each with the URI it was published for.
    std::vector<std::pair<std::string, json>> published(const std::string& code) const {
        std::vector<std::pair<std::string, json>> out;
        for (const auto& [uri, text] : texts) {
            for (const auto& d : with_code(server->last(uri), code)) out.emplace_back(uri, d);
        }
        return out;
    }
    // The actions offered for the one published diagnostic of `code`.
    json actions_for_only(const std::string& code) {
        const auto found = published(code);
        EXPECT_EQ(found.size(), 1u) << code;
        if (found.empty()) return json();
        json actions = actions_for(found[0]);
        EXPECT_TRUE(actions.is_array()) << code;
        return actions;
    }
    // The actions the server offers for one published diagnostic.
    json actions_for(const std::pair<std::string, json>& diagnostic) {
        return request("textDocument/codeAction",
                       json{{"textDocument", {{"uri", diagnostic.first}}},
                            {"range", diagnostic.second["range"]},
                            {"context", {{"diagnostics", json::array({diagnostic.second})}}}});
    }

    // A request's document and position at the first `needle` of a file,
    // `shift` bytes into it (an ASCII text).
    json at(const std::string& uri, const std::string& needle, std::size_t shift = 0) const {
        const std::string& text = texts.at(uri);
        const std::size_t found = text.find(needle);
        EXPECT_NE(found, std::string::npos) << needle << "\n" << text;
        const std::size_t offset = std::min(found, text.size()) + shift;
        const std::size_t line_end = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
        const std::size_t line_start = line_end == std::string::npos ? 0 : line_end + 1;
        return {{"textDocument", {{"uri", uri}}},
                {"position",
                 {{"line", std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')},
                  {"character", offset - line_start}}}};
    }
    // Renames the passage whose header line in `uri` writes `header`, asked
    // at that header, to `name`, and applies the edits.
    void rename_passage(const std::string& uri, const std::string& header, const std::string& name) {
        json params = at(uri, ":: " + header + "\n", 3);
        params["newName"] = name;
        apply(request("textDocument/rename", params));
    }
    // The line index of the first `needle` of a file.
    int line_of(const std::string& uri, const std::string& needle) const {
        return at(uri, needle)["position"]["line"];
    }
    // What the story holds that the server reads as broken: broken links
    // and errors.
    std::vector<json> faults() const {
        std::vector<json> out;
        for (const auto& [uri, text] : texts) {
            for (const auto& d : server->last(uri)) {
                if (d["code"] == "BrokenLink" || d["severity"] == 1) out.push_back(d);
            }
        }
        return out;
    }

    TempDir dir;
    std::string root;
    std::map<std::string, std::string> texts;
    std::map<std::string, int> versions;
    std::unique_ptr<SyncServer> server;
};

TEST(EditingE2E, FormattingWholeDocumentRangesAndTyping) {
    EditedStory story({{"story.tw", kStoryData + "::Start  \nHello [[Next]]   \n::Next\nBye\n"}});
    const std::string uri = story.uri("story.tw");
    const json doc = {{"textDocument", {{"uri", uri}}}};

    // Part of the file: the fix replaces every line, so a range gives none.
    json range_params = doc;
    range_params["range"] = range(4, 0, 5, 0);
    EXPECT_TRUE(story.request("textDocument/rangeFormatting", range_params).is_null());

    const json edits = story.request("textDocument/formatting", doc);
    ASSERT_TRUE(edits.is_array());
    ASSERT_EQ(edits.size(), 1u);
    story.set_text(uri, apply_text_edits(story.texts[uri], edits));
    EXPECT_EQ(story.texts[uri], kStoryData + ":: Start\nHello [[Next]]\n\n:: Next\nBye\n");
    story.server->settle();
    EXPECT_TRUE(story.request("textDocument/formatting", doc).is_null()) << "formatting twice changes nothing";

    // Typing "]" right after "[[" closes the link; ">" after "<<" closes the
    // tag. As an editor does, the character is typed first, then the request
    // names the position after it.
    auto typed = [&](const std::string& ch, int line, int character) {
        story.server->change(uri, ++story.versions[uri],
                             json::array({{{"range", range(line, character, line, character)}, {"text", ch}}}));
        story.texts[uri] = apply_text_edits(
            story.texts[uri], json::array({{{"range", range(line, character, line, character)}, {"newText", ch}}}));
        json p = doc;
        p["position"] = {{"line", line}, {"character", character + 1}};
        p["ch"] = ch;
        p["options"] = {{"tabSize", 4}, {"insertSpaces", true}};
        const json edits = story.request("textDocument/onTypeFormatting", p);
        if (edits.is_array()) story.set_text(uri, apply_text_edits(story.texts[uri], edits));
        return edits;
    };
    story.set_text(uri, story.texts[uri] + "Go [[\n<<\n<<if\n");
    EXPECT_EQ(typed("]", 8, 5), json::array({{{"range", range(8, 6, 8, 6)}, {"newText", "]"}}}));
    EXPECT_EQ(typed(">", 9, 2), json::array({{{"range", range(9, 3, 9, 3)}, {"newText", ">"}}}));
    EXPECT_TRUE(typed(">", 10, 4).is_null()) << "\"<<if\" is not \"<<\"";
    EXPECT_EQ(story.texts[uri].substr(story.texts[uri].find("Go [[")), "Go [[]]\n<<>>\n<<if>\n");
}

// Typing "]" after "[[" or ">" after "<<" closes the pair only where the
// story reads link markup or a macro tag. In code "[[" opens an array
// (`<<set $grid to [[], []]>>`) and "<<" shifts: there the typed character
// stays alone, whatever the editor does with it next.
TEST(EditingE2E, TypingInCodeClosesNothing) {
    struct Case {
        const char* file;  // "story.tw" or "lib.js"
        std::string typed;  // the passage's text after ":: Start", the cursor mark where the character goes
        std::string ch;
        bool closes;
    };
    struct Story {
        std::string story_data;
        std::vector<Case> cases;
    };
    auto data = [](const std::string& format) {
        return ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"" + format + "\"}\n\n";
    };
    const std::vector<Story> stories = {
        {kStoryData,
         {
             {"story.tw", "<<set $grid to [[|", "]", false},
             {"story.tw", "<<set $grid to [[], [[|", "]", false},
             {"story.tw", "<<set $grid to\n  [[|", "]", false},
             {"story.tw", "<<set $n to 1 <<|", ">", false},
             {"story.tw", "<<script>>\nvar grid = [[|", "]", false},
             {"story.tw", "<script>\nvar grid = [[|", "]", false},
             {"story.tw", "x\n\n:: Code [script]\nvar grid = [[|", "]", false},
             {"lib.js", "var grid = [[|", "]", false},
             {"story.tw", "<<if $grid>>Go [[|", "]", true},
             {"story.tw", "<<set $grid to [[1]]>> [[|", "]", true},
             {"story.tw", "<<script>>x<</script>>\n[[|", "]", true},
             {"story.tw", "<script>x</script> [[|", "]", true},
             {"story.tw", "The {{{<<script>>}}} macro. [[|", "]", true},
             {"story.tw", "Go <<|", ">", true},
             // A call ends where SugarCube ends it: an apostrophe in link
             // markup or a comment among its arguments opens no string, and
             // after a single ">" the next ">>" ends it.
             {"story.tw", "<<include [[Other's room]]>>\nText [[|", "]", true},
             {"story.tw", "<<link [[It's late->Other]]>><</link>>\nThen <<|", ">", true},
             {"story.tw", "<<set $tz to 1 /* players' timezone */>>\nAt [[|", "]", true},
             {"story.tw", "<<set _x to $args[0]>\n<<if _x>>yes<</if>>\nGo [[|", "]", true},
             {"story.tw", "<<set _x to $args[0]>\nGo [[|", "]", false},
             {"story.tw", "<<link \"It's\" [[|", "]", false},
             // A template literal over lines, closed after the cursor, holds it.
             {"story.tw", "<<set _link = `<<link \"a\">>\n<<|\n<</link>>`>>\nText", ">", false},
             {"story.tw", "<<set _link = `<<link \"a\">>`>>\n<<|\n<</link>>`>>\nText", ">", true},
             // "<<" without a name right after it is text.
             {"story.tw", "<a href=\"/\"><< Back to all puzzles</a>\nGo [[|", "]", true},
             {"story.tw", "<< Back <<|", ">", true},
         }},
        {data("Snowman"),
         {
             {"story.tw", "<% var grid = [[|", "]", false},
             {"story.tw", "<script>var grid = [[|", "]", false},
             {"story.tw", "<% if (s.a) { %>[[|", "]", true},
         }},
        {data("Chapbook"),
         {
             {"story.tw", "[JavaScript]\nvar grid = [[|", "]", false},
             {"story.tw", "[JavaScript]\nx\n[continue]\n[[|", "]", true},
             {"story.tw", "{back link} [[|", "]", true},
         }},
        {data("Harlowe"),
         {
             {"story.tw", "<script>var grid = [[|", "]", false},
             {"story.tw", "(set: $a to (a: 1)) [[|", "]", true},
         }},
    };
    for (const auto& story : stories) {
        EditedStory edited({{"story.tw", story.story_data + ":: Start\nHello.\n"}, {"lib.js", "var x;\n"}});
        for (const auto& c : story.cases) {
            SCOPED_TRACE(story.story_data.substr(0, 80) + c.typed);
            const std::string uri = edited.uri(c.file);
            const std::size_t mark = c.typed.find('|');
            const std::string prefix =
                (std::string(c.file) == "lib.js" ? "" : story.story_data + ":: Start\n") + c.typed.substr(0, mark);
            // As an editor does: the character goes into the text, then the
            // request names the position after it.
            edited.set_text(uri, prefix + c.ch + c.typed.substr(mark + 1) + "\n");
            const int line = static_cast<int>(std::count(prefix.begin(), prefix.end(), '\n'));
            const int column = static_cast<int>(prefix.size() - (prefix.rfind('\n') + 1)) + 1;
            const json edits = edited.request(
                "textDocument/onTypeFormatting",
                json{{"textDocument", {{"uri", uri}}},
                     {"position", {{"line", line}, {"character", column}}},
                     {"ch", c.ch},
                     {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
            if (c.closes) {
                EXPECT_EQ(edits, json::array({{{"range", range(line, column, line, column)}, {"newText", c.ch}}}));
            } else {
                EXPECT_TRUE(edits.is_null()) << edits;
            }
        }
    }
}

// Chapbook and Snowman render passages as Markdown, where two spaces or more
// ending a line of text are a hard line break: formatting keeps them, whole
// document and range alike, and tidies the rest. A story without StoryData
// read as the project file's format is told so.
TEST(EditingE2E, FormattingKeepsMarkdownHardBreaks) {
    const std::string snowman_data =
        ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"Snowman\", "
        "\"format-version\": \"2.1.1\"}\n\n";
    const std::string body =
        ":: Start  \nThis line also should be  \nbroken here. \n[[Next]]\n\n"
        "::Next\nA hard break   \nthen a tab\t\nand a no-break space\xC2\xA0\nthe end \n";
    struct Case {
        const char* format;
        std::string prefix;  // StoryData, or none when the project file names the format
        std::string project_config;
        std::string tab;  // what formatting leaves of "then a tab\t"
    };
    const std::vector<Case> cases = {
        // The Chapbook demo names no format: the project file does. Chapbook 1
        // reads a trailing tab as spaces, so it stays there.
        {"Chapbook", "", R"({"format": "Chapbook"})", "then a tab\t"},
        {"Snowman", snowman_data, "", "then a tab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EditedStory story({{"story.tw", c.prefix + body}}, c.project_config);
        const std::string uri = story.uri("story.tw");
        const json doc = {{"textDocument", {{"uri", uri}}}};
        const int start = c.prefix.empty() ? 0 : 3;  // the line of ":: Start"
        const std::string expected = c.prefix +
                                     ":: Start\nThis line also should be  \nbroken here.\n[[Next]]\n\n"
                                     ":: Next\nA hard break   \n" +
                                     c.tab + "\nand a no-break space\xC2\xA0\nthe end\n";

        if (c.prefix.empty()) {
            const auto missing = with_code(story.server->last(uri_of(story.root)), "MissingStoryData");
            ASSERT_EQ(missing.size(), 1u) << story.server->last(uri_of(story.root));
            EXPECT_EQ(missing[0]["message"],
                      "Missing StoryData passage. Reading the story as Chapbook, the format named in "
                      ".vscode/tolm.json.");
        }
        // What the diagnostics say, their places aside (a header's added
        // space moves the name).
        const auto findings = [&] {
            std::vector<std::string> out;
            for (const auto& d : story.server->last(uri)) out.push_back(d["code"].dump() + d["message"].dump());
            std::sort(out.begin(), out.end());
            return out;
        };
        const auto findings_before = findings();

        // A range over part of the file gets none of the whole replacement;
        // one over every line gets it, the hard breaks kept.
        json ranged = doc;
        ranged["range"] = range(start + 1, 0, start + 3, 0);
        EXPECT_TRUE(story.request("textDocument/rangeFormatting", ranged).is_null());
        ranged["range"] = range(0, 0, start + 10, 0);
        const json range_edits = story.request("textDocument/rangeFormatting", ranged);
        ASSERT_TRUE(range_edits.is_array()) << range_edits;
        EXPECT_EQ(apply_text_edits(story.texts[uri], range_edits), expected);

        const json edits = story.request("textDocument/formatting", doc);
        ASSERT_TRUE(edits.is_array()) << edits;
        story.set_text(uri, apply_text_edits(story.texts[uri], edits));
        EXPECT_EQ(story.texts[uri], expected);
        story.server->settle();
        EXPECT_TRUE(story.request("textDocument/formatting", doc).is_null()) << "formatting twice changes nothing";
        // The formatted story reads as before.
        EXPECT_EQ(findings(), findings_before);

        // With only a missing space after "::", the edits are insertions, and
        // a range keeps those of its lines: the hard break stays untouched.
        story.set_text(uri, c.prefix + ":: Start\nA  \nB [[Next]]\n\n::Next\nC  \nD\n");
        story.server->settle();
        ranged["range"] = range(start + 4, 0, start + 6, 0);
        const json insertions = story.request("textDocument/rangeFormatting", ranged);
        EXPECT_EQ(insertions, json::array({{{"range", range(start + 4, 2, start + 4, 2)}, {"newText", " "}}}));
        ranged["range"] = range(start, 0, start + 2, 0);
        EXPECT_TRUE(story.request("textDocument/rangeFormatting", ranged).is_null());
    }
}

// White space that the story's format renders or runs stays through
// formatting, in each format: Harlowe's lines of blanks between text (two
// adjacent line breaks would show as a gap), Chapbook's blanks after what
// would otherwise be a modifier or the vars separator and its lines of
// blanks before list items and forks, template literals in the JavaScript
// a passage runs, SugarCube's markers that blanks after them make text
// ("{{{", "}}}", "<<<" and table rows: its parsers match /^\{\{\{\n/,
// /^\}\}\}$/, "^<<<\n" and /^\|([^\n]*)\|([fhck]?)$/) and its strings that
// run over lines where it joins them (a passage tagged nobr, a <<nobr>> body,
// every passage under Config.passages.nobr: `.replace(/\n+/g, " ")`). A
// story whose format is not known keeps what any format reads. What the
// formatted story reads is unchanged.
TEST(EditingE2E, FormattingKeepsWhiteSpaceTheFormatRendersOrRuns) {
    const auto story_data = [](const char* format, const char* version) {
        return std::string(":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"") +
               format + "\", \"format-version\": \"" + version + "\"}\n\n";
    };
    struct Case {
        const char* name;
        std::string prefix;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"Harlowe", story_data("Harlowe", "3.3.9"),
         "::Start\nOne [[Next]]\n  \nTwo \n{x\n  \ny}\n<script>\nlet t = `a \nb`; \n</script>\n  \n\n"
         "::Next\n(set: $s to \"it's \n\")\nThree\n \t\nFour\n",
         ":: Start\nOne [[Next]]\n  \nTwo\n{x\n\ny}\n<script>\nlet t = `a \nb`;\n</script>\n\n\n"
         ":: Next\n(set: $s to \"it's \n\")\nThree\n \t\nFour\n"},
        {"Chapbook", story_data("Chapbook", "2.3.0"),
         "::Start\ncount: 1 \n-- \n[after 1s] \n[note] \n- a\n  \n- b\n> [[Next]]\n \n> [[Start]]\ntext\n  \nmore \n\n"
         "::Next\n[JavaScript]\nwrite(`ab \ncd`.length); \n[continue]\n[after 1s]\nshown \n",
         ":: Start\ncount: 1\n-- \n[after 1s] \n[note] \n- a\n  \n- b\n> [[Next]]\n \n> [[Start]]\ntext\n\nmore\n\n"
         ":: Next\n[JavaScript]\nwrite(`ab \ncd`.length);\n[continue]\n[after 1s]\nshown\n"},
        {"Snowman", story_data("Snowman", "2.1.1"),
         "::Start\n<script>\nlet t = `a \nb`; \n</script>\n[[Next]] \n  \n\n::Next\n```\ncode \n  \n```\ntext \n",
         ":: Start\n<script>\nlet t = `a \nb`;\n</script>\n[[Next]]\n\n\n:: Next\n```\ncode \n  \n```\ntext\n"},
        {"SugarCube", story_data("SugarCube", "2.37.3"),
         "::Start\n{{{   \n    someTracks.volume(0.75);\n}}}\n{{{\n    Config.saves.maxAutoSaves = 4;\n}}} \n"
         "said the guide \n}}}\n<<< \nquoted \n|a|b| \n|c|d|h \n<<nobr>>\n<<set $t to 'c  \nd'>> \n<</nobr>>\n"
         "Go on. [[Next]]\n\n"
         "::Next [nobr]\n<<set $s to \"a   \nb\">> \n<<print $s + $t>>\n",
         ":: Start\n{{{   \n    someTracks.volume(0.75);\n}}}\n{{{\n    Config.saves.maxAutoSaves = 4;\n}}} \n"
         "said the guide \n}}}\n<<< \nquoted\n|a|b| \n|c|d|h \n<<nobr>>\n<<set $t to 'c  \nd'>>\n<</nobr>>\n"
         "Go on. [[Next]]\n\n"
         ":: Next [nobr]\n<<set $s to \"a   \nb\">>\n<<print $s + $t>>\n"},
        {"SugarCube, every passage joined", story_data("SugarCube", "2.37.3"),
         "::Start\n<<set $s to \"a   \nb\">> \n<<print $s>>\n\n::Setup [script]\nConfig.passages.nobr = true; \n",
         ":: Start\n<<set $s to \"a   \nb\">>\n<<print $s>>\n\n:: Setup [script]\nConfig.passages.nobr = true;\n"},
        {"no format named", "",
         "::Start\nThis line also should be  \nbroken here. \n[after 1s] \nOne\n  \nTwo\n{{{ \n|a|b| \ntab\t\nend \n",
         ":: Start\nThis line also should be  \nbroken here.\n[after 1s] \nOne\n  \nTwo\n{{{ \n|a|b| \ntab\t\nend\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditedStory story({{"story.tw", c.prefix + c.before}});
        const std::string uri = story.uri("story.tw");
        const json doc = {{"textDocument", {{"uri", uri}}}};
        const auto findings = [&] {
            std::vector<std::string> out;
            for (const auto& d : story.server->last(uri)) out.push_back(d["code"].dump() + d["message"].dump());
            std::sort(out.begin(), out.end());
            return out;
        };
        const auto findings_before = findings();
        const json edits = story.request("textDocument/formatting", doc);
        ASSERT_TRUE(edits.is_array()) << edits;
        story.set_text(uri, apply_text_edits(story.texts[uri], edits));
        EXPECT_EQ(story.texts[uri], c.prefix + c.after);
        story.server->settle();
        EXPECT_TRUE(story.request("textDocument/formatting", doc).is_null()) << "formatting twice changes nothing";
        EXPECT_EQ(findings(), findings_before);
    }
}

TEST(EditingE2E, QuickFixesRepairTheStory) {
    EditedStory story({{"story.tw", kStoryData +
                                        ":: StoryInit\n<<set $hp to 1>>\n\n"
                                        ":: Start\nGo to [[Bob's Room]], the [[Hall]] or the [[Cellar]].\n\n"
                                        ":: Hall\n\n"
                                        ":: Cellar\nDry.\n\n"
                                        ":: Attic\nDust.\n"},
                       {"extra.tw", ":: Cellar\nDamp.\n"}});
    const std::string main = story.uri("story.tw");

    // Broken link to a name with an apostrophe: the whole name is created.
    json actions = story.actions_for_only("BrokenLink");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["title"], "Create passage 'Bob's Room'");
    EXPECT_EQ(actions[0]["kind"], "quickfix");
    story.apply(actions[0]["edit"]);
    EXPECT_TRUE(story.published("BrokenLink").empty());

    // Hall and the new passage are empty.
    auto empty = story.published("EmptyPassage");
    ASSERT_EQ(empty.size(), 2u);
    for (const auto& diagnostic : empty) {
        actions = story.actions_for(diagnostic);
        ASSERT_TRUE(actions.is_array());
        story.apply(actions[0]["edit"]);
    }
    EXPECT_TRUE(story.published("EmptyPassage").empty());

    // Attic is unreachable; its file starts with StoryData, which must stay
    // pure JSON, so the link comes from Start.
    actions = story.actions_for_only("UnreachablePassage");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["title"], "Add link from 'Start' to 'Attic'");
    story.apply(actions[0]["edit"]);
    EXPECT_TRUE(story.published("UnreachablePassage").empty());
    EXPECT_EQ(story.texts[main].rfind(kStoryData, 0), 0u) << story.texts[main];
    EXPECT_TRUE(story.published("MissingStoryData").empty());
    EXPECT_TRUE(story.published("UnsupportedFormat").empty());

    // A duplicate name gets the editor's rename; the user then renames it.
    actions = story.actions_for_only("DuplicatePassageName");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["kind"], "refactor.rename");
    EXPECT_EQ(actions[0]["command"], (json{{"title", "Rename passage"}, {"command", "editor.action.rename"}}));
    EXPECT_FALSE(actions[0].contains("edit"));
    story.set_text(story.uri("extra.tw"), ":: Cellar Two\nDamp.\n");
    story.server->settle();
    EXPECT_TRUE(story.published("DuplicatePassageName").empty());

    // The server reports no uninitialised variables itself; an editor can
    // still send one, and the fix initialises it in StoryInit.
    const json uninitialised = {{"range", range(8, 0, 8, 5)},
                                {"code", "UninitializedVariable"},
                                {"message", "Variable $gold is read before it is set"}};
    actions = story.actions_for({main, uninitialised});
    ASSERT_TRUE(actions.is_array());
    EXPECT_EQ(actions[0]["title"], "Initialize $gold in StoryInit");
    story.apply(actions[0]["edit"]);
    EXPECT_NE(story.texts[main].find(":: StoryInit\n<<set $hp to 1>>\n\n<<set $gold to 0>>\n:: Start"),
              std::string::npos)
        << story.texts[main];

    // No context diagnostics: null.
    EXPECT_TRUE(story.request("textDocument/codeAction",
                              json{{"textDocument", {{"uri", main}}},
                                   {"range", range(0, 0, 0, 0)},
                                   {"context", {{"diagnostics", json::array()}}}})
                    .is_null());
}

// A passage name as a story writes it: in its header, between single
// quotes and between double quotes of a macro argument.
struct WrittenName {
    std::string name;
    std::string header;
    std::string in_single;
    std::string in_double;
};

// The definition at `where` is the header on line `header_line` of `uri`.
void expect_definition(EditedStory& story, const json& where, const std::string& uri, int header_line,
                       const std::string& what) {
    const json definition = story.request("textDocument/definition", where);
    ASSERT_TRUE(definition.is_object()) << what << ": " << definition;
    EXPECT_EQ(definition["uri"], uri) << what;
    EXPECT_EQ(definition["range"]["start"]["line"], header_line) << what << ": " << definition;
}

// Each rename starts from the name the one before wrote; every link form
// then names the passage by its new name, read back by the server.
TEST(EditingE2E, RenamedPassagesAreNamedByEveryLinkAsWritten) {
    // Each name in an HTML attribute value quoted with " and with '.
    const std::map<std::string, std::pair<std::string, std::string>> in_attribute = {
        {"Bob's Cellar", {"Bob's Cellar", "Bob&#39;s Cellar"}},
        {"Say \"hi\"", {"Say &quot;hi&quot;", "Say \"hi\""}},
        {"It's \"both\" of them", {"It's &quot;both&quot; of them", "It&#39;s \"both\" of them"}},
        {"Cellar", {"Cellar", "Cellar"}},
        {"R&D \"Lab\"", {"R&amp;D &quot;Lab&quot;", "R&amp;D \"Lab\""}},
        {"R&D <Lab> 'x'", {"R&amp;D <Lab> 'x'", "R&amp;D <Lab> &#39;x&#39;"}},
    };
    const std::vector<WrittenName> names = {
        {"Bob's Cellar", "Bob's Cellar", "Bob\\'s Cellar", "Bob's Cellar"},
        {"Say \"hi\"", "Say \"hi\"", "Say \"hi\"", "Say \\\"hi\\\""},
        {"It's \"both\" of them", "It's \"both\" of them", "It\\'s \"both\" of them", "It's \\\"both\\\" of them"},
        {"Cellar", "Cellar", "Cellar", "Cellar"},
        {"R&D \"Lab\"", "R&D \"Lab\"", "R&D \"Lab\"", "R&D \\\"Lab\\\""},
        {"R&D <Lab> 'x'", "R&D <Lab> 'x'", "R&D <Lab> \\'x\\'", "R&D <Lab> 'x'"},
    };
    // The first name holds a backslash and brackets, written escaped.
    EditedStory story({{"story.tw", kStoryData +
                                        ":: Start\n"
                                        "<<goto 'Back\\\\slash [1]'>>\n"
                                        "<<link \"Down\" \"Back\\\\slash [1]\">><</link>>\n"
                                        "[[Down->Back\\slash [1]]]\n"
                                        "[[Back\\slash [1]<-Down|Up->On]]\n"
                                        "<<include [[Back\\slash [1]]]>>\n"
                                        "<button data-passage='Back\\slash [1]'>Go</button>\n"
                                        "<A DATA-PASSAGE=\"Back\\slash [1]\">Go</A>\n\n"
                                        ":: StoryInterface\n"
                                        "<div id=\"passages\"></div>\n"
                                        "<span data-passage=\"Back\\slash [1]\">in</span>\n"
                                        "<nav data-passage='Back\\slash [1]'></nav>\n\n"
                                        ":: Back\\\\slash \\[1\\]\nDark.\n"}});
    const std::string uri = story.uri("story.tw");
    ASSERT_TRUE(story.faults().empty()) << story.server->last(uri);
    const std::size_t published = story.server->last(uri).size();
    std::string header = "Back\\\\slash \\[1\\]";
    for (const WrittenName& n : names) {
        story.rename_passage(uri, header, n.name);
        header = n.header;
        const std::string& text = story.texts[uri];
        const std::vector<std::pair<std::string, std::size_t>> forms = {
            {"<<goto '" + n.in_single + "'>>", 8},
            {"<<link \"Down\" \"" + n.in_double + "\">>", 15},
            {"[[Down->" + n.name + "]]", 8},
            // The first separator splits a link: the rest is its text.
            {"[[" + n.name + "<-Down|Up->On]]", 2},
            {"<<include [[" + n.name + "]]>>", 12},
            // An HTML attribute value of the interface holds the name with
            // its references.
            {"<span data-passage=\"" + in_attribute.at(n.name).first + "\">", 20},
            {"<nav data-passage='" + in_attribute.at(n.name).second + "'>", 19},
            // So does that of an element of passage markup, its name in any case.
            {"<button data-passage='" + in_attribute.at(n.name).second + "'>", 22},
            {"<A DATA-PASSAGE=\"" + in_attribute.at(n.name).first + "\">", 17},
        };
        const int header_line = story.line_of(uri, "\n:: " + n.header + "\n") + 1;
        for (const auto& [form, name_at] : forms) {
            ASSERT_NE(text.find(form), std::string::npos) << form << "\n" << text;
            expect_definition(story, story.at(uri, form, name_at), uri, header_line, n.name + " in " + form);
        }
        EXPECT_TRUE(story.faults().empty()) << n.name << ": " << story.server->last(uri);
        EXPECT_EQ(story.server->last(uri).size(), published) << n.name << ": " << story.server->last(uri);
    }
}

// A bare data-passage value takes quotes when a rename writes into it, as
// the new name may hold white space; the value names the passage again.
TEST(EditingE2E, RenameQuotesABareDataPassageValue) {
    EditedStory story({{"story.tw", kStoryData + ":: Start\n<a data-passage=Hall>Go</a>\n\n:: Hall\n[[Start]]\n"}});
    const std::string uri = story.uri("story.tw");
    json rename = story.at(uri, ":: Hall", 3);
    rename["newName"] = "R&D <Lab> \"x\"";
    story.apply(story.request("textDocument/rename", rename));
    const std::string written = "<a data-passage=\"R&amp;D <Lab> &quot;x&quot;\">Go</a>";
    ASSERT_NE(story.texts[uri].find(written), std::string::npos) << story.texts[uri];
    expect_definition(story, story.at(uri, written, 17), uri, story.line_of(uri, ":: R&D"), "the quoted value");
    EXPECT_TRUE(story.published("BrokenLink").empty()) << story.server->last(uri);
    EXPECT_TRUE(story.published("UnreachablePassage").empty()) << story.server->last(uri);
}

// The texts of a list of locations or highlights in the story's file
// `uri`, sorted (ASCII texts: a column is a byte).
std::vector<std::string> texts_at(const EditedStory& story, const std::string& uri, const json& list) {
    std::vector<std::string> out;
    const std::string& text = story.texts.at(uri);
    auto offset = [&](const json& at) {
        std::size_t line_start = 0;
        for (int line = 0; line < at["line"].get<int>(); ++line) line_start = text.find('\n', line_start) + 1;
        return line_start + at["character"].get<std::size_t>();
    };
    for (const auto& item : list) {
        if (item.contains("uri") && item["uri"] != uri) continue;
        const std::size_t from = offset(item["range"]["start"]);
        out.push_back(text.substr(from, offset(item["range"]["end"]) - from));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A string a variable is given, where a link leads through that variable,
// names its passage: a rename writes the new name into it escaped for its
// quote, the story then reads as a fresh start reads it, and references
// and highlights list it. A string the story only compares or never links
// through, and a computed value, are left as they are.
TEST(EditingE2E, RenameWritesTheStringsALinkThroughAVariableLeadsTo) {
    // The first name holds a backslash and brackets, written escaped.
    const std::string kept = "<<set $note to \"Back\\\\slash [1]\">>\n<<if $n is 'Back\\\\slash [1]'>><</if>>\n"
                             "<<set $sum to \"Back\\\\slash \" + \"[1]\">>\n";
    EditedStory story({{"setup.tw", ":: Setup\n<<if true>><<set $next to \"Back\\\\slash [1]\">><</if>>\n"},
                       {"story.tw", kStoryData + ":: Start\n<<include \"Setup\">>\n"
                                                 "<<set $n to _x ? 'Back\\\\slash [1]' : \"Hall\">>\n" +
                                        kept +
                                        "<<goto $next>>\n[[Go->$n]]\n\n:: Hall\nLit.\n\n"
                                        ":: Back\\\\slash \\[1\\]\nDark.\n"}});
    const std::string setup = story.uri("setup.tw");
    const std::string uri = story.uri("story.tw");
    ASSERT_TRUE(story.faults().empty()) << story.server->last(uri);
    const std::vector<WrittenName> names = {
        {"Bob's \"Vault\"", "Bob's \"Vault\"", "Bob\\'s \"Vault\"", "Bob's \\\"Vault\\\""},
        {"It's \"both\" of  them", "It's \"both\" of  them", "It\\'s \"both\" of  them",
         "It's \\\"both\\\" of  them"},
        {"Cellar", "Cellar", "Cellar", "Cellar"},
    };
    std::string header = "Back\\\\slash \\[1\\]";
    for (const WrittenName& n : names) {
        story.rename_passage(uri, header, n.name);
        header = n.header;
        const std::string in_double = "\"" + n.in_double + "\"";
        const std::string in_single = "'" + n.in_single + "'";
        EXPECT_NE(story.texts[setup].find("<<set $next to " + in_double + ">>"), std::string::npos)
            << story.texts[setup];
        EXPECT_NE(story.texts[uri].find("<<set $n to _x ? " + in_single + " : \"Hall\">>\n" + kept),
                  std::string::npos)
            << story.texts[uri];
        EXPECT_TRUE(story.faults().empty()) << n.name << ": " << story.server->last(uri);
        EXPECT_TRUE(story.published("UnreachablePassage").empty()) << n.name << ": " << story.server->last(uri);
        for (const auto& [file, text] : story.texts) write_file(story.root + file.substr(file.rfind('/')), text);
        expect_fresh_diagnostics(*story.server, story.root);

        const json at_header = story.at(uri, ":: " + n.header + "\n", 3);
        json references = at_header;
        references["context"] = {{"includeDeclaration", true}};
        const json found = story.request("textDocument/references", references);
        EXPECT_EQ(texts_at(story, setup, found), std::vector<std::string>{in_double}) << found;
        std::vector<std::string> here = {n.header, in_single};
        std::sort(here.begin(), here.end());
        EXPECT_EQ(texts_at(story, uri, found), here) << found;
        EXPECT_EQ(texts_at(story, uri, story.request("textDocument/documentHighlight", at_header)), here);
    }
}

// A passage name completed into a string argument is written escaped for
// its quote: the argument then names the passage.
TEST(EditingE2E, CompletedPassageNamesAreNamedByTheArgumentTheyGoInto) {
    const std::vector<WrittenName> names = {
        {"Cellar", "Cellar", "Cellar", "Cellar"},
        {"Bob's Cellar", "Bob's Cellar", "Bob\\'s Cellar", "Bob's Cellar"},
        {"Say \"hi\"", "Say \"hi\"", "Say \"hi\"", "Say \\\"hi\\\""},
        {"It's \"both\"", "It's \"both\"", "It\\'s \"both\"", "It's \\\"both\\\""},
        {"Back\\slash", "Back\\\\slash", "Back\\\\slash", "Back\\\\slash"},
        {"Ends in \\", "Ends in \\\\", "Ends in \\\\", "Ends in \\\\"},
        {"Shop [Event]", "Shop \\[Event\\]", "Shop [Event]", "Shop [Event]"},
    };
    std::string passages;
    for (const WrittenName& n : names) passages += ":: " + n.header + "\nA room.\n\n";
    const std::string fixed = kStoryData + passages + ":: Start\n";
    EditedStory story({{"story.tw", fixed + "Nothing yet.\n"}});
    const std::string uri = story.uri("story.tw");

    // (the line typed so far, the cursor's place in it, the trigger, what
    // the user types after the name, the argument's quote)
    struct Typed {
        std::string line;
        std::size_t cursor;
        std::string trigger;
        std::string after;
        char quote;
    };
    const std::vector<Typed> typed = {
        {"<<goto \"", 8, "\"", "\">>", '"'},
        {"<<goto 'C'>>", 9, "", "", '\''},
        {"<<link \"Go\" \"C\">><</link>>", 14, "", "", '"'},
    };
    for (const Typed& t : typed) {
        for (const WrittenName& n : names) {
            const std::string what = t.line + " " + n.name;
            story.set_text(uri, fixed + t.line + "\n");
            story.server->settle();
            json params = story.at(uri, "\n:: Start\n" + t.line, 10 + t.cursor);
            params["context"] = t.trigger.empty() ? json{{"triggerKind", 1}}
                                                  : json{{"triggerKind", 2}, {"triggerCharacter", t.trigger}};
            const json result = story.request("textDocument/completion", params);
            const json& items = result.is_object() ? result["items"] : result;
            ASSERT_TRUE(items.is_array()) << what << ": " << result;
            const auto item =
                std::find_if(items.begin(), items.end(), [&](const json& i) { return i["label"] == n.name; });
            ASSERT_NE(item, items.end()) << what << ": " << items;
            ASSERT_TRUE(item->contains("textEdit")) << what << ": " << *item;
            const std::string written = t.quote == '"' ? n.in_double : n.in_single;
            EXPECT_EQ((*item)["filterText"], written) << what;
            std::string text = apply_text_edits(story.texts[uri], json::array({(*item)["textEdit"]}));
            text.insert(text.size() - 1, t.after);
            story.set_text(uri, text);
            story.server->settle();
            const std::string argument = std::string(1, t.quote) + written + t.quote + ">>";
            ASSERT_NE(story.texts[uri].find(argument), std::string::npos) << what << "\n" << story.texts[uri];
            EXPECT_TRUE(story.faults().empty()) << what << ": " << story.server->last(uri);
            expect_definition(story, story.at(uri, argument, 1), uri,
                              story.line_of(uri, "\n:: " + n.header + "\n") + 1, what);
        }
    }
}

// A position update rewrites the block the header reader takes as metadata
// and nothing of the name before it, braces and escapes included.
TEST(EditingE2E, PositionUpdatesKeepNamesThatHoldBraces) {
    EditedStory story({{"story.tw", kStoryData +
                                        ":: Start\n[[Config {\"b\":1}]] [[Dir\\{\"b\":1}]]\n\n"
                                        ":: Config {\"b\":1} {\"position\":\"10,10\"}\nSet.\n\n"
                                        ":: Dir\\\\{\"b\":1} {\"position\":\"20,20\",\"size\":\"100,200\"}\n"
                                        "Listed.\n"}});
    const std::string uri = story.uri("story.tw");
    ASSERT_TRUE(story.faults().empty()) << story.server->last(uri);
    json applied;
    story.server->client.set_request_handler([&](const json& request) -> json {
        if (request["method"] != "workspace/applyEdit") return nullptr;
        applied = request["params"]["edit"];
        return json{{"applied", true}};
    });
    const json updates = json::array({{{"passage_name", "Config {\"b\":1}"}, {"position_x", 1}, {"position_y", 2}},
                                      {{"passage_name", "Dir\\{\"b\":1}"}, {"position_x", 3}, {"position_y", 4}}});
    const json answer =
        story.request("tolm/updatePositions", {{"workspace_uri", uri_of(story.root)}, {"updates", updates}});
    EXPECT_EQ(answer["success"], true) << answer;
    story.apply(applied);
    for (const char* header : {"\n:: Config {\"b\":1} {\"position\":\"1,2\"}\n",
                               "\n:: Dir\\\\{\"b\":1} {\"position\":\"3,4\",\"size\":\"100,200\"}\n"}) {
        EXPECT_NE(story.texts[uri].find(header), std::string::npos) << header << "\n" << story.texts[uri];
    }
    EXPECT_TRUE(story.faults().empty()) << story.server->last(uri);
    expect_definition(story, story.at(uri, "[[Config", 3), uri, story.line_of(uri, ":: Config"), "Config");
    expect_definition(story, story.at(uri, "[[Dir", 3), uri, story.line_of(uri, ":: Dir"), "Dir");
    const json graph = story.request("tolm/graph", {{"workspace_uri", uri_of(story.root)}});
    std::map<std::string, std::pair<double, double>> positions;
    for (const auto& node : graph["nodes"]) {
        if (node.contains("position_x")) positions[node["id"]] = {node["position_x"], node["position_y"]};
    }
    EXPECT_EQ(positions, (std::map<std::string, std::pair<double, double>>{{"Config {\"b\":1}", {1, 2}},
                                                                           {"Dir\\{\"b\":1}", {3, 4}}}))
        << graph["nodes"];
}

// A Harlowe link that runs over lines names a passage no header can hold:
// no action creates it, while a link on one line still gets its passage.
TEST(EditingE2E, NoPassageIsCreatedForALinkThatRunsOverLines) {
    const std::string harlowe_data =
        ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"Harlowe\", "
        "\"format-version\": \"3.3.9\"}\n\n";
    EditedStory story({{"story.tw", harlowe_data + ":: Start\nGo [[over\nthere]] or [[far away]].\n"}});
    const std::string uri = story.uri("story.tw");
    const auto broken = story.published("BrokenLink");
    std::vector<std::string> names;
    for (const auto& diagnostic : broken) {
        const json actions = story.actions_for(diagnostic);
        if (!actions.is_array()) continue;
        for (const auto& action : actions) names.push_back(action["title"]);
    }
    EXPECT_EQ(names, std::vector<std::string>{"Create passage 'far away'"}) << json(broken);
    // Nor for a request whose range touches the link.
    const json touching = story.request("textDocument/codeAction", json{{"textDocument", {{"uri", uri}}},
                                                                       {"range", range(4, 5, 5, 3)},
                                                                       {"context", {{"diagnostics", json::array()}}}});
    EXPECT_TRUE(touching.is_null()) << touching;
}

}  // namespace

// A file with "\r\n" line ends: ranges and tokens stop before the "\r", and
// formatting keeps the file's line ends.
TEST(EditingE2E, CrlfFilesKeepTheirLineEndsAndRangesStopBeforeTheReturn) {
    std::string text = kStoryData + "::Start  \nHello [[Next]]   \n::Next\nBye\n";
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EditedStory story({{"story.tw", crlf}});
    const std::string uri = story.uri("story.tw");
    const json doc = {{"textDocument", {{"uri", uri}}}};
    // Lines 0-2 StoryData, 3 "::Start  ", 4 "Hello [[Next]]   ", 5 "::Next", 6 "Bye".
    const std::vector<int> lengths = {0, 0, 0, 9, 17, 6, 3};

    // The header of Start as call hierarchy gives it.
    json at_start = doc;
    at_start["position"] = {{"line", 3}, {"character", 4}};
    const json items = story.request("textDocument/prepareCallHierarchy", at_start);
    ASSERT_TRUE(items.is_array() && !items.empty()) << items;
    EXPECT_EQ(items[0]["range"], range(3, 0, 3, 9));

    const json data = story.request("textDocument/semanticTokens/full", doc)["data"];
    int line = 0, column = 0;
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        line += data[i].get<int>();
        column = data[i].get<int>() == 0 ? column + data[i + 1].get<int>() : data[i + 1].get<int>();
        if (line < 3) continue;  // StoryData's JSON
        ASSERT_LT(line, 7) << data.dump();
        EXPECT_LE(column + data[i + 2].get<int>(), lengths[line]) << "line " << line << ": " << data.dump();
    }

    const json edits = story.request("textDocument/formatting", doc);
    ASSERT_TRUE(edits.is_array()) << edits;
    const std::string formatted = apply_text_edits(story.texts[uri], edits);
    std::string expected;
    for (char c : kStoryData + ":: Start\nHello [[Next]]\n\n:: Next\nBye\n") {
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(formatted, expected);
    story.set_text(uri, formatted);
    story.server->settle();
    EXPECT_TRUE(story.request("textDocument/formatting", doc).is_null()) << "formatting twice changes nothing";
}

// Names that escape "[" and "]" as Twee 3 writes them are read decoded:
// links and string arguments that name them find them, and two names that
// share the text before the escape stay apart. Ranges cover the name as
// written, and what the server writes into a header is escaped.
TEST(EditingE2E, EscapedPassageNamesAreReadDecodedAndWrittenEscaped) {
    const std::string text = kStoryData +
                             ":: Start\n"
                             "Go shopping: [[Shop [Event] - slow day]] or [[busy|Shop [Event] - busy day]].\n"
                             "<<link \"Soak\" \"Hottub \\[Event\\]\">><</link>> [[Lost [Key]]]\n\n"
                             ":: Shop \\[Event\\] - slow day [quiet]\n"
                             "Quiet. <<goto 'Hottub \\[Event\\]'>>\n\n"
                             ":: Shop \\[Event\\] - busy day\n"
                             "Busy. [[Start]]\n\n"
                             "::Hottub \\[Event\\] {\"position\":\"10,20\"}\n"
                             "Warm. [[Start]]\n";
    EditedStory story({{"story.tw", text}});
    const std::string uri = story.uri("story.tw");
    const json doc = {{"textDocument", {{"uri", uri}}}};
    const auto codes = [&] {
        std::vector<std::string> out;
        for (const auto& d : story.server->last(uri)) out.push_back(d["code"]);
        return out;
    };
    EXPECT_EQ(codes(), std::vector<std::string>{"BrokenLink"}) << story.server->last(uri);
    EXPECT_EQ(story.published("BrokenLink")[0].second["message"], "Link target 'Lost [Key]' not found in workspace");

    // The symbol is named by the decoded name and selects the name as written.
    const json symbols = story.request("textDocument/documentSymbol", doc);
    const auto symbol = std::find_if(symbols.begin(), symbols.end(),
                                     [](const json& s) { return s["name"] == "Shop [Event] - slow day"; });
    ASSERT_NE(symbol, symbols.end()) << symbols;
    EXPECT_EQ((*symbol)["selectionRange"], range(7, 3, 7, 28));
    // So does the passage-name token.
    const json data = story.request("textDocument/semanticTokens/full", doc)["data"];
    int line = 0, column = 0;
    bool name_token = false;
    for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
        line += data[i].get<int>();
        column = data[i].get<int>() == 0 ? column + data[i + 1].get<int>() : data[i + 1].get<int>();
        if (line == 7 && column == 3 && data[i + 2] == 25 && data[i + 3] == 1) name_token = true;
    }
    EXPECT_TRUE(name_token) << data;
    // The graph names the passages decoded, the string argument's edge included.
    const json graph = story.request("tolm/graph", {{"workspace_uri", uri_of(story.root)}});
    bool goto_edge = false;
    for (const auto& e : graph["edges"]) {
        goto_edge = goto_edge || (e["source"] == "Shop [Event] - slow day" && e["target"] == "Hottub [Event]");
    }
    EXPECT_TRUE(goto_edge) << graph["edges"];

    // The links write the name otherwise than the header: linked editing
    // offers the header alone.
    json at_busy = doc;
    at_busy["position"] = {{"line", 10}, {"character", 5}};
    EXPECT_EQ(story.request("textDocument/linkedEditingRange", at_busy)["ranges"], json::array({range(10, 3, 10, 28)}));

    // Creating the missing passage writes its header escaped.
    json actions = story.actions_for_only("BrokenLink");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["title"], "Create passage 'Lost [Key]'");
    story.apply(actions[0]["edit"]);
    EXPECT_NE(story.texts[uri].find("\n:: Lost \\[Key\\]\n"), std::string::npos) << story.texts[uri];
    EXPECT_TRUE(story.published("BrokenLink").empty());

    // A rename replaces the written name in the header and the links.
    json rename = at_busy;
    rename["newName"] = "Busy Shop";
    story.apply(story.request("textDocument/rename", rename));
    EXPECT_NE(story.texts[uri].find("[[busy|Busy Shop]]"), std::string::npos) << story.texts[uri];
    EXPECT_NE(story.texts[uri].find("\n:: Busy Shop\n"), std::string::npos) << story.texts[uri];
    EXPECT_TRUE(story.published("BrokenLink").empty());

    // Formatting and position updates keep the escapes.
    story.apply({{"changes", {{uri, story.request("textDocument/formatting", doc)}}}});
    EXPECT_NE(story.texts[uri].find("\n:: Hottub \\[Event\\] {\"position\":\"10,20\"}\n"), std::string::npos)
        << story.texts[uri];
    json applied;
    story.server->client.set_request_handler([&](const json& request) -> json {
        if (request["method"] != "workspace/applyEdit") return nullptr;
        applied = request["params"]["edit"]["changes"][uri];
        return json{{"applied", true}};
    });
    const json updates = json::array({{{"passage_name", "Shop [Event] - slow day"}, {"position_x", 1}, {"position_y", 2}}});
    EXPECT_EQ(story.request("tolm/updatePositions", {{"workspace_uri", uri_of(story.root)}, {"updates", updates}})["success"],
              true);
    ASSERT_EQ(applied.size(), 1u) << applied;
    EXPECT_EQ(applied[0]["newText"], ":: Shop \\[Event\\] - slow day [quiet] {\"position\":\"1,2\"}");

    // A rename of a name that string arguments write escaped replaces them
    // too, with the new name.
    const std::string& now = story.texts[uri];
    const auto header_line = std::count(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(now.find(":: Hottub")), '\n');
    rename = doc;
    rename["position"] = {{"line", header_line}, {"character", 5}};
    rename["newName"] = "Hot Tub";
    story.apply(story.request("textDocument/rename", rename));
    for (const char* written : {"<<goto 'Hot Tub'>>", "<<link \"Soak\" \"Hot Tub\">>", "\n:: Hot Tub {\"position\":\"10,20\"}\n"}) {
        EXPECT_NE(story.texts[uri].find(written), std::string::npos) << written << "\n" << story.texts[uri];
    }
    for (const char* code : {"BrokenLink", "UnreachablePassage", "DuplicatePassageName"}) {
        EXPECT_TRUE(story.published(code).empty()) << code << " " << story.server->last(uri);
    }
}
