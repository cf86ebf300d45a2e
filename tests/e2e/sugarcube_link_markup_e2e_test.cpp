// SugarCube stories over the real binary: what the editor shows for link
// markup as SugarCube reads it (external links by the story's format
// version, markup SugarCube shows as text, links in table cells, image
// links) and for passages whose tags only look special.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

std::string story_data(const std::string& version) {
    return ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
           "\"format-version\": \"" + version + "\", \"start\": \"Start\"}\n\n";
}

// The quoted names of a code's messages, sorted.
std::vector<std::string> named(const json& list, const std::string& code) {
    std::vector<std::string> out;
    for (const auto& d : with_code(list, code)) {
        const std::string message = d["message"];
        const std::size_t open = message.find('\'');
        out.push_back(message.substr(open + 1, message.find('\'', open + 1) - open - 1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

using Names = std::vector<std::string>;

const std::string kLinks =
    ":: Start\n"
    "[[Music by K. M.|incompetech.com]] [[Manual|docs/manual.html]] [[Notes|notes\\a]]\n"
    "[[Mr. Smith]] [[Help?]] [[Forced|~www.x.org]] <<link \"Read\" \"rules.txt\">><</link>>\n";

}  // namespace

// A link target that names no passage and carries an address character of
// the story's SugarCube version is an external link: no broken link. The
// version follows edits of StoryData.
TEST(SugarCubeLinkMarkupE2E, ExternalLinksFollowTheFormatVersion) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/data.tw", story_data("2.36.1"));
    write_file(root + "/story.tw", kLinks);
    const std::string data = uri_of(root + "/data.tw");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    // Up to 2.36: any of / . ? #.
    EXPECT_EQ(named(server.last(story), "BrokenLink"), (Names{"notes\\a", "rules.txt", "www.x.org"}))
        << server.last(story).dump();

    // From 2.37: any of / \ ?.
    server.open(data, story_data("2.36.1"));
    server.change(data, 2, json::array({{{"text", story_data("2.37.3")}}}));
    server.settle();
    EXPECT_EQ(named(server.last(story), "BrokenLink"),
              (Names{"Mr. Smith", "incompetech.com", "rules.txt", "www.x.org"}))
        << server.last(story).dump();

    // A passage of the name makes it a link again.
    server.change(data, 3, json::array({{{"text", story_data("2.37.3") + ":: docs/manual.html\n[[Start]]\n"}}}));
    server.settle();
    EXPECT_TRUE(named(server.last(data), "UnreachablePassage").empty()) << server.last(data).dump();
}

// Without a version the newest rule holds.
TEST(SugarCubeLinkMarkupE2E, ExternalLinksWithoutAVersion) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw",
               ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\n\n" +
                   kLinks);
    SyncServer server(dir, root);
    server.settle();
    EXPECT_EQ(named(server.last(uri_of(root + "/story.tw")), "BrokenLink"),
              (Names{"Mr. Smith", "incompetech.com", "rules.txt", "www.x.org"}));
}

// Link markup SugarCube shows as text gets a warning over its "[[" and links
// nowhere; the link on the next line and the link in a table cell are links.
TEST(SugarCubeLinkMarkupE2E, LinkMarkupAsSugarCubeReadsIt) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", story_data("2.37.3") +
                                       ":: Start\n"
                                       "[[Go on|First\n"
                                       "[[Second]]\n"
                                       "|!Item|!Where|\n"
                                       "|Sword|[[Sword|Armoury]]|\n"
                                       "[[Stay|StayB][$a to 1][$b to 2]]\n\n"
                                       ":: First\n[[Start]]\n\n"
                                       ":: Second\n[[Start]]\n\n"
                                       ":: Armoury\n[[Start]]\n\n"
                                       ":: StayB\n[[Start]]\n");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    const json list = server.last(story);
    EXPECT_TRUE(with_code(list, "BrokenLink").empty()) << list.dump();
    EXPECT_EQ(named(list, "UnreachablePassage"), (Names{"First", "StayB"})) << list.dump();
    const auto warnings = with_code(list, "format:sc-malformed-link");
    ASSERT_EQ(warnings.size(), 2u) << list.dump();
    EXPECT_EQ(warnings[0]["range"], range(4, 0, 4, 2));
    EXPECT_EQ(warnings[0]["severity"], 2);
    EXPECT_EQ(warnings[0]["message"],
              "Unterminated link markup: `[[` has no closing `]]` on its line, so SugarCube shows it as text");
    EXPECT_EQ(warnings[1]["range"], range(8, 0, 8, 2));
    EXPECT_EQ(warnings[1]["message"],
              "Malformed link markup: a link takes one setter only (`[[Text|Passage][$x to 1]]`), so SugarCube "
              "shows it as text");
}

