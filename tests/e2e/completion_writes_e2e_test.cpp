// What completion and quick fixes write into a SugarCube story, through the
// real binary, applied as an editor applies it and read back by a fresh
// server: <<copy>> is called without a closing tag, only the macros the
// story's version of SugarCube defines are offered, passage names go into
// quoted and bare macro arguments so that they read back as the name, no
// link is offered that the format would read as another passage, and the
// content template goes into the empty passage the finding is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

constexpr const char* kIfid = "D674C58C-DEFA-4F70-B7A2-27742230C0FC";

std::string story_data(const std::string& version, const std::string& format = "SugarCube") {
    std::string data = ":: StoryData\n{\"ifid\": \"" + std::string(kIfid) + "\", \"format\": \"" + format + "\"";
    if (!version.empty()) data += ", \"format-version\": \"" + version + "\"";
    return data + "}\n\n";
}

// Marks the cursor in the texts below; it is not part of the text.
const std::string kCursor = "‸";

// The text an editor leaves for a snippet, its placeholders filled with
// their default texts.
std::string expand_snippet(const std::string& snippet) {
    std::string out = std::regex_replace(snippet, std::regex(R"(\$\{\d+:([^}]*)\})"), "$1");
    out = std::regex_replace(out, std::regex(R"(\$\d+)"), "");
    return std::regex_replace(out, std::regex(R"(\\\$)"), "$$");
}

// One story file on disk, indexed by a server, opened in the editor.
class Story {
public:
    explicit Story(std::string text, const json& capabilities = editor_capabilities()) : text_(std::move(text)) {
        write_file(root() + "/story.tw", text_);
        server_ = std::make_unique<SyncServer>(dir_, root(), capabilities);
        server_->open(uri(), text_);
        server_->settle();
    }
    std::string root() const { return dir_.path + "/story"; }
    std::string uri() const { return uri_of(root() + "/story.tw"); }
    const std::string& text() const { return text_; }

    json call(const std::string& method, json params) {
        auto reply = server_->client.request(method, params);
        EXPECT_TRUE(reply && reply->contains("result")) << method << ": " << (reply ? reply->dump() : "");
        return reply && reply->contains("result") ? (*reply)["result"] : json();
    }
    // The completion items at the mark of `marked`, which the story's text
    // becomes (the mark left out).
    json complete_at(const std::string& marked, const std::string& trigger = "") {
        const std::size_t mark = marked.find(kCursor);
        EXPECT_NE(mark, std::string::npos);
        text_ = marked.substr(0, mark) + marked.substr(mark + kCursor.size());
        server_->change(uri(), ++version_, json::array({{{"text", text_}}}));
        const std::string before = marked.substr(0, mark);
        const std::size_t line_start = before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1;
        // The column in UTF-16 code units, as the protocol counts it.
        std::size_t character = 0;
        for (std::size_t i = line_start; i < mark; ++i) {
            const auto byte = static_cast<unsigned char>(before[i]);
            if ((byte & 0xC0) != 0x80) character += byte >= 0xF0 ? 2 : 1;
        }
        json params{{"textDocument", {{"uri", uri()}}},
                    {"position", {{"line", std::count(before.begin(), before.end(), '\n')}, {"character", character}}}};
        if (!trigger.empty()) params["context"] = {{"triggerKind", 2}, {"triggerCharacter", trigger}};
        const json items = call("textDocument/completion", params);
        return items.is_null() ? json::array() : items;
    }
    // The text once `item` is accepted, its snippet filled with its defaults.
    std::string accept(const json& item) const {
        if (!item.contains("textEdit")) {
            ADD_FAILURE() << "no edit in " << item;
            return text_;
        }
        json edit = item["textEdit"];
        if (item.value("insertTextFormat", 1) == 2) edit["newText"] = expand_snippet(edit["newText"]);
        return apply_text_edits(text_, json::array({edit}));
    }
    json diagnostics() const { return server_->last(uri()); }
    // The passages the document links on line `line` lead to.
    std::set<std::string> linked_from_line(int line) {
        std::set<std::string> out;
        for (const auto& link : call("textDocument/documentLink", {{"textDocument", {{"uri", uri()}}}})) {
            if (link["range"]["start"]["line"] == line) out.insert(link["tooltip"].get<std::string>().substr(6));
        }
        return out;
    }
    // The line of the first line that begins with `text`.
    int line_of(const std::string& text) const {
        const std::size_t at = text_.find("\n" + text);
        EXPECT_NE(at, std::string::npos) << text;
        return static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(at + 1), '\n'));
    }
    json graph() { return call("tolm/graph", {{"workspace_uri", uri_of(root())}}); }
    // The passages the graph leads to from `source`, without broken links.
    std::set<std::string> targets_of(const std::string& source) {
        std::set<std::string> out;
        // Held in a local: the graph must outlive the loop over its edges.
        const json story_graph = graph();
        for (const auto& edge : story_graph["edges"]) {
            if (edge["source"] == source && edge["edge_type"] != "broken") out.insert(edge["target"].get<std::string>());
        }
        return out;
    }

private:
    TempDir dir_;
    std::string text_;
    std::unique_ptr<SyncServer> server_;
    int version_ = 1;
};

// The diagnostics of `list` that are errors.
std::vector<json> errors_in(const json& list) {
    std::vector<json> out;
    for (const auto& d : list) {
        if (d.value("severity", 1) == 1) out.push_back(d);
    }
    return out;
}

// The item whose "data" names `name`; null when none does.
json item_named(const json& items, const std::string& name) {
    for (const auto& item : items) {
        if (item.contains("data") && item["data"].value("name", "") == name) return item;
    }
    return nullptr;
}

std::set<std::string> macro_names(const json& items) {
    std::set<std::string> out;
    for (const auto& item : items) {
        if (item.contains("data") && item["data"].value("type", "") == "macro") out.insert(item["data"]["name"]);
    }
    return out;
}

}  // namespace

