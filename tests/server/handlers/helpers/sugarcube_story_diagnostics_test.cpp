// SugarCube stories as the editor sees them: which passages are dead ends,
// unreachable or empty, which links are broken, and which macro calls are
// unclosed, when links come through macro arguments, text formats, table
// cells and widget bodies, and when definitions live in other files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"

using namespace tolm_server::handlers::helpers;
using tolm_core::passage::StoryFormat;
using tolm_core::uri::Url;
using tolm_core::workspace::Workspace;

namespace {

// A SugarCube workspace whose files are parsed in the order they are added;
// `parse` again replaces a file, as an edit does.
struct Story {
    Story() { workspace.config.format = "sugarcube"; }

    void parse(const std::string& name, const std::string& text) {
        const std::string uri = "file:///p/" + name;
        auto [document, result] = parsing::parse_with_format_plugin(registry, Url::parse(uri).value(), text,
                                                                    StoryFormat::SugarCube, 0);
        workspace.insert_document(std::move(document));
        texts[uri] = text;
        format_diagnostics[uri] = result.diagnostic_groups;
    }

    // code -> "passage: message" (workspace findings) or "file: message"
    // (format findings), over every file.
    std::multimap<std::string, std::string> publish() {
        workspace.graph = graph::rebuild_graph(workspace, registry, StoryFormat::SugarCube);
        std::multimap<std::string, std::string> out;
        for (const auto& [uri, list] :
             diagnostics::build_all_diagnostics(diagnostics::analyze_with_format_vars(workspace, registry, texts), {'$', '_'},
                                                format_diagnostics, texts, workspace, workspace.config,
                                                registry.get(StoryFormat::SugarCube))) {
            for (const auto& d : list) out.emplace(d.code, uri.substr(10) + ": " + d.message);
        }
        return out;
    }

    Workspace workspace{Url::parse("file:///p").value()};
    tolm_formats::plugin::FormatRegistry registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    diagnostics::OpenDocumentsMap texts;
    diagnostics::FormatDiagnosticsMap format_diagnostics;
};

const std::string kData =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\n";

std::set<std::string> messages(const std::multimap<std::string, std::string>& all, const std::string& code) {
    std::set<std::string> out;
    auto [from, to] = all.equal_range(code);
    for (auto it = from; it != to; ++it) out.insert(it->second);
    return out;
}

std::string dead_end(const std::string& passage) {
    return "story.tw: Passage '" + passage + "' has no outgoing links (dead end)";
}
std::string unreachable(const std::string& passage) {
    return "story.tw: Passage '" + passage + "' is unreachable from start passage 'Start'";
}

}  // namespace

TEST(SugarCubeStoryDiagnostics, LinkMarkupArgumentsFormatsAndCellsAreFollowed) {
    Story story;
    story.parse("story.tw", kData +
                                ":: Start\n<<button [[Go|P1]]>><</button>>\n"
                                ":: P1\n<<link [[P2]]>><</link>> <<button OK>><</button>> <<link _text>><</link>>\n"
                                ":: P2\n<<goto [['P3']]>>\n"
                                ":: P3\nA //hint: [[P4]]// and ''[[P5]]''\n"
                                ":: P4\n|[[P6]]|cell|\n"
                                ":: P5\n* <<linkappend \"x\">>:\nmore [[P6]]\n<</linkappend>>\n"
                                ":: P6\nThe end.\n");
    const auto all = story.publish();
    // Every passage is reached and none but the last is a dead end; the
    // bare word and the variable given to a button or link alone are texts.
    EXPECT_EQ(messages(all, "UnreachablePassage"), std::set<std::string>{});
    EXPECT_EQ(messages(all, "DeadEndPassage"), std::set<std::string>{dead_end("P6")});
    EXPECT_EQ(messages(all, "BrokenLink"), std::set<std::string>{});
    EXPECT_EQ(messages(all, "format:sc-parse"), std::set<std::string>{});
}