// A link splits at its first "|", "->" or "<-" outside a double-quoted
// string, as SugarCube's link lexer does; the rest, separators too, is the
// other part. A trailing "|" stays in the target: a broken link.
TEST(SugarCubeLinkMarkupE2E, LinksSplitAtTheirFirstSeparator) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", story_data("2.37.3") +
                                       ":: Start\n"
                                       "[[A|B|C]] [[Go->A->B]] [[Back<-Home<-Start]] [[Home<-B|C]]\n"
                                       "[[\"a|b\" said->Home]] [[\"x<-y\"->Far Away]]\n"
                                       "[[\xE3\x83\x92\xE3\x83\x80|END A-1|]]\n\n"
                                       ":: B|C\n[[Start]]\n\n"
                                       ":: A->B\n[[Start]]\n\n"
                                       ":: Back\n[[Start]]\n\n"
                                       ":: Home\n[[Start]]\n\n"
                                       ":: Far Away\n[[Start]]\n\n"
                                       ":: END A-1\n[[Start]]\n");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    const json list = server.last(story);
    EXPECT_EQ(named(list, "BrokenLink"), (Names{"END A-1|"})) << list.dump();
    EXPECT_EQ(named(list, "UnreachablePassage"), (Names{"END A-1"})) << list.dump();
    // The target after the first "|" goes to its passage.
    const json definition = (*server.client.request(
        "textDocument/definition",
        json{{"textDocument", {{"uri", story}}}, {"position", {{"line", 4}, {"character", 4}}}}))["result"];
    ASSERT_TRUE(definition.is_object()) << definition;
    EXPECT_EQ(definition["range"]["start"]["line"], 8) << definition;
}

// The link part of image markup is its target whole, as SugarCube's lexer
// reads it: no "|", "->" or "<-" splits it, in the text or as a macro's
// argument. Each goes to its passage, the editor goes from the target to
// it, and a rename writes there what a fresh server reads back.
TEST(SugarCubeLinkMarkupE2E, ImageLinkTargetsAreNeverSplit) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string text = story_data("2.37.3") +
                             ":: Start\n"
                             "[img[a.png][A|B]] [img[Map|a.png][A->B]] <<link [img[a.png][B<-A]]>><</link>>\n\n"
                             ":: A|B\n[[Start]]\n\n"
                             ":: A->B\n[[Start]]\n\n"
                             ":: B<-A\n[[Start]]\n";
    write_file(root + "/story.tw", text);
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    const json list = server.last(story);
    EXPECT_EQ(named(list, "BrokenLink"), Names{}) << list.dump();
    EXPECT_EQ(named(list, "UnreachablePassage"), Names{}) << list.dump();
    const auto request_at = [&](std::size_t offset) {
        const std::size_t line_start = text.rfind('\n', offset) + 1;
        return json{{"textDocument", {{"uri", story}}},
                    {"position",
                     {{"line", std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')},
                      {"character", offset - line_start}}}};
    };
    const int header_line = static_cast<int>(std::count(text.begin(), text.begin() + text.find(":: A|B"), '\n'));
    const json definition = (*server.client.request("textDocument/definition", request_at(text.find("|B]]") + 1)))["result"];
    ASSERT_TRUE(definition.is_object()) << definition;
    EXPECT_EQ(definition["range"]["start"]["line"], header_line) << definition;

    for (const std::string name : {"Bob's \"Den\"", "Two  words"}) {
        json params = request_at(text.find(":: A|B") + 3);
        params["newName"] = name;
        const json edit = (*server.client.request("textDocument/rename", params))["result"];
        ASSERT_TRUE(edit.is_object()) << edit;
        const std::string renamed = apply_text_edits(text, edit["changes"][story]);
        EXPECT_NE(renamed.find("[img[a.png][" + name + "]]"), std::string::npos) << renamed;
        TempDir other;
        write_file(other.path + "/story/story.tw", renamed);
        const json fresh = fresh_diagnostics(other.path + "/story").at(uri_of(other.path + "/story/story.tw"));
        EXPECT_EQ(named(fresh, "BrokenLink"), Names{}) << renamed;
        EXPECT_EQ(named(fresh, "UnreachablePassage"), Names{}) << renamed;
    }
}