TEST(CompletionWritesE2E, CopyTakesNoClosingTagAndItsItemWritesAWholeCall) {
    for (const std::string version : {"2.37.3", "2.36.1"}) {
        const std::string head = story_data(version) + ":: Start\n<<copy \"#x\">>\nAfter [[Next]].\n\n:: Next\n";
        Story story(head + "Done.\n");
        EXPECT_TRUE(with_code(story.diagnostics(), "sc-unclosed").empty()) << version << story.diagnostics();
        EXPECT_TRUE(errors_in(story.diagnostics()).empty()) << version << story.diagnostics();

        const json item = item_named(story.complete_at(head + "<<co" + kCursor + "\n", "<"), "copy");
        ASSERT_FALSE(item.is_null()) << version;
        const std::string written = story.accept(item);
        EXPECT_NE(written.find("<<copy \"#selector\">>\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("<</copy>>"), std::string::npos) << written;
        Story fresh(written);
        EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << written << fresh.diagnostics();
    }
}

TEST(CompletionWritesE2E, OnlyTheMacrosTheStorysVersionDefinesAreOffered) {
    const std::set<std::string> dropped = {"click", "display", "remember", "forget", "setplaylist", "stopallaudio"};
    const std::set<std::string> added = {"do", "redo", "silent"};
    const struct {
        std::string version;
        bool newer;
    } cases[] = {{"2.37.3", true}, {"2.37.0", true}, {"2.36.1", false}, {"2.30.0", false}, {"", true}};
    for (const auto& c : cases) {
        const std::string head = story_data(c.version) + ":: Start\n";
        Story story(head + "Text.\n");
        for (const auto& [marked, trigger] : std::vector<std::pair<std::string, std::string>>{
                 {head + "<<" + kCursor + "\n", "<"}, {head + "<<" + kCursor + "\n", ""}}) {
            const std::set<std::string> names = macro_names(story.complete_at(marked, trigger));
            EXPECT_TRUE(names.contains("link") && names.contains("goto")) << c.version;
            for (const auto& name : dropped) EXPECT_EQ(names.contains(name), !c.newer) << c.version << " " << name;
            for (const auto& name : added) EXPECT_EQ(names.contains(name), c.newer) << c.version << " " << name;
        }
        // Nothing open: the closing tags of the block macros it defines.
        std::set<std::string> closing;
        for (const auto& item : story.complete_at(head + "<</" + kCursor + "\n", "<")) closing.insert(item["label"]);
        EXPECT_EQ(closing.contains("/click>>"), !c.newer) << c.version;
        EXPECT_EQ(closing.contains("/silent>>"), c.newer) << c.version;
    }

    // SugarCube 2.36 keeps the variables <<remember>> and <<forget>> are given.
    const std::string head = story_data("2.36.1") + ":: Start\n[[Next]]\n\n:: Next\n";
    Story story(head + "Text.\n");
    for (const std::string name : {"remember", "forget"}) {
        const json item = item_named(story.complete_at(head + "<<" + name.substr(0, 3) + kCursor + "\n", "<"), name);
        ASSERT_FALSE(item.is_null()) << name;
        const std::string written = story.accept(item);
        EXPECT_NE(written.find("<<" + name + " $var"), std::string::npos) << written;
        Story fresh(written);
        EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << written << fresh.diagnostics();
        EXPECT_EQ(fresh.targets_of("Next"), std::set<std::string>{}) << written;
    }
}

// Names with quotes, backslashes, brackets and spaces, completed into every
// kind of passage argument: each item offered for them writes what a fresh
// server reads back as a link to that passage, with no error.
TEST(CompletionWritesE2E, PassageNamesInQuotedAndBareArgumentsReadBackAsTheName) {
    const std::vector<std::pair<std::string, std::string>> passages = {
        // name, its header as written
        {"Bob's Cellar", "Bob's Cellar"},
        {"Say \"hi\"", "Say \"hi\""},
        {"back\\slash", "back\\\\slash"},
        {"Room [2]", "Room \\[2\\]"},
        {"Dark Hall", "Dark Hall"},
        {"Cellar", "Cellar"},
        {"it's", "it's"},
    };
    std::string tail;
    for (const auto& [name, header] : passages) tail += "\n:: " + header + "\nBack to [[Start]].\n";
    const std::string head = story_data("2.37.3") + ":: Start\n";
    Story story(head + "Hi.\n" + tail);

    const struct {
        std::string before, after, trigger;
        bool quoted;  // the item writes into the quotes already there
    } probes[] = {
        {"<<goto \"", "\">>", "\"", true},
        {"<<goto '", "'>>", "", true},
        {"<<goto 'Bo", "'>>", "", true},
        {"<<goto ", ">>", "", false},
        {"<<goto Da", ">>", "", false},
        {"<<include ", ">>", "", false},
        {"<<link \"Go\" ", ">><</link>>", "", false},
        {"<<link 'Go' '", "'>><</link>>", "", true},
        {"<<actions \"Cellar\" '", "'>>", "", true},
    };
    for (const auto& probe : probes) {
        const json items = story.complete_at(head + probe.before + kCursor + probe.after + "\n" + tail, probe.trigger);
        // Every name on a line of its own passage, read by one fresh server.
        std::string written = story_data("2.37.3") + ":: Start\nHi.\n" + tail;
        std::vector<std::string> expected;
        for (const auto& [name, header] : passages) {
            const json item = item_named(items, name);
            if (item.is_null()) {
                ADD_FAILURE() << probe.before << ": " << name << " not offered";
                continue;
            }
            const std::string accepted = story.accept(item);
            const std::size_t line_start = head.size();
            const std::string line = accepted.substr(line_start, accepted.find('\n', line_start) - line_start);
            // Into quotes, the name goes in escaped for them, between them.
            if (probe.quoted) EXPECT_TRUE(line.ends_with(probe.after)) << line;
            const std::string source = "From " + std::to_string(expected.size());
            written += "\n:: " + source + "\n" + line + "\n";
            expected.push_back(name);
        }
        Story fresh(written);
        EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << written << fresh.diagnostics();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string source = "From " + std::to_string(i);
            std::set<std::string> want = {expected[i]};
            if (probe.before.starts_with("<<actions")) want.insert("Cellar");
            EXPECT_EQ(fresh.linked_from_line(fresh.line_of(":: " + source + "\n") + 1), want)
                << probe.before << " -> " << expected[i] << "\n" << written;
        }
    }
}

// A bare argument is written bare where the macro reads the word as the
// name, in double quotes where it would not (a blank, a quote, a keyword
// or a sigil).
TEST(CompletionWritesE2E, ABareArgumentIsQuotedWhenTheWordWouldNotReadAsTheName) {
    const std::string tail = "\n:: Cellar\nC.\n\n:: Dark Hall\nD.\n\n:: true\nT.\n\n:: $gold\nG.\n";
    const std::string head = story_data("2.37.3") + ":: Start\n";
    Story story(head + "Hi.\n" + tail);
    const json items = story.complete_at(head + "<<goto " + kCursor + ">>\n" + tail);
    const std::pair<std::string, std::string> cases[] = {
        {"Cellar", "<<goto Cellar>>"},
        {"Dark Hall", "<<goto \"Dark Hall\">>"},
        {"true", "<<goto \"true\">>"},
        {"$gold", "<<goto \"$gold\">>"},
    };
    for (const auto& [name, want] : cases) {
        const json item = item_named(items, name);
        ASSERT_FALSE(item.is_null()) << name;
        const std::string accepted = story.accept(item);
        EXPECT_EQ(accepted.substr(head.size(), want.size() + 1), want + "\n") << name;
    }
}

TEST(CompletionWritesE2E, AddContentTemplateWritesIntoTheEmptyPassageOfTwoOfOneName) {
    const std::string text = story_data("2.37.3") + ":: Start\n[[Room]]\n\n:: Room\nFull.\n\n:: Room\n\n:: End\nBye.\n";
    Story story(text);
    const auto empty = with_code(story.diagnostics(), "EmptyPassage");
    ASSERT_EQ(empty.size(), 1u) << story.diagnostics();
    const json actions = story.call("textDocument/codeAction", {{"textDocument", {{"uri", story.uri()}}},
                                                                {"range", empty[0]["range"]},
                                                                {"context", {{"diagnostics", json::array({empty[0]})}}}});
    ASSERT_TRUE(actions.is_array() && actions.size() == 1u) << actions;
    const std::string written = apply_text_edits(text, actions[0]["edit"]["changes"][story.uri()]);
    EXPECT_NE(written.find(":: Room\nFull.\n\n:: Room\nRoom\n"), std::string::npos) << written;
    Story fresh(written);
    EXPECT_TRUE(with_code(fresh.diagnostics(), "EmptyPassage").empty()) << written << fresh.diagnostics();
}

// " Harbour" is a passage name a header can hold, but SugarCube trims the
// target of its link markup: "[[ Harbour]]" goes to "Harbour". Neither the
// "[[" completion nor the "Add link" fix offers it.
TEST(CompletionWritesE2E, NoLinkIsOfferedToANameSugarCubeTrims) {
    const std::string head = story_data("2.37.3") + ":: Start\n";
    const std::string tail = "\n:: \\ Harbour\nWater.\n\n:: Cellar\nBack to [[Start]].\n";
    Story story(head + "Hi [[Cellar]].\n" + tail);
    const json items = story.complete_at(head + "Hi [[Cellar]]. [[" + kCursor + "\n" + tail, "[");
    EXPECT_FALSE(item_named(items, "Cellar").is_null()) << items;
    EXPECT_TRUE(item_named(items, " Harbour").is_null()) << items;

    Story unlinked(head + "Hi [[Cellar]].\n" + tail);
    for (const auto& d : with_code(unlinked.diagnostics(), "UnreachablePassage")) {
        const json actions = unlinked.call("textDocument/codeAction",
                                           {{"textDocument", {{"uri", unlinked.uri()}}},
                                            {"range", d["range"]},
                                            {"context", {{"diagnostics", json::array({d})}}}});
        for (const auto& action : actions.is_array() ? actions : json::array()) {
            EXPECT_EQ(action["title"].get<std::string>().find("Harbour"), std::string::npos) << action;
        }
    }
}

namespace {

// The text of line `line` of `text`.
std::string line_at(const std::string& text, int line) {
    std::size_t start = 0;
    for (int i = 0; i < line && start != std::string::npos; ++i) {
        start = text.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return {};
    return text.substr(start, text.find('\n', start) - start);
}

// The quick fixes offered for the diagnostics of `story` with `code`.
json fixes_for(Story& story, const std::string& code) {
    json out = json::array();
    for (const auto& d : with_code(story.diagnostics(), code)) {
        const json actions = story.call("textDocument/codeAction", {{"textDocument", {{"uri", story.uri()}}},
                                                                    {"range", d["range"]},
                                                                    {"context", {{"diagnostics", json::array({d})}}}});
        for (const auto& action : actions.is_array() ? actions : json::array()) out.push_back(action);
    }
    return out;
}

// The errors and warnings of `list`.
std::vector<json> serious_in(const json& list) {
    std::vector<json> out;
    for (const auto& d : list) {
        if (d.value("severity", 1) <= 2) out.push_back(d);
    }
    return out;
}

}  // namespace

// With the cursor inside a word, an item writes over the whole word: a
// passage name in a quoted or a bare argument, a variable, a macro's name
// (alone where the call is written already) and a closing tag's name. Each
// text read back by a fresh server names what the item meant.
TEST(CompletionWritesE2E, AnItemInsideAWordWritesOverTheRestOfIt) {
    const std::string head = story_data("2.37.3") + ":: StoryInit\n<<set $gold to 0>><<set $go_home to 0>>\n\n:: Start\n";
    const std::string tail = "\n[[Cellar]]\n\n:: Cellar\nDown. <<print $gold + $go_home>> [[Start]]\n";
    const struct {
        std::string marked, name, want;
        bool links;  // the line written links to Cellar
    } cases[] = {
        {"<<goto \"Cel" + kCursor + "lar\">>", "Cellar", "<<goto \"Cellar\">>", true},
        {"<<goto Cel" + kCursor + "lar>>", "Cellar", "<<goto Cellar>>", true},
        {"<<link \"Go\" \"Cel" + kCursor + "lar\">><</link>>", "Cellar", "<<link \"Go\" \"Cellar\">><</link>>", true},
        {"<<set $go" + kCursor + "ld to 1>>", "$gold", "<<set $gold to 1>>", false},
        {"<<print $" + kCursor + "gold>>", "$gold", "<<print $gold>>", false},
        // A "_" inside a name is no temporary variable's sigil.
        {"<<set $go_" + kCursor + "me to 1>>", "$go_home", "<<set $go_home to 1>>", false},
        {"<<go" + kCursor + "to \"Cellar\">>", "goto", "<<goto \"Cellar\">>", true},
        {"<<if true>>x<</i" + kCursor + "f>>", "if", "<<if true>>x<</if>>", false},
        {"<<no" + kCursor + "br>>x<</nobr>>", "nobr", "<<nobr>>x<</nobr>>", false},
    };
    Story story(head + "Hi.\n" + tail);
    for (const auto& c : cases) {
        const json items = story.complete_at(head + c.marked + tail);
        json item = item_named(items, c.name);
        for (const auto& candidate : items) {
            const std::string label = candidate.value("label", "");
            if (item.is_null() && (label == c.name || label == "/" + c.name + ">>")) item = candidate;
        }
        ASSERT_FALSE(item.is_null()) << c.marked << ": " << items;
        const std::string written = story.accept(item);
        const int line = story.line_of(":: Start") + 1;
        EXPECT_EQ(line_at(written, line), c.want) << c.marked;
        Story fresh(written);
        EXPECT_TRUE(serious_in(fresh.diagnostics()).empty()) << c.marked << "\n" << written << fresh.diagnostics();
        if (c.links) EXPECT_EQ(fresh.linked_from_line(line), std::set<std::string>{"Cellar"}) << written;
    }
}

// After "setup.", "State." or any "name." in a macro's code, SugarCube reads
// "$gold" as a property, not the variable: no story variable is offered
// there, invoked or after a typed sigil; in prose and after a blank it is.
TEST(CompletionWritesE2E, NoStoryVariableIsOfferedAfterADotInCode) {
    const std::string head = story_data("2.37.3") + ":: StoryInit\n<<set $gold to 0>>\n\n:: Start\n";
    const std::string tail = "\n";
    Story story(head + "Hi.\n" + tail);
    const auto variables = [](const json& items) {
        std::set<std::string> out;
        for (const auto& item : items) {
            if (item.contains("data") && item["data"].value("type", "") == "variable") out.insert(item["data"]["name"]);
            if (item.value("label", "") == "$gold") out.insert("$gold");
        }
        return out;
    };
    const std::pair<std::string, std::string> none[] = {
        {"<<set setup." + kCursor + ">>", ""},    {"<<run State." + kCursor + ">>", ""},
        {"<<set _x to foo." + kCursor + ">>", ""}, {"<<set _x to foo.go" + kCursor + ">>", ""},
        {"<<set setup.$" + kCursor + ">>", "$"},  {"<<set setup.$" + kCursor + ">>", ""},
        {"<<set setup.$go" + kCursor + ">>", ""},
    };
    for (const auto& [marked, trigger] : none) {
        EXPECT_TRUE(variables(story.complete_at(head + marked + tail, trigger)).empty()) << marked;
    }
    for (const auto& [marked, trigger] : std::vector<std::pair<std::string, std::string>>{
             {"<<set $" + kCursor + ">>", "$"}, {"<<set _x to $go" + kCursor + ">>", ""}, {"Gold: $" + kCursor, "$"}}) {
        EXPECT_TRUE(variables(story.complete_at(head + marked + tail, trigger)).contains("$gold")) << marked;
    }
}

// A widget takes a closing tag only when declared "container", in a version
// of SugarCube that makes such widgets (2.36 on): what is offered reads back
// with no error.
TEST(CompletionWritesE2E, OnlyAContainerWidgetIsOfferedWithItsClosingTag) {
    for (const std::string version : {"2.37.3", "2.36.1", "2.30.0"}) {
        const bool containers = version != "2.30.0";
        const std::string widgets = ":: Widgets [widget]\n<<widget \"plain\">>P<</widget>>\n" +
                                    std::string(containers ? "<<widget \"box\" container>>[_contents]<</widget>>\n"
                                                           : "") +
                                    "\n";
        const std::string head = story_data(version) + widgets + ":: Start\n";
        Story story(head + "Hi.\n");
        for (const std::string name : {"plain", "box"}) {
            if (name == "box" && !containers) continue;
            const json items = story.complete_at(head + "<<" + name.substr(0, 2) + kCursor + "\n", "<");
            bool offered = false;
            for (const auto& item : items) {
                if (!item.contains("data") || item["data"].value("name", "") != name) continue;
                offered = true;
                const std::string written = story.accept(item);
                const bool closes = written.find("<</" + name + ">>") != std::string::npos;
                EXPECT_EQ(closes, name == "box") << version << " " << item;
                Story fresh(written);
                EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << written << fresh.diagnostics();
            }
            EXPECT_TRUE(offered) << version << " " << name << ": " << items;
        }
    }
}

// At "<</" the closing tags of the calls open there are offered, innermost
// first: the story's container widgets and script macros among them (each
// name of a Macro.add list too), never a child tag's (<<case>> and
// <<default>> of <<switch>> have none), nor a call's that an earlier
// half-typed closing tag seems to close. The first
// item written reads back with every call closed; a written "<</case>>" is
// a closing tag that closes nothing.
TEST(CompletionWritesE2E, AClosingTagClosesACallOpenThereInnermostFirst) {
    const std::string head = story_data("2.37.3") +
                             ":: Widgets [widget]\n<<widget \"panel\" container>>[_contents]<</widget>>\n\n"
                             ":: Script [script]\nMacro.add(\"boxed\", {tags: null, handler() {}});\n"
                             "Macro.add(['liveblock', \"lb\"], {tags: null, handler() {}});\n\n"
                             ":: StoryInit\n<<set $gold to 1>><<set $list to [1]>>\n\n"
                             ":: Start\n";
    const std::string tail = "\n[[Cellar]]\n\n:: Cellar\nC. [[Start]]\n";
    const struct {
        std::string marked;
        std::vector<std::string> offered;  // labels in the editor's order
        std::string want;                  // the line the first one writes
    } cases[] = {
        {"<<panel>>Inside.<</" + kCursor, {"/panel>>"}, "<<panel>>Inside.<</panel>>"},
        {"<<if $gold>><<boxed>>In.<</" + kCursor + "\n<</if>>", {"/boxed>>", "/if>>"},
         "<<if $gold>><<boxed>>In.<</boxed>>"},
        {"<<for _i range $list>><<link \"a\">>x<</" + kCursor + "\n<</for>>", {"/link>>", "/for>>"},
         "<<for _i range $list>><<link \"a\">>x<</link>>"},
        {"<<switch $gold>><<case 1>>one<<default>>none<</" + kCursor, {"/switch>>"},
         "<<switch $gold>><<case 1>>one<<default>>none<</switch>>"},
        {"<<if $gold>>a<<elseif $list>>b<<else>>c<</" + kCursor, {"/if>>"}, "<<if $gold>>a<<elseif $list>>b<<else>>c<</if>>"},
        {"<<timed 1s>>a<<next>>b<</" + kCursor, {"/timed>>"}, "<<timed 1s>>a<<next>>b<</timed>>"},
        // Link markup is one unit: its apostrophe opens no string.
        {"<<link [[Bob's room]]>>Go<</" + kCursor, {"/link>>"}, "<<link [[Bob's room]]>>Go<</link>>"},
        {"<<button [[Go|Bob's room]]>><<if $gold>>a<</if>>Go<</" + kCursor, {"/button>>"},
         "<<button [[Go|Bob's room]]>><<if $gold>>a<</if>>Go<</button>>"},
        {"<<liveblock>><<lb>>x<</" + kCursor + "\n<</liveblock>>", {"/lb>>", "/liveblock>>"}, "<<liveblock>><<lb>>x<</lb>>"},
        {"<<for _i range $list>><</pa\n<<link \"a\">>x<</" + kCursor, {"/link>>", "/for>>"}, ""},
    };
    Story story(head + "Hi." + tail);
    for (const auto& c : cases) {
        json items = story.complete_at(head + c.marked + tail, "<");
        std::vector<json> sorted(items.begin(), items.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const json& a, const json& b) {
            return a.value("sortText", a.value("label", "")) < b.value("sortText", b.value("label", ""));
        });
        std::vector<std::string> labels;
        for (const auto& item : sorted) labels.push_back(item["label"]);
        EXPECT_EQ(labels, c.offered) << c.marked;
        if (c.want.empty() || sorted.empty()) continue;
        const std::string written = story.accept(sorted.front());
        EXPECT_EQ(line_at(written, story.line_of(":: Start") + 1), c.want) << c.marked;
        Story fresh(written);
        EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << written << fresh.diagnostics();
    }

    Story written_case(head + "<<switch $gold>><<case 1>>one<</case>><</switch>>" + tail);
    const auto parse = with_code(written_case.diagnostics(), "format:sc-parse");
    ASSERT_EQ(parse.size(), 1u) << written_case.diagnostics();
    EXPECT_EQ(parse[0]["message"], "Unexpected close tag: <</case>>");
    const int line = written_case.line_of(":: Start") + 1;
    EXPECT_EQ(parse[0]["range"], json({{"start", {{"line", line}, {"character", 29}}},
                                       {"end", {{"line", line}, {"character", 38}}}}));
}

// Link markup in a call's arguments is one unit, as SugarCube reads it: an
// apostrophe in it opens no string. A <<link>> item typed inside such a
// call, or above a later one, brings its own closing tag, and the story
// reads back with every call closed.
TEST(CompletionWritesE2E, AnApostropheInLinkMarkupLeavesTheClosingTagsPaired) {
    const std::string head = story_data("2.37.3") + ":: Start\n";
    const std::string tail = "\n[[Bob's room]] [[I don't want to die]]\n\n:: Bob's room\nB.\n\n"
                             ":: I don't want to die\nD.\n";
    const std::string cases[] = {
        "<<link [[Bob's room]]>><<li" + kCursor + "\n<</link>>",
        "<<link [[Go|Bob's room]]>>Go <<li" + kCursor + "\n<</link>>",
        "<<li" + kCursor + "\n<<link [[I don't want to die]]>><</link>>",
        "<<" + kCursor + ">>\n<<link [[I don't want to die]]>><</link>>",
    };
    Story story(head + "Hi." + tail);
    for (const auto& marked : cases) {
        const json items = story.complete_at(head + marked + tail, "<");
        const json item = item_named(items, "link");
        ASSERT_FALSE(item.is_null()) << marked << ": " << items;
        const std::string written = story.accept(item);
        std::size_t closers = 0;
        for (std::size_t at = written.find("<</link>>"); at != std::string::npos; at = written.find("<</link>>", at + 1)) {
            ++closers;
        }
        EXPECT_EQ(closers, 2u) << marked << "\n" << written;
        Story fresh(written);
        EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << marked << "\n" << written << fresh.diagnostics();
    }
}

// A tag that parts a parent's body is offered only where a call of that
// parent is open at the cursor, in the cursor's passage: SugarCube stops
// at any other with "child tag ... was found outside of a call to its
// parent macro". <<break>> and <<stop>> check their parent as they run (a
// widget may call them): typed, they are offered anywhere.
TEST(CompletionWritesE2E, AChildTagIsOfferedOnlyInsideItsParent) {
    const std::string head = story_data("2.37.3") + ":: Other\n<<switch $a>><<if $b>><<timed 1s>>\n\n:: Start\n";
    const std::string tail = "\n";
    const struct {
        std::string marked;
        std::set<std::string> offered;  // the child tags among the items
    } cases[] = {
        {"<<ca" + kCursor, {}},
        {"<<" + kCursor, {}},
        {"<<if $x>>a<<ca" + kCursor, {}},
        {"<<if $x>>a<<" + kCursor, {"else", "elseif"}},
        {"<<if $x>>a<</if>><<el" + kCursor, {}},
        {"<<switch $x>><<case 1>>a<<if $y>>b<<" + kCursor, {"case", "default", "else", "elseif"}},
        {"<<switch $x>><<case 1>>a<</switch>><<" + kCursor, {}},
        {"<<ne" + kCursor, {}},
        {"<<timed 1s>>a<<ne" + kCursor, {"next"}},
        {"<<link [[Bob's room]]>><<timed 1s>>a<<ne" + kCursor, {"next"}},
        {"<<br" + kCursor, {"break"}},
        {"<<st" + kCursor, {"stop"}},
    };
    const std::set<std::string> children{"case", "default", "else", "elseif", "next", "break", "stop", "option",
                                         "optionsfrom", "track", "continue"};
    Story story(head + "Hi." + tail);
    for (const auto& c : cases) {
        std::set<std::string> offered;
        for (const auto& name : macro_names(story.complete_at(head + c.marked + tail, "<"))) {
            if (children.contains(name)) offered.insert(name);
        }
        EXPECT_EQ(offered, c.offered) << c.marked;
    }
}

// Harlowe, Chapbook and Snowman go to the passage a link names as written:
// "[[ Lead]]" goes to " Lead", which is missing beside "Lead". The finding
// names the target as written, and no "Create passage" fix is offered for a
// name the passage written would be flagged for (its blank, a "|"); a plain
// missing name gets the fix, which reads back with no new warning.
// SugarCube trims the target: there "[[ Lead]]" goes to "Lead".
TEST(CompletionWritesE2E, CreatePassageWritesOnlyANameThatReadsBackClean) {
    const std::pair<std::string, std::string> formats[] = {
        {"Harlowe", "3.3.9"}, {"Chapbook", "2.3.0"}, {"Snowman", "2.1.1"}, {"SugarCube", "2.37.3"}};
    for (const auto& [format, version] : formats) {
        const bool sugarcube = format == "SugarCube";
        const std::string text = story_data(version, format) + ":: Start\n[[ Lead]] [[Go->Nowhere]]" +
                                 (sugarcube ? " [[Go|End|]]" : "") + "\n\n:: Lead\nHere. [[Start]]\n";
        Story story(text);
        std::set<std::string> broken;
        for (const auto& d : with_code(story.diagnostics(), "BrokenLink")) broken.insert(d["message"]);
        std::set<std::string> want{"Link target 'Nowhere' not found in workspace"};
        want.insert(sugarcube ? "Link target 'End|' not found in workspace"
                              : "Link target ' Lead' not found in workspace");
        EXPECT_EQ(broken, want) << format << story.diagnostics();

        const json fixes = fixes_for(story, "BrokenLink");
        ASSERT_EQ(fixes.size(), 1u) << format << fixes;
        EXPECT_EQ(fixes[0]["title"], "Create passage 'Nowhere'") << format;
        const std::string written = apply_text_edits(text, fixes[0]["edit"]["changes"][story.uri()]);
        Story fresh(written);
        const auto before = serious_in(story.diagnostics());
        const auto after = serious_in(fresh.diagnostics());
        EXPECT_EQ(after.size(), before.size() - 1) << format << written << fresh.diagnostics();
        for (const auto& d : after) EXPECT_NE(d["message"], "Link target 'Nowhere' not found in workspace");
    }
}

namespace {

// What Neovim 0.7 announces for completion (make_client_capabilities()):
// no snippet support, no completion context.
json neovim_capabilities() {
    json capabilities = plain_editor();
    capabilities["textDocument"]["completion"] = json::parse(R"({
        "completionItem": {"snippetSupport": false, "commitCharactersSupport": false, "preselectSupport": false,
                           "deprecatedSupport": false, "documentationFormat": ["markdown", "plaintext"]},
        "contextSupport": false, "dynamicRegistration": false})");
    return capabilities;
}

// The text that `item` writes, as the editor takes it.
std::string written_text(const json& item) {
    if (item.contains("textEdit")) return item["textEdit"]["newText"];
    return item.value("insertText", item.value("label", ""));
}

}  // namespace