TEST(SugarCubeStoryDiagnostics, PassagesOfOnlyLinksListsHeadingsOrCodeHaveContent) {
    Story story;
    story.parse("story.tw", kData +
                                ":: Start\n[[A]]\n"
                                ":: A\n* [[B]]\n"
                                ":: B\n!Title [[C]]\n"
                                ":: C\n> quoted\n"
                                ":: D\n/* only a comment */\n"
                                // Read as code by its name, yet an ordinary passage with text.
                                ":: Story JavaScript\nsetup.cls = \"warrior\";\n");
    const auto all = story.publish();
    EXPECT_EQ(messages(all, "EmptyPassage"), std::set<std::string>{"story.tw: Passage 'D' has no content"});
}

TEST(SugarCubeStoryDiagnostics, CallersFollowTheLinksOfWidgetBodies) {
    Story story;
    story.parse("story.tw", kData +
                                ":: Start\n<<travel>>\n"
                                ":: Forest\n<<choose \"Cave\">>\n"
                                ":: Cave\n[[Start]]\n"
                                ":: Lake\nA lake.\n");
    // The widgets live in a file read after the story.
    story.parse("widgets.tw",
                ":: Widgets [widget]\n"
                "<<widget \"travel\">><<if $x>>[[Forest]]<<else>><<roam>><</if>><</widget>>\n"
                "<<widget \"roam\">><<link \"Swim\" \"Lake\">><</link>><</widget>>\n"
                "<<widget \"choose\">>[[Pick|_args[0]]]<</widget>>\n");
    auto all = story.publish();
    // Start reaches Forest through travel and Lake through roam, called in
    // travel's body; a widget's own argument as a target stays dynamic.
    EXPECT_EQ(messages(all, "UnreachablePassage"), std::set<std::string>{unreachable("Cave")});
    EXPECT_EQ(messages(all, "DeadEndPassage"), (std::set<std::string>{dead_end("Forest"), dead_end("Lake")}));
    for (const auto& broken : messages(all, "BrokenLink")) EXPECT_EQ(broken.rfind("story.tw", 0), std::string::npos);

    // The widget's body changes: its callers follow the new body.
    story.parse("widgets.tw",
                ":: Widgets [widget]\n"
                "<<widget \"travel\">>[[Cave]]<</widget>>\n<<widget \"choose\">>[[Pick|_args[0]]]<</widget>>\n");
    all = story.publish();
    EXPECT_EQ(messages(all, "UnreachablePassage"),
              (std::set<std::string>{unreachable("Forest"), unreachable("Lake")}));
}

TEST(SugarCubeStoryDiagnostics, CustomContainersAreKnownWhereverAndWheneverDefined) {
    Story story;
    const std::string calls = kData + ":: Start\n<<box>>inside\n[[Next]]\n:: Next\n<<box>>closed<</box>>\n";
    const std::string unclosed = "story.tw: Unclosed block macro: <<box>>";
    // The caller is read before the definition.
    story.parse("story.tw", calls);
    story.parse("widgets.tw", ":: W [widget]\n<<widget \"box\" container>>[_contents]<</widget>>\n");
    EXPECT_EQ(messages(story.publish(), "format:sc-unclosed"), std::set<std::string>{unclosed});

    // Edited into a widget without a body: the call is no longer unclosed.
    story.parse("widgets.tw", ":: W [widget]\n<<widget \"box\">>[box]<</widget>>\n");
    EXPECT_TRUE(messages(story.publish(), "format:sc-unclosed").empty());

    // A second definition elsewhere: the first by file and position counts,
    // whichever file was read last, and removing it hands the name on.
    story.parse("widgets.tw", ":: W [widget]\n<<widget \"box\" container>>[_contents]<</widget>>\n");
    story.parse("z-more.tw", ":: M [widget]\n<<widget \"box\">>[box]<</widget>>\n");
    EXPECT_EQ(messages(story.publish(), "format:sc-unclosed"), std::set<std::string>{unclosed});
    story.parse("widgets.tw", ":: W\nNo widgets here.\n");
    EXPECT_TRUE(messages(story.publish(), "format:sc-unclosed").empty());
}