// A passage tagged "Script" (an author's own tag) holds SugarCube markup for
// <<include>>: no JavaScript errors.
TEST(SugarCubeLinkMarkupE2E, OnlyLowerCaseSpecialTagsAreSpecial) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", story_data("2.37.3") +
                                       ":: Start\n<<include \"Lib\">>\n\n"
                                       ":: Lib [Script]\n<<set $gold to 5>>You have ''$gold'' coins. [[Start]]\n\n"
                                       ":: Code [script]\nsetup.x = 1;\n");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    const json list = server.last(story);
    EXPECT_TRUE(with_code(list, "format:sc-js").empty()) << list.dump();
    EXPECT_TRUE(named(list, "UnreachablePassage").empty()) << list.dump();
}

// An element of passage markup with data-passage is a link to that passage,
// its value read as the browser reads it: edges, broken links and
// reachability follow, and the editor goes from the value to the passage.
// Elements where SugarCube reads no markup link nowhere.
TEST(SugarCubeLinkMarkupE2E, DataPassageElementsAreLinks) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    const std::string start =
        ":: Start\n"
        "<button data-passage='Next'>Go</button>\n"
        "<a DATA-Passage=\"Caf&eacute;\" data-setter=\"$cup to 1\">Coffee</a>\n"
        "<span data-passage=\"Tea&rsquo;s &amp Cake&hellip;\">Tea</span>\n"
        "<a data-passage=\"Gone\">Lost</a>\n"
        "{{{<a data-passage=\"Shown\">x</a>}}}\n"
        "<<script>>$('<a data-passage=\"Code\">x</a>');<</script>>\n\n";
    write_file(root + "/story.tw", story_data("2.37.3") + start +
                                       ":: Next\nEnd.\n\n"
                                       ":: Caf\xC3\xA9\nA cup. [[Start]]\n\n"
                                       ":: Tea\xE2\x80\x99s & Cake\xE2\x80\xA6\nCrumbs. [[Start]]\n");
    const std::string story = uri_of(root + "/story.tw");
    SyncServer server(dir, root);
    server.settle();
    const json list = server.last(story);
    EXPECT_EQ(named(list, "BrokenLink"), (Names{"Gone"})) << list.dump();
    EXPECT_TRUE(named(list, "UnreachablePassage").empty()) << list.dump();
    // Start leads on; Next leads nowhere.
    EXPECT_EQ(named(list, "DeadEndPassage"), (Names{"Next"})) << list.dump();

    const auto line_of = [&](const std::string& needle) {
        const std::string text = read_file(root + "/story.tw");
        const std::size_t at = text.find(needle);
        return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    const json definition = (*server.client.request(
        "textDocument/definition",
        json{{"textDocument", {{"uri", story}}}, {"position", {{"line", line_of("<a DATA-Passage")}, {"character", 20}}}}))
        ["result"];
    ASSERT_TRUE(definition.is_object()) << definition;
    EXPECT_EQ(definition["range"]["start"]["line"], line_of(":: Caf")) << definition;
}