// Neovim's complete() cannot put a line feed into the line (it writes a NUL
// byte): for a client without snippets no item's text holds one, and a
// call with its body is written on one line, which SugarCube reads alike.
// A client with snippets keeps the body on lines of its own.
TEST(CompletionWritesE2E, AnEditorWithoutSnippetsGetsEveryCallOnOneLine) {
    const std::string widgets = ":: Widgets [widget]\n<<widget \"box\" container>>[_contents]<</widget>>\n\n";
    const std::string head = story_data("2.37.3") + widgets + ":: StoryInit\n<<set $gold to 0>>\n\n:: Start\n";
    const std::string tail = "\n[[Next]]\n\n:: Next\nN. [[Start]]\n";
    for (const bool snippets : {false, true}) {
        Story story(head + "Hi." + tail, snippets ? editor_capabilities() : neovim_capabilities());
        const json items = story.complete_at(head + "<<" + kCursor + tail, "<");
        ASSERT_GT(items.size(), 50u);
        bool lines_kept = false;
        for (const auto& item : items) {
            const std::string text = written_text(item);
            const bool breaks = text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
            if (!snippets) {
                EXPECT_FALSE(breaks) << item;
                EXPECT_EQ(item.value("insertTextFormat", 1), 1) << item;
                // The first form of a macro of several has the bare name
                // as its insert text: eglot writes that much of it first.
                if (item.contains("insertText") && item["insertText"] != item["data"]["name"]) {
                    EXPECT_EQ(item["insertText"], text) << item;
                }
            }
            lines_kept = lines_kept || breaks;
        }
        EXPECT_EQ(lines_kept, snippets);
        // Each form of the container macros and the container widget, with
        // <<else>> and <<case>>, read back with no error or warning.
        const std::set<std::string> names = {"if", "switch", "for", "linkreplace", "box", "silent", "timed"};
        int checked = 0;
        for (const auto& item : items) {
            if (!item.contains("data") || !names.contains(item["data"].value("name", ""))) continue;
            const std::string written = story.accept(item);
            const std::string line = line_at(written, story.line_of(":: Start") + 1);
            if (!snippets) EXPECT_TRUE(line.starts_with("<<") && line.ends_with(">>")) << line;
            Story fresh(written);
            EXPECT_TRUE(serious_in(fresh.diagnostics()).empty()) << written << fresh.diagnostics();
            ++checked;
        }
        EXPECT_GE(checked, 12) << snippets;
    }
    // The one-line call names the macro meant and closes it.
    Story story(head + "Hi." + tail, neovim_capabilities());
    const json items = story.complete_at(head + "<<i" + kCursor + tail, "<");
    for (const auto& item : items) {
        if (item.value("label", "") == "<<if condition>>…<</if>>") {
            EXPECT_EQ(line_at(story.accept(item), story.line_of(":: Start") + 1), "<<if condition>><</if>>");
        }
        if (item.value("label", "") == "<<if>>…<<else>>…<</if>>") {
            EXPECT_EQ(line_at(story.accept(item), story.line_of(":: Start") + 1),
                      "<<if condition>><<else>><</if>>");
        }
    }
}

