// Completion and on-type closing inside links, through the real binary, with
// the answer applied to the text as an editor applies it. Accepting a passage
// item writes the name once and "]]" only where the link is not closed yet,
// whether the cursor ends the link's target or went back into it; a column
// past the end of its line counts as the line's end, for every request that
// writes at the cursor, in every story format.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

// Marks the cursor in the lines of the tables below; it is not part of the text.
const std::string kCursor = "‸";

std::string story_data(const std::string& format) {
    if (format.empty()) return "";
    return ":: StoryData\n{\"format\": \"" + format + "\", \"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\"}\n\n";
}

std::size_t utf16_units(const std::string& s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

class LinkCompletionE2E : public ::testing::Test {
protected:
    // `more` holds passages the story has besides Start, Cellar and Dark Hall.
    void start(const std::string& format, const std::string& more = "") {
        base = story_data(format) + ":: Start\nHello.\n\n:: Cellar\nDark.\n\n:: Dark Hall\nWide.\n\n" + more + ":: Typing\n";
        const auto folder = std::filesystem::path(dir.path) / "story";
        write_file(folder / "story.tw", base);
        uri = "file://" + folder.string() + "/story.tw";
        ASSERT_TRUE(client.request("initialize", initialize_params("file://" + folder.string())));
        client.notify("initialized");
        ASSERT_TRUE(client.request("tolm/clientReady"));
        ASSERT_TRUE(client.wait_for_notification("tolm/formatDetected"));
        text = base;
        client.notify("textDocument/didOpen",
                      json{{"textDocument", {{"uri", uri}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}});
        line = static_cast<int>(std::count(base.begin(), base.end(), '\n'));
    }

    // The last line of the story becomes `marked` without its cursor mark,
    // followed by `rest`; the cursor goes where the mark was.
    void type_line(const std::string& marked, const std::string& rest = "") {
        const std::size_t mark = marked.find(kCursor);
        ASSERT_NE(mark, std::string::npos) << marked;
        const std::string plain = marked.substr(0, mark) + marked.substr(mark + kCursor.size());
        text = base + plain + rest;
        column = static_cast<int>(utf16_units(marked.substr(0, mark)));
        client.notify("textDocument/didChange", json{{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                                     {"contentChanges", json::array({{{"text", text}}})}});
    }

    json request(const std::string& method, json params) {
        params["textDocument"] = {{"uri", uri}};
        auto reply = client.request(method, params);
        EXPECT_TRUE(reply) << method;
        return reply ? (*reply)["result"] : json();
    }

    json complete(const std::string& trigger, int extra_columns = 0) {
        json params{{"position", {{"line", line}, {"character", column + extra_columns}}}};
        if (!trigger.empty()) params["context"] = {{"triggerKind", 2}, {"triggerCharacter", trigger}};
        return request("textDocument/completion", params);
    }

    // The cursor's line of `whole` (the text with an answer applied).
    std::string typed_line(const std::string& whole) const {
        const std::string tail = whole.substr(base.size());
        return tail.substr(0, tail.find_first_of("\r\n"));
    }

    // The cursor's line once the item's edit is applied, as eglot and VS Code do.
    std::string accepted(const json& item) const {
        if (!item.contains("textEdit")) return "no edit in " + item.dump();
        return typed_line(apply_text_edits(text, json::array({item["textEdit"]})));
    }

    static json item_labelled(const json& items, const std::string& label) {
        if (items.is_array()) {
            for (const auto& item : items) {
                if (item["label"] == label) return item;
            }
        }
        return json{{"label", label}};
    }

    TempDir dir;
    LspTestClient client{in_dir(dir)};
    std::string uri;
    std::string base;
    std::string text;
    int version = 1;
    int line = 0;
    int column = 0;
};

}  // namespace

TEST_F(LinkCompletionE2E, AcceptingAPassageInALinkWritesTheNameAndClosesOnlyAnOpenLink) {
    start("SugarCube");
    const struct {
        std::string marked;
        std::string trigger;
        std::string label;
        std::string want;
        std::string rest = "";
    } cases[] = {
        // The target typed up to the cursor, the link open or closed.
        {"[[‸", "[", "Cellar", "[[Cellar]]"},
        {"[[Cel‸", "", "Cellar", "[[Cellar]]"},
        {"[[Cel‸]]", "", "Cellar", "[[Cellar]]"},
        {"[[Cel‸ and on", "", "Cellar", "[[Cellar]] and on"},
        // Back inside a closed link: the rest of the word goes, no second "]]".
        {"[[Cel‸lar]]", "", "Cellar", "[[Cellar]]"},
        {"[[Cel‸  ]]", "", "Cellar", "[[Cellar  ]]"},
        {"[[‸Cellar]]", "", "Dark Hall", "[[Dark Hall]]"},
        {"[[‸Cellar]]", "[", "Dark Hall", "[[Dark Hall]]"},
        {"[[Dark Ha‸ll]] and on", "", "Dark Hall", "[[Dark Hall]] and on"},
        {"🙂 [[Cel‸lar]] 🙂", "", "Cellar", "🙂 [[Cellar]] 🙂"},
        {"[[Cel‸lar]]", "", "Cellar", "[[Cellar]]", "\r\nMore.\r\n"},
        // The target part of links with a text, a setter or an arrow.
        {"[[Go down|Cel‸lar]]", "", "Cellar", "[[Go down|Cellar]]"},
        {"[[Go down|Cel‸lar][$x to 1]]", "", "Cellar", "[[Go down|Cellar][$x to 1]]"},
        {"[[Go down->Cel‸lar]]", "", "Cellar", "[[Go down->Cellar]]"},
        {"[[Cel‸lar<-Go down]]", "", "Cellar", "[[Cellar<-Go down]]"},
        // After "->" (and before "<-"), the link open or closed.
        {"[[Go->‸", "", "Cellar", "[[Go->Cellar]]"},
        {"[[Go->Cel‸", "", "Cellar", "[[Go->Cellar]]"},
        {"[[Go -> Cel‸", "", "Dark Hall", "[[Go -> Dark Hall]]"},
        {"[[Go->‸]]", "", "Cellar", "[[Go->Cellar]]"},
        {"[[Go->Cel‸ and [[Start]]", "", "Cellar", "[[Go->Cellar]] and [[Start]]"},
        {"[[A-B->Cel‸", "", "Cellar", "[[A-B->Cellar]]"},
        {"[[Go|Cel‸", "", "Cellar", "[[Go|Cellar]]"},
        {"[[Cel‸<-Go]]", "", "Cellar", "[[Cellar<-Go]]"},
        {"[[‸<-Go]]", "", "Cellar", "[[Cellar<-Go]]"},
        {"[[Cel‸lar|", "", "Cellar", "[[Cellar|"},
        // A "]]" further on that closes another link, or on the next line,
        // leaves this one open.
        {"[[Cel‸ or [[Start]]", "", "Cellar", "[[Cellar]] or [[Start]]"},
        {"[[Cel‸", "", "Cellar", "[[Cellar]]", "\r\n]]\n"},
    };
    for (const auto& c : cases) {
        type_line(c.marked, c.rest);
        const json items = complete(c.trigger);
        ASSERT_TRUE(items.is_array()) << c.marked << ": " << items;
        EXPECT_EQ(accepted(item_labelled(items, c.label)), c.want) << c.marked;
    }
}

// In a link, SugarCube is offered only the names whose link it reads back
// in the form being typed: a name holding an unclosed double quote is no
// link target, one with quotes, "&", "<" or a dash is; a name holding "|",
// "->" or "<-" is one only after the link's first separator, where SugarCube
// splits it. In a macro's string argument the name goes in escaped. A fresh
// server reads every accepted link as a link to its passage.
TEST_F(LinkCompletionE2E, OnlyNamesThatTheLinkReadsBackAreOffered) {
    const std::string names[] = {"Say \"hi", "It's \"quoted\"", "R&D <Lab>", "Chapter-One", "C:\\Temp",
                                 "a<-b",     "x|y",             "p->q"};
    start("SugarCube",
          ":: Say \"hi\nA.\n\n:: It's \"quoted\"\nB.\n\n:: R&D <Lab>\nC.\n\n:: Chapter-One\nD.\n\n:: C:\\\\Temp\nE.\n\n"
          ":: a<-b\nF.\n\n:: x|y\nG.\n\n:: p->q\nH.\n\n");
    const struct {
        std::string marked;
        std::vector<std::string> refused;
    } forms[] = {
        {"[[‸", {"Say \"hi", "a<-b", "x|y", "p->q"}},
        {"[[Go->‸", {"Say \"hi"}},
        {"[[Go|‸]]", {"Say \"hi"}},
        {"[[‸<-Go]]", {"Say \"hi", "a<-b", "x|y", "p->q"}},
    };
    for (const auto& [marked, refused] : forms) {
        type_line(marked);
        const json items = complete("");
        ASSERT_TRUE(items.is_array()) << marked << ": " << items;
        for (const std::string& name : names) {
            const json item = item_labelled(items, name);
            if (std::find(refused.begin(), refused.end(), name) != refused.end()) {
                EXPECT_FALSE(item.contains("textEdit")) << marked << ": " << item;
                continue;
            }
            ASSERT_TRUE(item.contains("textEdit")) << marked << " " << name << ": " << items;
            const std::string line_text = accepted(item);
            TempDir fresh_dir;
            const std::string root = fresh_dir.path + "/story";
            write_file(root + "/story.tw", base + "[[Start]] " + line_text + "\n");
            SyncServer fresh(fresh_dir, root);
            const auto reply = fresh.client.request("tolm/graph", json::object({{"workspace_uri", uri_of(root)}}));
            ASSERT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no reply");
            const json& graph = (*reply)["result"];
            std::vector<std::string> targets;
            for (const auto& edge : graph["edges"]) {
                if (edge["source"] == "Typing" && edge["target"] != "Start") targets.push_back(edge["target"]);
            }
            EXPECT_EQ(targets, std::vector<std::string>{name}) << marked << ": " << line_text;
        }
    }
    // After a second separator the cursor is in the link's text, or in a
    // target that holds the separator: no name completes it.
    for (const std::string marked : {"[[Cellar<-Go|‸", "[[Go->Cellar|‸", "[[Go|Cellar->‸"}) {
        type_line(marked);
        const json items = complete("");
        EXPECT_FALSE(item_labelled(items, "Chapter-One").contains("textEdit")) << marked << ": " << items;
    }
    // A string argument takes every name, escaped.
    type_line("<<goto \"‸");
    const json item = item_labelled(complete("\""), "Say \"hi");
    EXPECT_EQ(accepted(item), "<<goto \"Say \\\"hi") << item;
}

TEST_F(LinkCompletionE2E, AColumnPastTheLineEndIsTheLineEnd) {
    start("SugarCube");
    // Completion: the edit starts and ends within the line.
    const struct {
        std::string marked;
        int past;
        std::string label;
        std::string want;
        std::string rest = "";
    } completions[] = {
        {"[[Cel‸", 1, "Cellar", "[[Cellar]]"},
        {"[[Cel‸", 40, "Cellar", "[[Cellar]]", "\r\n"},
        {"🙂 [[Cel‸", 2, "Cellar", "🙂 [[Cellar]]"},
        {"<<set $gold to 1>> $gol‸", 3, "$gold", "<<set $gold to 1>> $gold"},
        {"<<if‸", 2, "<<if condition>>…<</if>>", "<<if ${1:condition}>>"},
    };
    for (const auto& c : completions) {
        type_line(c.marked, c.rest);
        const json item = item_labelled(complete("", c.past), c.label);
        ASSERT_TRUE(item.contains("textEdit")) << c.marked << ": " << item;
        const json& range = item["textEdit"]["range"];
        EXPECT_EQ(range["end"], (json{{"line", line}, {"character", column}})) << c.marked << ": " << item;
        EXPECT_EQ(accepted(item).substr(0, c.want.size()), c.want) << c.marked;
    }

    // Hover: a global object's name that ends the line is explained there.
    type_line("State‸");
    const json hover = request("textDocument/hover", {{"position", {{"line", line}, {"character", column + 4}}}});
    ASSERT_TRUE(hover.is_object()) << hover;
    EXPECT_EQ(hover["range"], range(line, 0, line, 5)) << hover;
}

// Harlowe, Chapbook, Snowman and a story without a format propose no
// completion (nothing to accept into a link); in every format, typing the
// second "]" of a link closes it at the line's end, whatever column past
// the end the editor names, and a link that is closed already gets nothing.
class LinkClosingE2E : public LinkCompletionE2E, public ::testing::WithParamInterface<std::string> {};

TEST_P(LinkClosingE2E, TypedBracketClosesTheLinkAtTheLineEnd) {
    start(GetParam());
    if (GetParam() != "SugarCube") {
        type_line("[[Cel‸lar]]");
        EXPECT_TRUE(complete("").is_null());
    }
    const struct {
        std::string marked;  // after the typed "]"
        int past;
        std::string want;
    } cases[] = {
        {"[[]‸", 0, "[[]]"},
        {"[[]‸", 3, "[[]]"},
        {"🙂 [[]‸", 1, "🙂 [[]]"},
        {"[[]‸]", 2, "[[]]"},
    };
    for (const auto& c : cases) {
        type_line(c.marked, "\r\nMore.\r\n");
        const json edits = request("textDocument/onTypeFormatting",
                                   {{"position", {{"line", line}, {"character", column + c.past}}},
                                    {"ch", "]"},
                                    {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
        EXPECT_EQ(typed_line(apply_text_edits(text, edits)), c.want) << c.marked << " +" << c.past << ": " << edits;
        if (edits.is_array()) {
            for (const auto& edit : edits) {
                EXPECT_LE(edit["range"]["start"]["character"].get<int>(), column) << c.marked << ": " << edits;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, LinkClosingE2E,
                         ::testing::Values("SugarCube", "Harlowe", "Chapbook", "Snowman", ""),
                         [](const auto& info) { return info.param.empty() ? std::string("NoFormat") : info.param; });
