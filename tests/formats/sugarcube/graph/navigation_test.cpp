// Navigation that SugarCube performs beyond links and the classic navigation
// macros: input boxes that go to a passage on Enter, <<back>> and <<return>>
// without arguments, data-init-passage in the interface, story variables set
// inside macro bodies, and <<display>> up to version 2.36.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/uri/url.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/sugarcube/graph/nav_resolve.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {
namespace {

using tolm_core::graph::EdgeType;
using tolm_core::workspace::FormatVersion;

tolm_core::passage::Passage parse_one(SugarCubePlugin& plugin, const std::string& text) {
    auto r = plugin.parse_mut("file:///s/a.tw", text);
    EXPECT_EQ(r.passages.size(), 1u) << text;
    return r.passages.empty() ? tolm_core::passage::Passage{} : r.passages.front();
}

// "target (hint) = written text" for every link; the written text is the
// link's target span, or its span where it has none.
std::vector<std::string> links_of(const std::string& text, const tolm_core::passage::Passage& p) {
    std::vector<std::string> out;
    for (const auto& l : p.links) {
        const tolm_core::ByteRange r = l.target_span ? *l.target_span : l.span;
        const std::string hint = l.type_hint == EdgeType::Include ? "include" : "go";
        const std::string written = text.substr(p.base_offset + r.start, r.end - r.start);
        out.push_back(std::string(l.target.view()) + " (" + hint + ") = " + written);
    }
    return out;
}

TEST(SugarCubeNavigation, LinksOfInputBoxesGoingBackAndTheInterface) {
    struct Case {
        std::string passage;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {":: P\n<<textbox \"$name\" \"\" \"Greet\">>", {"Greet (go) = Greet"}},
        {":: P\n<<numberbox \"$age\" 18 \"Check\">>", {"Check (go) = Check"}},
        {":: P\n<<textbox \"$name\" \"\" \"Greet\" autofocus>>", {"Greet (go) = Greet"}},
        {":: P\n<<textbox \"$name\" \"\" [[Greet]]>>", {"Greet (go) = Greet"}},
        {":: P\n<<textbox \"$name\" \"\" Greet>>", {"Greet (go) = Greet"}},
        {":: P\n<<textbox \"$name\" \"\" $next>>", {"$next (go) = <<textbox \"$name\" \"\" $next>>"}},
        {":: P\n<<textbox \"$name\" \"a b\" autofocus>>", {}},  // the keyword, not a passage
        {":: P\n<<numberbox \"_n\" 0>>", {}},
        {":: P\n<<numberbox \"$n\" 0 5>>", {}},  // a number is no passage name
        // A call its handler refuses makes no box to press Enter in.
        {":: P\n<<textbox \"name\" \"\" \"Greet\">>", {}},
        {":: P\n<<numberbox \"$n\" \"many\" \"Check\">>", {}},
        // Going back names no passage but leaves the passage all the same.
        {":: P\n<<return>>", {" (go) = <<return>>"}},
        {":: P\n<<if true>><<back>><</if>>", {" (go) = <<back>>"}},
        {":: P\n<<return \"Back\">>", {" (go) = <<return \"Back\">>"}},
        {":: StoryInterface\n<div data-init-passage=\"Title\"></div><div data-passage=\"Menu\"></div>",
         {"Title (include) = Title", "Menu (include) = Menu"}},
        {":: P\n<div data-init-passage=\"Title\"></div>", {}},  // only the interface is rendered so
    };
    for (const auto& c : cases) {
        SugarCubePlugin plugin;
        EXPECT_EQ(links_of(c.passage, parse_one(plugin, c.passage)), c.want) << c.passage;
    }
}

// Every argument of <<actions>> is a link of its own, written where that
// argument is: the same name twice is two links, and link markup among the
// arguments keeps the target it writes.
TEST(SugarCubeNavigation, EachActionsArgumentIsItsOwnLink) {
    const std::string text = ":: P\n<<actions \"A\" 'A' [[A]] [[x|A]] Hall \"Back\\\\slash [1]\">>";
    SugarCubePlugin plugin;
    const auto p = parse_one(plugin, text);
    std::vector<std::string> written;
    for (const auto& l : p.links) {
        ASSERT_TRUE(l.target_span) << l.target.view();
        written.push_back(std::string(l.target.view()) + " @" + std::to_string(p.base_offset + l.target_span->start));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"A @16", "A @20", "A @25", "A @33", "Hall @37",
                                                 "Back\\slash [1] @43"}));
    EXPECT_EQ(links_of(text, p).back(), "Back\\slash [1] (go) = Back\\\\slash [1]");
}

TEST(SugarCubeNavigation, StoryVariablesSetInsideMacroBodiesLeadToPassages) {
    const std::string options =
        ":: Options\n"
        "<<link \"Todo\">><<set $tab = \"quests\">><<replace \"#sub\">><<include $tab>><</replace>><</link>>\n"
        "<<if $x>><<set $tab to 'stats'>><<else>><<set $go to \"Hall\">><</if>>\n"
        "<div><<include $tab>></div>\n"
        "<<link \"Go\" $go>><</link>>\n";
    SugarCubePlugin plugin;
    tolm_core::document::Document doc;
    doc.uri = "file:///s/a.tw";
    doc.passages.push_back(parse_one(plugin, options));
    const auto map = plugin.build_document_var_string_map(doc);
    EXPECT_EQ(map, (types::VarStringMap{{"$go", {{"Hall"}}}, {"$tab", {{"quests", "stats"}}}}));
    tolm_core::workspace::Workspace ws(tolm_core::uri::Url::parse("file:///s").value());
    ws.insert_document(doc);
    EXPECT_EQ(plugin.build_var_string_map(ws), map);

    // The top-level include and the nested one name the same passages: each
    // gives its own edges; the link macro's passage argument goes too.
    const auto links = plugin.resolve_dynamic_navigation_links(doc.passages[0], map, std::nullopt);
    using L = types::ResolvedNavLink;
    EXPECT_EQ(links, (std::vector<L>{{"quests", "via $tab", EdgeType::Include},
                                     {"stats", "via $tab", EdgeType::Include},
                                     {"quests", "via $tab", EdgeType::Include},
                                     {"stats", "via $tab", EdgeType::Include},
                                     {"Hall", "via $go", EdgeType::Navigation}}));
}