// An item at an argument replaces that argument whole, quoted as the place
// needs, or nothing is offered; it never glues to the argument (SugarCube
// reads "Dark Hall\"Cellar\"" as the barewords "Dark" and "Hall\"Cellar\"").
// Right before an argument nothing is offered: an editor that writes over
// the word before the cursor alone (Neovim) would leave the argument after
// the item, a second argument.
TEST(CompletionWritesE2E, AnItemInAnArgumentReplacesItWholeAndNoneGoesRightBeforeOne) {
    const std::string head = story_data("2.37.3") + ":: Start\n";
    const std::string tail = "\n[[Cellar]] [[Dark Hall]]\n\n:: Cellar\nC. [[Start]]\n\n:: Dark Hall\nD. [[Start]]\n";
    const struct {
        std::string marked, want;  // the line written by the Dark Hall item; empty: nothing is offered
    } cases[] = {
        {"<<goto \"Cel" + kCursor + "lar\">>", "<<goto \"Dark Hall\">>"},
        {"<<goto '" + kCursor + "Cellar'>>", "<<goto 'Dark Hall'>>"},
        {"<<link \"Go\" \"Cellar" + kCursor + "\">><</link>>", "<<link \"Go\" \"Dark Hall\">><</link>>"},
        {"<<include `\"Cel" + kCursor + "lar\"`>>", "<<include `\"Dark Hall\"`>>"},
        {"<<goto " + kCursor + "\"Cellar\">>", ""},
        {"<<goto " + kCursor + "'Cellar'>>", ""},
        {"<<goto " + kCursor + "Cellar>>", ""},
        {"<<link \"Go\" " + kCursor + "\"Cellar\">><</link>>", ""},
        {"<<include " + kCursor + "`\"Cellar\"`>>", ""},
        {"<<include `" + kCursor + "\"Cellar\"`>>", ""},
        {"<<include " + kCursor + "[[Cellar]]>>", ""},
        {"<<goto \"Cellar\"" + kCursor + ">>", ""},
        {"<<link " + kCursor + "\"Go\">><</link>>", ""},
    };
    Story story(head + "Hi.\n" + tail);
    const int line = story.line_of(":: Start") + 1;
    for (const auto& c : cases) {
        const json items = story.complete_at(head + c.marked + tail);
        if (c.want.empty()) {
            EXPECT_TRUE(items.empty()) << c.marked << ": " << items;
            continue;
        }
        const json item = item_named(items, "Dark Hall");
        ASSERT_FALSE(item.is_null()) << c.marked << ": " << items;
        const std::string written = story.accept(item);
        EXPECT_EQ(line_at(written, line), c.want) << c.marked;
        Story fresh(written);
        EXPECT_TRUE(serious_in(fresh.diagnostics()).empty()) << c.marked << "\n" << written << fresh.diagnostics();
        EXPECT_EQ(fresh.linked_from_line(line), std::set<std::string>{"Dark Hall"}) << written;
    }
}

// A variable item writes the name after its one sigil ("$_this" is written
// "_this", not "this", another variable), "_te" completes to a temporary
// variable, and the name typed so far, used nowhere else, is no item of its
// own; a container widget that reads no argument is written "<<boxed>>".
TEST(CompletionWritesE2E, VariablesAreWrittenAsNamedAndAHalfTypedNameIsNotOffered) {
    const std::string widgets = ":: Widgets [widget]\n<<widget \"boxed\" container>>@@_contents@@<</widget>>\n\n";
    const std::string head = story_data("2.37.3") + widgets +
                             ":: StoryInit\n<<set $_this to 1>><<set $gold to 2>><<set $good to 3>>\n\n:: Start\n";
    const std::string tail = "\n[[Next]]\n\n:: Next\nN. <<print $go>> [[Start]]\n";
    Story story(head + "Hi." + tail);
    const int line = story.line_of(":: Start") + 1;
    const struct {
        std::string marked, name, want;  // the line that the item of `name` writes
    } cases[] = {
        {"<<set $_th" + kCursor + "e to 1>>", "$_this", "<<set $_this to 1>>"},
        {"<<set $" + kCursor + " to 1>>", "$_this", "<<set $_this to 1>>"},
        {"<<print $_th" + kCursor + ">>", "$_this", "<<print $_this>>"},
        {"<<set _temp to 1>><<print _te" + kCursor + ">>", "_temp", "<<set _temp to 1>><<print _temp>>"},
        {"<<print $goo" + kCursor + ">>", "$good", "<<print $good>>"},
        {"<<box" + kCursor, "boxed", "<<boxed>>"},  // its body on lines of its own
    };
    for (const auto& c : cases) {
        const json items = story.complete_at(head + c.marked + tail);
        const json item = item_named(items, c.name);
        ASSERT_FALSE(item.is_null()) << c.marked << ": " << items;
        const std::string written = story.accept(item);
        EXPECT_EQ(line_at(written, line), c.want) << c.marked;
        Story fresh(written);
        EXPECT_TRUE(serious_in(fresh.diagnostics()).empty()) << c.marked << "\n" << written << fresh.diagnostics();
    }
    // "$goo" and "_te", typed only here, are no items; "$go", which the
    // passage Next reads, is one.
    EXPECT_TRUE(item_named(story.complete_at(head + "<<print $goo" + kCursor + ">>" + tail), "$goo").is_null());
    EXPECT_TRUE(item_named(story.complete_at(head + "<<print _te" + kCursor + ">>" + tail), "_te").is_null());
    EXPECT_FALSE(item_named(story.complete_at(head + "<<print $go" + kCursor + ">>" + tail), "$go").is_null());
}

// At the first argument of a call no macro's name is offered: the name is
// written already ("<<if" would become "<<iif").
TEST(CompletionWritesE2E, NoMacroNameIsOfferedAtACallsArgument) {
    const std::string head = story_data("2.37.3") + ":: StoryInit\n<<set $gold to 0>>\n\n:: Start\n";
    Story story(head + "Hi.\n");
    const int line = story.line_of(":: Start") + 1;
    for (const std::string marked : {"<<if " + kCursor + "def $gold>>x<</if>>", "<<type " + kCursor + "40ms>>x<</type>>",
                                     "<<link " + kCursor + "\"Go\">>x<</link>>", "<<print " + kCursor + ">>"}) {
        const json items = story.complete_at(head + marked + "\n");
        EXPECT_TRUE(macro_names(items).empty()) << marked << ": " << items;
        for (const auto& item : items) {
            const std::string written = line_at(story.accept(item), line);
            EXPECT_TRUE(written.starts_with(marked.substr(0, marked.find(' ') + 1))) << marked << " -> " << written;
        }
    }
    // Where the cursor is on the name, the item still writes the name.
    const json items = story.complete_at(head + "<<if" + kCursor + " def $gold>>x<</if>>\n");
    const json item = item_named(items, "if");
    ASSERT_FALSE(item.is_null()) << items;
    EXPECT_EQ(line_at(story.accept(item), line), "<<if def $gold>>x<</if>>");
    // In the name of a call written already, only names that fit it: the
    // container's own (its closing tag names it), no container where no
    // closing tag follows.
    EXPECT_EQ(macro_names(story.complete_at(head + "<<" + kCursor + "link \"Go\">>x<</link>>\n")),
              std::set<std::string>{"link"});
    const std::set<std::string> names = macro_names(story.complete_at(head + "<<" + kCursor + "goto \"Start\">>\n"));
    EXPECT_TRUE(names.contains("goto") && names.contains("include")) << names.size();
    EXPECT_FALSE(names.contains("if") || names.contains("link") || names.contains("nobr"));
}

// Where no typed context is found, every item still writes over the word
// under the cursor; a string of code takes none, and link markup given to a
// macro takes a passage name over its whole target, any character in it.
TEST(CompletionWritesE2E, EveryItemWritesOverTheWordUnderTheCursor) {
    const std::string widgets = ":: Widgets [widget]\n<<widget \"plain\">>P<</widget>>\n\n";
    const std::string head =
        story_data("2.37.3") + widgets + ":: StoryInit\n<<set $gold to 0>>\n\n:: Start\n";
    const std::string tail =
        "\n[[Dark Hall (x)]] [[试探【洋】]]\n\n:: Dark Hall (x)\nD. [[Start]]\n\n:: 试探【洋】\nE. [[Start]]\n";
    Story story(head + "Hi.\n" + tail);
    const int line = story.line_of(":: Start") + 1;
    const struct {
        std::string marked, name, want;  // empty name: nothing is offered
    } cases[] = {
        {"<<print g" + kCursor + "ol>>", "$gold", "<<print $gold>>"},
        // Over an operator word no variable stands.
        {"<<if $gold n" + kCursor + "eq 1>><</if>>", "", ""},
        {"<<set $s to \"ab" + kCursor + "c\">>", "", ""},
        {"<<run \"a $g" + kCursor + "\">>", "", ""},
        {"<<switch $gold>><<case \"ab" + kCursor + "c\">>x<</switch>>", "", ""},
        // In code, right before an operator or after a call, a variable glues.
        {"<<if $gold " + kCursor + "!== 1>><</if>>", "", ""},
        {"<<if $gold =" + kCursor + "== 1>><</if>>", "", ""},
        {"<<run setup.f()" + kCursor + ">>", "", ""},
        {"<<include [[Dark Hall (x" + kCursor + ")]]>>", "Dark Hall (x)", "<<include [[Dark Hall (x)]]>>"},
        {"<<include [[Dark Hall (" + kCursor + "x)]]>>", "Dark Hall (x)", "<<include [[Dark Hall (x)]]>>"},
        {"<<include [[试探【洋】" + kCursor + "]]>>", "试探【洋】", "<<include [[试探【洋】]]>>"},
        {"[[Dark Hall (x" + kCursor + ")]]", "Dark Hall (x)", "[[Dark Hall (x)]]"},
    };
    for (const auto& c : cases) {
        const json items = story.complete_at(head + c.marked + tail);
        if (c.name.empty()) {
            EXPECT_TRUE(items.empty()) << c.marked << ": " << items;
            continue;
        }
        for (const auto& item : items) EXPECT_TRUE(item.contains("textEdit")) << c.marked << ": " << item;
        json item = item_named(items, c.name);
        ASSERT_FALSE(item.is_null()) << c.marked << ": " << items;
        const std::string written = story.accept(item);
        EXPECT_EQ(line_at(written, line), c.want) << c.marked;
        if (c.name.starts_with('$')) continue;
        Story fresh(written);
        EXPECT_TRUE(serious_in(fresh.diagnostics()).empty()) << c.marked << "\n" << written << fresh.diagnostics();
        EXPECT_EQ(fresh.linked_from_line(line), std::set<std::string>{c.name}) << written;
    }
    // A link's label is shown as markup: a place for variables, not for a
    // macro's bare name.
    const json items = story.complete_at(head + "[[Gold $g" + kCursor + "|Dark Hall (x)]]" + tail);
    EXPECT_TRUE(macro_names(items).empty()) << items;
    const json gold = item_named(items, "$gold");
    ASSERT_FALSE(gold.is_null()) << items;
    EXPECT_EQ(line_at(story.accept(gold), line), "[[Gold $gold|Dark Hall (x)]]");
    // In a link's text, before its "|" or "->", what no name begins with
    // is no target being typed.
    for (const std::string marked : {"[[Go (t" + kCursor + "o)|Dark Hall (x)]]", "[[Go (t" + kCursor + "o)->Dark Hall (x)]]",
                                     "<<include [[Go (t" + kCursor + "o)|Dark Hall (x)]]>>"}) {
        EXPECT_TRUE(item_named(story.complete_at(head + marked + tail), "Dark Hall (x)").is_null()) << marked;
    }
    // A global object's member after its dot writes over the name there.
    const json members = story.complete_at(head + "<<print State." + kCursor + "turns>>" + tail, ".");
    ASSERT_FALSE(members.empty());
    for (const auto& member : members) {
        EXPECT_EQ(line_at(story.accept(member), line), "<<print State." + written_text(member) + ">>") << member;
    }
    // In prose the custom macros stay offered.
    EXPECT_TRUE(macro_names(story.complete_at(head + "Go" + kCursor + tail)).contains("plain"));
}

// SugarCube's macro lookahead reads a quoted string as one unit: with the
// cursor in the name of <<link "Buy <<=$gold>>">>, the call is complete.
TEST(CompletionWritesE2E, ACallWhoseStringHoldsAMacroIsComplete) {
    const std::string head = story_data("2.37.3") + ":: StoryInit\n<<set $gold to 0>>\n\n:: Start\n";
    const std::string tail = "\n[[Next]]\n\n:: Next\nN. [[Start]]\n";
    Story story(head + "Hi." + tail);
    const int line = story.line_of(":: Start") + 1;
    for (const std::string call : {"<<link \"Buy <<=$gold>>\">>Hi<</link>>", "<<link `\"a>>\"`>>Hi<</link>>",
                                   "<<link [[Buy >>|Start]]>>Hi<</link>>"}) {
        const std::string marked = "<<li" + kCursor + call.substr(4);
        const json item = item_named(story.complete_at(head + marked + tail), "link");
        ASSERT_FALSE(item.is_null()) << marked;
        const std::string written = story.accept(item);
        EXPECT_EQ(line_at(written, line), call) << marked;
        Story fresh(written);
        EXPECT_TRUE(serious_in(fresh.diagnostics()).empty()) << written << fresh.diagnostics();
    }
}

// A variable item writes its sigil unless the sigil stands before the
// cursor: between a key and its colon in an object literal over lines.
TEST(CompletionWritesE2E, AVariableItemWritesItsSigil) {
    const std::string head = story_data("2.37.3") + ":: StoryInit\n<<set $Characters to {\n  firstName: \"Ann\"\n  , ";
    const std::string tail = "  : \"Jasmin\"\n}>>\n\n:: Start\n<<print $Characters.firstName>>\n";
    Story story(head + "lastName" + tail);
    const int line = story.line_of("  , ");
    for (const auto& [marked, want] : std::vector<std::pair<std::string, std::string>>{
             {"lastName " + kCursor, "  , lastName $Characters  : \"Jasmin\""},
             {"lastName $Char" + kCursor, "  , lastName $Characters  : \"Jasmin\""},
             {"lastName $" + kCursor, "  , lastName $Characters  : \"Jasmin\""}}) {
        const json items = story.complete_at(head + marked + tail);
        const json item = item_named(items, "$Characters");
        ASSERT_FALSE(item.is_null()) << marked << ": " << items;
        EXPECT_EQ(line_at(story.accept(item), line), want) << marked;
    }
}