TEST(SugarCubeNavigation, AVariableLeadsToItsLiteralValuesWhateverElseItIsGiven) {
    // $bad is given a literal in one file and a computed text in another;
    // $ok only literals; $cls the two literal results of a conditional;
    // $gone only computed values.
    SugarCubePlugin plugin;
    tolm_core::document::Document a;
    a.uri = "file:///s/a.tw";
    a.passages.push_back(parse_one(plugin,
                                   ":: A\n<<set $bad to \"Act 2 Bad 1\", $ok to 'Hall'>>"
                                   "[[Ask->$bad]]<<goto $ok>><<link \"Run\" $cls>><</link>><<include $bad>>"
                                   "<<goto $gone>>"));
    tolm_core::document::Document b;
    b.uri = "file:///s/b.tw";
    b.passages.push_back(
        parse_one(plugin, ":: B\n<<if $x>><<set $bad to \"Act 2 \" + $cls.toUpperFirst() + \" Bad 1\">><</if>>"
                          "<<set $cls = $x ? 'a' : 'b'>><<set $gone to 'Act ' + $n>>"));
    tolm_core::workspace::Workspace ws(tolm_core::uri::Url::parse("file:///s").value());
    ws.insert_document(a);
    ws.insert_document(b);
    // The maps list the literals only: a variable given none is left out.
    EXPECT_EQ(plugin.build_document_var_string_map(b), (types::VarStringMap{{"$cls", {{"a", "b"}}}}));
    const auto map = plugin.build_var_string_map(ws);
    EXPECT_EQ(map, (types::VarStringMap{{"$bad", {{"Act 2 Bad 1"}}}, {"$cls", {{"a", "b"}}}, {"$ok", {{"Hall"}}}}));
    const auto links = plugin.resolve_dynamic_navigation_links(a.passages[0], map, std::nullopt);
    using L = types::ResolvedNavLink;
    EXPECT_EQ(links, (std::vector<L>{{"Hall", "via $ok", EdgeType::Navigation},
                                     {"Act 2 Bad 1", "via $bad", EdgeType::Include},
                                     {"Act 2 Bad 1", "via $bad", EdgeType::Navigation},
                                     {"a", "via $cls", EdgeType::Navigation},
                                     {"b", "via $cls", EdgeType::Navigation}}));
}

TEST(SugarCubeNavigation, DisplayIncludesUpToVersionTwoThirtySix) {
    SugarCubePlugin plugin;
    const auto p =
        parse_one(plugin, ":: P\n<<replace \"#footer\">><<display 'Stats'>><</replace>><<display \"Menu\">>\n");
    struct Case {
        std::optional<FormatVersion> version;
        std::size_t links;
    };
    const std::vector<Case> cases = {{FormatVersion{2, 36, 1}, 2}, {FormatVersion{2, 30, 0}, 2},
                                     {FormatVersion{2, 37, 0}, 0}, {FormatVersion{2, 37, 3}, 0},
                                     {std::nullopt, 0}};
    for (const auto& c : cases) {
        const auto links = plugin.resolve_dynamic_navigation_links(p, {}, c.version);
        ASSERT_EQ(links.size(), c.links);
        if (c.links == 0) continue;
        EXPECT_EQ(links[0], (types::ResolvedNavLink{"Stats", "via <<display>>", EdgeType::Include}));
        EXPECT_EQ(links[1].target, "Menu");
    }
}

TEST(SugarCubeNavigation, FormatVersionsRead) {
    using tolm_core::workspace::parse_format_version;
    struct Case {
        std::string text;
        std::optional<FormatVersion> want;
    };
    const std::vector<Case> cases = {
        {"2.36.1", FormatVersion{2, 36, 1}},  {" 2.37.3 ", FormatVersion{2, 37, 3}}, {"2.36", FormatVersion{2, 36, 0}},
        {"2", FormatVersion{2, 0, 0}},        {"2.37.0-beta.2", FormatVersion{2, 37, 0}},
        {"", std::nullopt},                   {"v2.36.1", std::nullopt},              {"2..1", std::nullopt},
        {"2.36.1.4", std::nullopt},           {"2.x", std::nullopt},                  {"99999999999.1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_format_version(c.text), c.want) << c.text;
    EXPECT_LT((FormatVersion{2, 36, 9}), (FormatVersion{2, 37, 0}));

    // The workspace's version is that of the format in use.
    tolm_core::workspace::Workspace ws(tolm_core::uri::Url::parse("file:///s").value());
    EXPECT_EQ(ws.format_version(), std::nullopt);
    ws.metadata = tolm_core::workspace::StoryMetadata{tolm_core::passage::StoryFormat::SugarCube, "2.36.1"};
    EXPECT_EQ(ws.format_version(), (FormatVersion{2, 36, 1}));
    ws.config.format = "Harlowe";
    EXPECT_EQ(ws.format_version(), std::nullopt);
}

}  // namespace
}  // namespace tolm_formats::sugarcube