// Where the name, the argument or the word at the cursor belongs to
// something written already, an item writes what it names there or is not
// offered: never a call in front of "<<=", a name that orphans a closing
// tag, a passage name into code, a variable glued to a string or to a
// call's name, an array index after a dot. Checked with the capabilities
// Neovim 0.7 announces and with snippet support.
TEST(CompletionWritesE2E, AnItemWritesWhatItNamesInACallWrittenAlready) {
    const std::string head = story_data("2.37.3") +
                             ":: Widgets [widget]\n<<widget \"meter_show\">>_args[0]<</widget>>\n\n"
                             ":: StoryInit\n<<set $gold to 0>><<set $list to [\"a\", \"b\"]>>"
                             "<<set $location to {name: \"Hall\"}>><<set $target to {party: [\"a\", \"b\"]}>>\n\n"
                             ":: Start\n";
    const std::string tail = "\n[[Cellar]]\n\n:: Cellar\nC. [[Start]]\n";
    const struct {
        std::string marked, trigger;
        std::string name, want;  // an item that must be offered (data name or label) and the line it writes
        std::string never;       // a pattern no written line may hold; ".*" when nothing is offered
    } cases[] = {
        // "=" is the name of the call: another name goes in its place.
        {"<<" + kCursor + "= $location.name >>", "", "print", "<<print $location.name >>", "<<if|>>[^ ]"},
        {"<<" + kCursor + "= $location.name >>", "<", "print", "<<print $location.name >>", "<<if|>>[^ ]"},
        {"<<" + kCursor + "-$gold>>", "", "print", "<<print $gold>>", "<<if|>>[^ ]"},
        // A macro the story does not define, whose closing tag follows: a
        // library's container, which no other name fits.
        {"<<" + kCursor + "you>>Hi<</you>>", "", "", "", ".*"},
        {"<<f" + kCursor + "adein 1s>>Hi<</fadein>>", "", "", "", ".*"},
        {"<<li" + kCursor + "nk \"Go\">>Hi<</link>>", "", "link", "<<link \"Go\">>Hi<</link>>", "<<(?!/?link)"},
        // The arguments start right after the name, with no blank too.
        {"<<li" + kCursor + "nk[[Cellar]]>>Hi<</link>>", "", "link", "<<link[[Cellar]]>>Hi<</link>>", "<<(?!/?link)"},
        {"<<pr" + kCursor + "int\"x\">>", "", "print", "<<print\"x\">>", "<<if|\\$var"},
        // "[i" opens no image markup: the lookahead reads "[img[" and "[[" as units.
        {"<<pr" + kCursor + "int $list[i]>> [[Cellar]]", "", "print", "<<print $list[i]>> [[Cellar]]", "<<if|\\$var"},
        // A "_" inside a call's name starts no temporary variable.
        {"<<meter_s" + kCursor + "how 1>>", "", "meter_show", "<<meter_show 1>>", "<<_|<<[a-z]+_show_"},
        // A backquoted label is code: no passage name goes into it.
        {"<<link `\"Holy \"" + kCursor + " + $location.name`>>Hi<</link>>", "", "", "", ".*"},
        {"<<link `\"Holy \" + " + kCursor + "$location.name`>>Hi<</link>>", "", "$location",
         "<<link `\"Holy \" + $location.name`>>Hi<</link>>", "Cellar"},
        {"<<link `\"Holy \" + " + kCursor + "`>>Hi<</link>>", "\"", "", "", ".*"},
        // Calls over lines.
        {"<<set $who to {\n  name : \"Ann\",\n  sex : \"female\"" + kCursor + "\n}>>", "", "", "", ".*"},
        {"<<set $who to {\n  name : \"Ann\",\n  sex : " + kCursor + "\n}>>", "", "$gold", "  sex : $gold", ""},
        {"<<se" + kCursor + "t $events = [\n  \"a\"\n]>>", "", "set", "<<set $events = [", "<<set \\$var|>>"},
        {"<<" + kCursor + "set $events = [\n  \"a\"\n]>>", "<", "set", "<<set $events = [", "<<set \\$var|>>"},
        // A backquoted expression over lines is one unit of the call.
        {"<<se" + kCursor + "t _link = `<<link \"Go\">>\n  <<run 1>>\n<</link>>`>>", "", "set",
         "<<set _link = `<<link \"Go\">>", "\\$var|value"},
        // A global object's member is no place for a story variable.
        {"<<print State." + kCursor + "variables.gold>>", "", "", "", "\\$gold"},
        {"<<print State.vari" + kCursor + "ables.gold>>", "", "", "", "\\$gold"},
        // After an array's dot: its length and methods, never an index.
        {"<<print $list.le" + kCursor + ">>", "", "length", "<<print $list.length>>", "\\$list\\.[\\[0-9]"},
        {"<<print $list." + kCursor + ">>", ".", "length", "<<print $list.length>>", "\\$list\\.[\\[0-9]"},
        {"<<print $target.party." + kCursor + ">>", ".", "length", "<<print $target.party.length>>", "party\\.[\\[0-9]"},
        // On a function call's name no variable goes.
        {"<<if visited" + kCursor + "(\"Cellar\")>>x<</if>>", "", "", "", "\\$gold"},
        {"<<if visi" + kCursor + "ted(\"Cellar\")>>x<</if>>", "", "", "", "\\$gold"},
        {"<<set $a to random" + kCursor + "(1, 6)>>", "", "", "", "\\$gold"},
        {"<<run State" + kCursor + ".variables>>", "", "", "", "\\$gold"},
        {"<<for _p range visited" + kCursor + "()>>x<</for>>", "", "", "", "\\$gold"},
        {"<<meter_show _m[visited" + kCursor + "().length]>>", "", "", "", "\\$gold"},
        {"<<run " + kCursor + "$(document).trigger(\":x\")>>", "", "", "", "\\$gold"},
        {"<<run $" + kCursor + "(document).trigger(\":x\")>>", "", "", "", "\\$gold"},
    };
    for (const bool snippets : {false, true}) {
        Story story(head + "Hi." + tail, snippets ? editor_capabilities() : neovim_capabilities());
        for (const auto& c : cases) {
            const std::string text = head + c.marked + tail;
            const std::string before_mark = text.substr(0, text.find(kCursor));
            const int line = static_cast<int>(std::count(before_mark.begin(), before_mark.end(), '\n'));
            const json items = story.complete_at(text, c.trigger);
            const std::string context = c.marked + " [" + c.trigger + "] snippets " + std::to_string(snippets);
            if (c.never == ".*") {
                EXPECT_TRUE(items.empty()) << context << ": " << items;
                continue;
            }
            for (const auto& item : items) {
                const std::string written = line_at(story.accept(item), line);
                if (!c.never.empty()) {
                    EXPECT_FALSE(std::regex_search(written, std::regex(c.never))) << context << " -> " << written;
                }
            }
            if (c.name.empty()) continue;
            json item = item_named(items, c.name);
            for (const auto& candidate : items) {
                if (item.is_null() && candidate.value("label", "") == c.name) item = candidate;
            }
            ASSERT_FALSE(item.is_null()) << context << ": " << items;
            const std::string written = story.accept(item);
            EXPECT_EQ(line_at(written, line), c.want) << context;
            Story fresh(written);
            EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << context << "\n" << written << fresh.diagnostics();
        }
    }
}

namespace {

// The text an item's word leaves in an editor, for a cursor at byte
// `cursor` of `text` (ASCII before it on its line): each of the three ways
// editors write an item.
struct Written {
    std::string by_edit;    // the item's edit applied (VS Code and the like)
    std::string by_neovim;  // Neovim 0.7's omnifunc: the word over the text before the cursor
    std::string by_eglot;   // eglot 1.9 in the README's twee-mode; empty when eglot lists the items
};

// The text an editor inserts for `item` (its snippet filled with the defaults).
std::string word_of(const json& item) {
    std::string word = written_text(item);
    return item.value("insertTextFormat", 1) == 2 ? expand_snippet(word) : word;
}

// Neovim 0.7: the word starts where every item without a filter text
// starts its edit, if they agree, else at the keyword before the cursor;
// only items whose word begins with the text from there are kept; the
// chosen one's word replaces that text, what follows stays.
std::string neovim_writes(const std::string& text, std::size_t cursor, const json& items, const json& chosen) {
    const std::size_t line_start = text.rfind('\n', cursor == 0 ? 0 : cursor - 1) == std::string::npos
                                       ? 0
                                       : text.rfind('\n', cursor - 1) + 1;
    std::optional<std::size_t> start;
    bool agree = true;
    for (const auto& item : items) {
        if (item.contains("filterText") || !item.contains("textEdit")) continue;
        const std::size_t s = line_start + item["textEdit"]["range"]["start"]["character"].get<std::size_t>();
        if (start && *start != s) agree = false;
        start = s;
    }
    if (!start || !agree) {
        start = cursor;
        while (*start > line_start) {
            const auto ch = static_cast<unsigned char>(text[*start - 1]);
            if (!(std::isalnum(ch) || ch == '_' || ch >= 0x80)) break;
            --*start;
        }
    }
    const std::string prefix = text.substr(*start, cursor - *start);
    if (!word_of(chosen).starts_with(prefix)) return "(not offered)";
    return text.substr(0, *start) + word_of(chosen) + text.substr(cursor);
}

// eglot 1.9 without yasnippet: the word is the symbol around the cursor
// (in twee-mode letters, digits, "%&*+-/=" and any character beyond
// ASCII); each item is matched by its insert text (else its label),
// flexibly; one match, or one equal to the word, is written at once as its
// edit writes it, the first item of that text taken.
std::string eglot_writes(const std::string& text, std::size_t cursor, const json& items) {
    auto symbol = [](unsigned char ch) {
        return std::isalnum(ch) || ch >= 0x80 || std::string_view("%&*+-/=").find(static_cast<char>(ch)) !=
                                                     std::string_view::npos;
    };
    std::size_t start = cursor;
    while (start > 0 && symbol(static_cast<unsigned char>(text[start - 1]))) --start;
    const std::string probe = text.substr(start, cursor - start);
    auto proxy_of = [](const json& item) {
        const std::string insert = item.value("insertText", "");
        return insert.empty() ? item.value("label", "") : insert;
    };
    auto flex = [&](const std::string& proxy) {
        std::size_t at = 0;
        for (const char ch : probe) {
            at = proxy.find(ch, at);
            if (at == std::string::npos) return false;
            ++at;
        }
        return true;
    };
    std::vector<std::string> matched;
    for (const auto& item : items) {
        const std::string proxy = proxy_of(item);
        if (flex(proxy) && std::find(matched.begin(), matched.end(), proxy) == matched.end()) {
            matched.push_back(proxy);
        }
    }
    std::string pick;
    if (std::find(matched.begin(), matched.end(), probe) != matched.end()) pick = probe;
    else if (matched.size() == 1) pick = matched.front();
    if (pick.empty()) return "";
    for (const auto& item : items) {
        if (proxy_of(item) != pick) continue;
        if (!item.contains("textEdit")) return text.substr(0, start) + pick + text.substr(cursor);
        return apply_text_edits(text, json::array({item["textEdit"]}));
    }
    return "";
}

}  // namespace

// Each item writes what it names in all three ways editors write items:
// the edit applied, Neovim 0.7's word over the text before the cursor, and
// eglot's match of its own word (which ends at a "_" or "$" in twee-mode,
// and takes in the "/" of a closing tag). No two items read alike to eglot
// but where they write the same; no item brings a ">>" or a closing tag
// that the call has already; an array's own members are no element's.
TEST(CompletionWritesE2E, EveryEditorWritesTheItemMeant) {
    const std::string head = story_data("2.37.3") +
                             ":: StoryInit\n<<set $gold to 1>><<set $my_gold to 2>>"
                             "<<set $player to {name: \"Ann\", my_name: \"A\", my_bag: 1}>>"
                             "<<set $inv to [{name: \"sword\", my_weight: 3}]>>\n\n"
                             ":: Start\n";
    const std::string tail = "\n[[Cellar]]\n\n:: Cellar\n<<print $inv.length>> <<print $my_gold + $gold>>\n"
                             "<<print $player.name + $player.my_name + $player.my_bag>>\n";
    const struct {
        std::string marked, trigger;
        std::string item;  // the item's data name, else its label
        std::string want;  // the line it writes
        bool neovim = true;  // Neovim can write it (it writes nothing over the text before its word)
        std::string want_snippets = "";  // the lines written with snippets, where they differ
    } cases[] = {
        // A variable whose name begins with another's after its "_".
        {"<<print $my_go" + kCursor + ">>", "", "$my_gold", "<<print $my_gold>>"},
        {"<<set _gold to 1>><<set _my_gold to 2>><<print _my_go" + kCursor + ">>", "", "_my_gold",
         "<<set _gold to 1>><<set _my_gold to 2>><<print _my_gold>>"},
        {"<<print $go" + kCursor + ">>", "", "$gold", "<<print $gold>>"},
        {"<<print $player.my_na" + kCursor + ">>", "", "my_name", "<<print $player.my_name>>"},
        {"<<print $player.na" + kCursor + ">>", "", "name", "<<print $player.name>>"},
        // The call's ">>" is there already.
        {"<<go" + kCursor + ">>", "", "goto", "<<goto \"passage\">>"},
        {"<<go" + kCursor + ">>", "<", "goto", "<<goto \"passage\">>"},
        {"<<" + kCursor + ">>", "<", "<<set $var to value>>", "<<set $var to value>>"},
        {"<<i" + kCursor + ">>", "", "<<if condition>>…<</if>>", "<<if condition>><</if>>", true,
         "<<if condition>>\n\n<</if>>"},
        // The call's closing tag follows.
        {"<<li" + kCursor + ">><</link>>", "", "<<link \"label\">>…<</link>>", "<<link \"label\">><</link>>"},
        {"<<li" + kCursor + ">>Go<</link>>", "<", "<<link \"label\" \"passage\">>…<</link>>",
         "<<link \"label\" \"passage\">>Go<</link>>"},
        // Another call's closing tag is no closing tag of this one.
        {"<<li" + kCursor + ">><<link \"a\">>b<</link>>", "", "<<link \"label\">>…<</link>>",
         "<<link \"label\">><</link>><<link \"a\">>b<</link>>", true,
         "<<link \"label\">>\n\n<</link>><<link \"a\">>b<</link>>"},
        // Link markup in a later call is one unit: its apostrophe opens no
        // string that would hide that call's own closing tag.
        {"<<li" + kCursor + ">>\n<<link [[I don't want to die|Cellar]]>><</link>>", "", "<<link \"label\">>…<</link>>",
         "<<link \"label\">><</link>>", true, "<<link \"label\">>\n\n<</link>>"},
        // Nor is an enclosing call's of the same name: calls of one name nest.
        {"<<if $gold>>\n<<i" + kCursor + "\n<</if>>", "", "<<if condition>>…<</if>>", "<<if condition>><</if>>", true,
         "<<if condition>>\n\n<</if>>"},
        {"<<if $gold>><<i" + kCursor + ">>b<</if>>", "", "<<if condition>>…<</if>>",
         "<<if $gold>><<if condition>><</if>>b<</if>>", true, "<<if $gold>><<if condition>>\n\n<</if>>b<</if>>"},
        {"<<for _i range $inv>>\n<<fo" + kCursor + "\n<</for>>", "", "<<for _i range $array>>…<</for>>",
         "<<for _i range $array>><</for>>", true, "<<for _i range $array>>\n\n<</for>>"},
        {"<<link \"a\">>\n<<if $gold>>\n<<li" + kCursor + "\n<</if>>\n<</link>>", "", "<<link \"label\">>…<</link>>",
         "<<link \"label\">><</link>>", true, "<<link \"label\">>\n\n<</link>>"},
        // The whole name typed or a part of it: the same call is written.
        {"<<if" + kCursor + ">> <<if $gold>>G<</if>>", "", "<<if condition>>…<</if>>",
         "<<if condition>><</if>> <<if $gold>>G<</if>>", true, "<<if condition>>\n\n<</if>> <<if $gold>>G<</if>>"},
        {"<<i" + kCursor + ">> <<if $gold>>G<</if>>", "", "<<if condition>>…<</if>>",
         "<<if condition>><</if>> <<if $gold>>G<</if>>", true, "<<if condition>>\n\n<</if>> <<if $gold>>G<</if>>"},
        {"<<if" + kCursor + ">>x<</if>>", "", "<<if condition>>…<</if>>", "<<if condition>>x<</if>>"},
        {"<<i" + kCursor + ">>x<</if>>", "", "<<if condition>>…<</if>>", "<<if condition>>x<</if>>"},
        // A closing tag, its "/" in eglot's word.
        {"<<if $gold > 3>>Coin<</" + kCursor, "", "/if>>", "<<if $gold > 3>>Coin<</if>>"},
        {"<<if $gold > 3>>Coin<</" + kCursor, "<", "/if>>", "<<if $gold > 3>>Coin<</if>>"},
        {"<<if $gold > 3>>Coin<</i" + kCursor, "", "/if>>", "<<if $gold > 3>>Coin<</if>>"},
        {"<<if $gold > 3>>Coin<</i" + kCursor + ">>", "", "/if>>", "<<if $gold > 3>>Coin<</if>>"},
        {"<<link [[Bob's room|Cellar]]>>Go<</" + kCursor, "", "/link>>", "<<link [[Bob's room|Cellar]]>>Go<</link>>"},
        // After an array's dot: its length and methods, and its elements'
        // properties over the dot (which Neovim cannot write over).
        {"<<print $inv." + kCursor + ">>", ".", "length", "<<print $inv.length>>"},
        {"<<print $inv.le" + kCursor + ">>", "", "length", "<<print $inv.length>>"},
        {"<<print $inv." + kCursor + ">>", ".", "[0].name", "<<print $inv[0].name>>", false},
        {"<<print $inv.my" + kCursor + ">>", "", "[0].my_weight", "<<print $inv[0].my_weight>>", false},
        // After an element's dot: its properties, never the array's members.
        {"<<print $inv[0]." + kCursor + ">>", ".", "name", "<<print $inv[0].name>>"},
        {"<<print $inv[$gold]." + kCursor + ">>", ".", "my_weight", "<<print $inv[$gold].my_weight>>"},
        {"<<print $inv[0].my" + kCursor + ">>", "", "my_weight", "<<print $inv[0].my_weight>>"},
    };
    for (const bool snippets : {false, true}) {
        Story story(head + "Hi." + tail, snippets ? editor_capabilities() : neovim_capabilities());
        for (const auto& c : cases) {
            const std::string context = c.marked + " [" + c.trigger + "] snippets " + std::to_string(snippets);
            const json items = story.complete_at(head + c.marked + tail, c.trigger);
            const std::string& text = story.text();
            const std::size_t cursor = (head + c.marked).find(kCursor);
            const int line = static_cast<int>(std::count(text.begin(), text.begin() + cursor, '\n'));
            json item = item_named(items, c.item);
            for (const auto& candidate : items) {
                if (item.is_null() && candidate.value("label", "") == c.item) item = candidate;
            }
            ASSERT_FALSE(item.is_null()) << context << ": " << items;
            const std::string want = snippets && !c.want_snippets.empty() ? c.want_snippets : c.want;
            auto lines_at = [&](const std::string& written) {
                const std::size_t count = std::count(want.begin(), want.end(), '\n');
                std::string out = line_at(written, line);
                for (std::size_t i = 1; i <= count; ++i) out += "\n" + line_at(written, line + static_cast<int>(i));
                return out;
            };
            const std::string by_edit = story.accept(item);
            EXPECT_EQ(lines_at(by_edit), want) << context;
            if (c.neovim) EXPECT_EQ(lines_at(neovim_writes(text, cursor, items, item)), want) << context;
            // No two items eglot reads alike write different texts.
            std::map<std::string, std::string> by_proxy;
            for (const auto& other : items) {
                const std::string proxy = other.value("insertText", other.value("label", ""));
                const std::string written = story.accept(other);
                const auto [it, fresh] = by_proxy.emplace(proxy, written);
                EXPECT_TRUE(fresh || it->second == written) << context << ": two items read " << proxy;
            }
            if (!snippets) {
                const std::string by_eglot = eglot_writes(text, cursor, items);
                if (!by_eglot.empty()) EXPECT_EQ(lines_at(by_eglot), want) << context << items;
            }
            Story fresh(by_edit);
            EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << context << "\n" << by_edit << fresh.diagnostics();
        }
        // An array's own members are no element's property.
        std::set<std::string> labels;
        for (const auto& item : story.complete_at(head + "<<print $inv." + kCursor + ">>" + tail, ".")) {
            labels.insert(item["label"].get<std::string>());
        }
        EXPECT_FALSE(labels.contains("[0].length")) << labels.size();
        EXPECT_TRUE(labels.contains("push()") && labels.contains("[0].my_weight")) << labels.size();
        labels.clear();
        for (const auto& item : story.complete_at(head + "<<print $inv[0]." + kCursor + ">>" + tail, ".")) {
            labels.insert(item["label"].get<std::string>());
        }
        EXPECT_EQ(labels, (std::set<std::string>{"name", "my_weight"}));
        // Variables and properties are offered by the whole name typed.
        std::set<std::string> names;
        for (const auto& item : story.complete_at(head + "<<print $my_go" + kCursor + ">>" + tail)) {
            names.insert(item["label"].get<std::string>());
        }
        EXPECT_EQ(names, std::set<std::string>{"$my_gold"});
    }
}

namespace {

// The names of the story variables `items` offers (by data, or by a label
// that starts with "$").
std::set<std::string> variables_offered(const json& items) {
    std::set<std::string> out;
    for (const auto& item : items) {
        if (item.contains("data") && item["data"].value("type", "") == "variable") out.insert(item["data"]["name"]);
        const std::string label = item.value("label", "");
        if (label.starts_with('$')) out.insert(label);
    }
    return out;
}

// The property path of `flow`'s variable `name` ("0.qty"), if the view
// shows it.
const json* flow_property(const json& flow, const std::string& name, const std::string& path) {
    const json* node = nullptr;
    for (const auto& v : flow["variables"]) {
        if (v["name"] == name) node = &v;
    }
    std::size_t from = 0;
    while (node && from <= path.size()) {
        const std::size_t dot = std::min(path.find('.', from), path.size());
        const std::string piece = path.substr(from, dot - from);
        const json* next = nullptr;
        for (const auto& p : (*node)["properties"]) {
            if (p["name"] == piece) next = &p;
        }
        node = next;
        from = dot + 1;
    }
    return node;
}

}  // namespace

// Where a variable cannot stand in code, no variable item is offered: over
// one of TwineScript's operator words (of a call inside a string argument
// too), over an object literal's key or one being typed, after
// a part of link markup given to a macro, after the dot of an element (or
// of a property of one) whose properties the story does not show. Where one
// can stand nearby, it still is; whatever is offered reads back clean.
TEST(CompletionWritesE2E, NoVariableIsOfferedWhereNoneCanStand) {
    const std::string head = story_data("2.37.3") +
                             ":: StoryInit\n<<set $gold to 0>><<set $total to 0>><<set $foo to []>>"
                             "<<set $hero to {}>>\n\n:: Start\n";
    const std::string tail = "\n[[Cellar]]\n\n:: Cellar\nC. <<print $gold + $total + $foo + $hero>>\n";
    std::vector<std::pair<std::string, std::string>> none;  // marked text, trigger
    // SugarCube's operator words, as its own desugaring lists them.
    for (const std::string word :
         {"to", "eq", "neq", "is", "isnot", "gt", "gte", "lt", "lte", "and", "or", "not", "def", "ndef"}) {
        none.push_back({"<<if $gold " + word + kCursor + " 1>>x<</if>>", ""});
        none.push_back({"<<set _x to $gold " + word.substr(0, 1) + kCursor + word.substr(1) + " 1>>", ""});
    }
    for (const auto& marked : {
             "<<set $x to" + kCursor + " 1>>",
             "<<set $x to `a${$gold to" + kCursor + "}`>>",
             "<<set $o to {name" + kCursor + ": 1}>>",
             "<<set $o to {a: 1, name" + kCursor + " : 2}>>",
             "<<set $o to {\n  name" + kCursor + ": 1\n}>>",
             // A key being typed, its colon not yet written.
             "<<set $o to {na" + kCursor,
             "<<set $o to {a: 1, na" + kCursor + "}>>",
             "<<set $o to {a: [1, 2],\n  na" + kCursor + "\n}>>",
             // An operator word of a call that a string argument holds.
             "<<link 'Call <<set $x t" + kCursor + "o true>>'>><</link>>",
             "<<link \"Call <<if $gold i" + kCursor + "s 1>>x<</if>>\">><</link>>",
             "<<include [[Cellar]" + kCursor + "]>>",
             "<<link [[Go|Cellar][$gold to 1]" + kCursor + "]>><</link>>",
             "Story text $foo[0]." + kCursor,
             "<<print $hero[0].name." + kCursor + ">>",
             "<<print $foo[0].g" + kCursor + ">>",
             "Story text $foo[0].g" + kCursor,
         }) {
        none.push_back({marked, ""});
    }
    for (const auto& marked : {"Story text $foo[0]." + kCursor, "<<print $hero[0].name." + kCursor + ">>"}) {
        none.push_back({marked, "."});
    }
    const std::pair<std::string, std::string> some[] = {
        {"<<set $x to t" + kCursor + ">>", "$total"},
        {"<<set $o to {name: $go" + kCursor + "}>>", "$gold"},
        {"<<set $o to {name: g" + kCursor + "}>>", "$gold"},
        {"<<set $x to $gold ? g" + kCursor + " : 1>>", "$gold"},
        {"<<link [[Go|Cellar][$total to $go" + kCursor + "]]>><</link>>", "$gold"},
        {"<<link [[Go|Cellar][$total to g" + kCursor + "]]>><</link>>", "$gold"},
        // In code "[" opens an array: no link markup.
        {"<<set $o to {k: [], s: [g" + kCursor + "]}>>", "$gold"},
        {"<<print $foo[g" + kCursor + "]>>", "$gold"},
        // An array's element, a call's argument and a string's call: values.
        {"<<set $o to [1, g" + kCursor + "]>>", "$gold"},
        {"<<set $o to {a: f(1, g" + kCursor + ")}>>", "$gold"},
        {"<<link 'Call <<set $x to g" + kCursor + ">>'>><</link>>", "$gold"},
    };
    Story story(head + "Hi." + tail);
    for (const auto& [marked, trigger] : none) {
        const json items = story.complete_at(head + marked + tail, trigger);
        const std::string context = marked + " [" + trigger + "]";
        EXPECT_TRUE(variables_offered(items).empty()) << context << ": " << items;
        for (const auto& item : items) {
            const std::string written = story.accept(item);
            Story fresh(written);
            EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << context << "\n" << written << fresh.diagnostics();
        }
    }
    for (const auto& [marked, name] : some) {
        const json items = story.complete_at(head + marked + tail);
        const json item = item_named(items, name);
        ASSERT_FALSE(item.is_null()) << marked << ": " << items;
        const std::string written = story.accept(item);
        Story fresh(written);
        EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << marked << "\n" << written << fresh.diagnostics();
    }
}

// A variable is known as an array when the story reads or gives its
// elements by index, or calls its push or pop: after its dot come the
// array's length and methods. A property the story gives an element by
// index comes after that element's dot; written, it reads back, through a
// fresh server, as that property of that element.
TEST(CompletionWritesE2E, AnArrayIsKnownByItsIndexPushAndPop) {
    const std::string init = story_data("2.37.3") + ":: StoryInit\n<<set $inv to []>><<set $hero to []>>\n\n";
    const std::string tail = "\n[[Cellar]]\n\n:: Cellar\nC.\n";
    const struct {
        std::string uses;    // the passage that tells the shape
        std::string marked;  // completion there
        std::string item;    // the label of an item that must be offered
        std::string want;    // the line it writes
        std::string path;    // the property the written line reads, as the variable view shows it
    } cases[] = {
        {"<<print $inv[0]>>", "<<print $inv." + kCursor + ">>", "length", "<<print $inv.length>>", "length"},
        {"<<run $inv.push(\"x\")>>", "<<print $inv." + kCursor + ">>", "length", "<<print $inv.length>>", "length"},
        {"<<run $inv.pop()>>", "<<print $inv.le" + kCursor + ">>", "length", "<<print $inv.length>>", "length"},
        {"<<set $inv[0] to \"x\">>", "<<run $inv." + kCursor + ">>", "push()", "<<run $inv.push()>>", "push"},
        {"<<set $inv[0].qty to 2>>", "<<print $inv[0]." + kCursor + ">>", "qty", "<<print $inv[0].qty>>", "0.qty"},
        {"<<set $inv[0].qty to 2>>", "<<print $inv[1].q" + kCursor + ">>", "qty", "<<print $inv[1].qty>>", "1.qty"},
        {"<<set $inv[0].qty to 2>>", "<<print $inv." + kCursor + ">>", "[0].qty", "<<print $inv[0].qty>>", "0.qty"},
        {"<<set $hero[0].name.first to \"A\">>", "<<print $hero[0].name." + kCursor + ">>", "first",
         "<<print $hero[0].name.first>>", "0.name.first"},
    };
    for (const auto& c : cases) {
        const std::string head = init + ":: Uses\n" + c.uses + "\n\n:: Start\n";
        Story story(head + "Hi." + tail);
        const std::string text = head + c.marked + tail;
        const std::string trigger = text.substr(text.find(kCursor) - 1, 1) == "." ? "." : "";
        const json items = story.complete_at(text, trigger);
        json item;
        for (const auto& candidate : items) {
            if (candidate.value("label", "") == c.item) item = candidate;
        }
        ASSERT_FALSE(item.is_null()) << c.uses << " " << c.marked << ": " << items;
        const std::string written = story.accept(item);
        const int line = story.line_of(":: Start") + 1;
        EXPECT_EQ(line_at(written, line), c.want) << c.uses;
        Story fresh(written);
        EXPECT_TRUE(errors_in(fresh.diagnostics()).empty()) << written << fresh.diagnostics();
        std::smatch variable;
        ASSERT_TRUE(std::regex_search(c.want, variable, std::regex(R"(\$\w+)")));
        const json flow = fresh.call("tolm/variableFlow", {{"workspace_uri", uri_of(fresh.root())}});
        const json* read = flow_property(flow, variable.str(), c.path);
        ASSERT_TRUE(read) << c.uses << " " << c.want;
        bool read_in_start = false;
        for (const auto& at : (*read)["read_in"]) read_in_start = read_in_start || at["passage_name"] == "Start";
        EXPECT_TRUE(read_in_start) << c.want << " " << *read;
    }
    // An empty array alone tells nothing, nor does an element read by a
    // key computed while the story runs.
    for (const std::string uses : {"", "<<print $inv[_i]>>", "<<print $inv[$gold].qty>>"}) {
        const std::string head = init + ":: Uses\n" + uses + "\n\n:: Start\n";
        Story story(head + "Hi." + tail);
        EXPECT_TRUE(story.complete_at(head + "<<print $inv." + kCursor + ">>" + tail, ".").empty()) << uses;
    }
}
