// Whole SugarCube files through the plugin: which passages are special, what
// link markup links to, and what the format reports about the markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {
namespace {

plugin::ParseResult parse(const std::string& text) {
    SugarCubePlugin plugin;
    return plugin.parse_mut("file:///s/story.tw", text);
}

const tolm_core::passage::Passage& passage(const plugin::ParseResult& r, const std::string& name) {
    for (const auto& p : r.passages) {
        if (p.name == name) return p;
    }
    throw std::logic_error("no passage " + name);
}

std::vector<std::string> targets(const tolm_core::passage::Passage& p) {
    std::vector<std::string> out;
    for (const auto& link : p.links) out.emplace_back(link.target);
    return out;
}

std::vector<std::string> codes(const plugin::ParseResult& r, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& group : r.diagnostic_groups) {
        if (group.passage_name != name) continue;
        for (const auto& d : group.diagnostics) out.push_back(d.code);
    }
    return out;
}

// Only the lower-case tags are special: a passage tagged "Script" is markup
// (included with <<include>>), not JavaScript.
TEST(SugarCubeStoryMarkup, SpecialTagsAreExact) {
    const std::string body = "<<set $x to 1>>Hello ''there''. [[Hall]]\n";
    for (const std::string tag : {"Script", "SCRIPT", "Widget", "Stylesheet"}) {
        const auto r = parse(":: Lib [" + tag + "]\n" + body + ":: Hall\nx\n");
        const auto& lib = passage(r, "Lib");
        EXPECT_FALSE(lib.is_script_passage()) << tag;
        EXPECT_FALSE(lib.is_special) << tag;
        EXPECT_EQ(targets(lib), std::vector<std::string>{"Hall"}) << tag;
        EXPECT_TRUE(codes(r, "Lib").empty()) << tag;
    }
    const auto script = parse(":: Lib [script]\n" + body);
    EXPECT_TRUE(passage(script, "Lib").is_script_passage());
    EXPECT_FALSE(codes(script, "Lib").empty());  // the markup is no JavaScript
}

// Markup SugarCube shows as text links nowhere and gets a warning over its
// "[[" that says why; the link on the next line is a link of its own.
TEST(SugarCubeStoryMarkup, LinkMarkupSugarCubeShowsAsText) {
    const std::string text =
        ":: Start\n"
        "[[Go on|First\n"
        "[[Second]]\n"
        "[[Stay|StayB][$a to 1][$b to 2]]\n"
        "* ''[[Up|Top]b]]''\n"
        "<<link [[Stay|StayB][$a to 1][$b to 2]]>><</link>>\n"
        "[[Stay|StayB][$a to 1]]\n";
    const auto r = parse(text);
    const auto& start = passage(r, "Start");
    EXPECT_EQ(targets(start), (std::vector<std::string>{"Second", "StayB"}));
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& group : r.diagnostic_groups) {
        for (const auto& d : group.diagnostics) {
            EXPECT_EQ(d.code, "sc-malformed-link");
            EXPECT_EQ(d.severity, 1);
            found.emplace_back(text.substr(group.base_offset + d.start, d.end - d.start), d.message);
        }
    }
    ASSERT_EQ(found.size(), 3u);
    for (const auto& [written, message] : found) EXPECT_EQ(written, "[[");
    EXPECT_EQ(found[0].second,
              "Unterminated link markup: `[[` has no closing `]]` on its line, so SugarCube shows it as text");
    EXPECT_EQ(found[1].second,
              "Malformed link markup: a link takes one setter only (`[[Text|Passage][$x to 1]]`), so SugarCube "
              "shows it as text");
    EXPECT_NE(found[2].second.find("a `]` must be followed by"), std::string::npos);
}

// Link markup in the text may be a web address (the graph decides by the
// story's version); a link macro's argument and a target forced with '~'
// never are, and the '~' is no part of the target.
TEST(SugarCubeStoryMarkup, LinksThatMayBeWebAddresses) {
    const auto r = parse(
        ":: Start\n[[Manual|docs/a.html]] [[Forced|~docs/b.html]] [img[p.png][docs/c.html]] [[~Plain]]\n"
        "<<link [[Macro|docs/d.html]]>><</link>> <<goto \"docs/e.html\">>\n");
    const auto& start = passage(r, "Start");
    std::vector<std::pair<std::string, bool>> links;
    for (const auto& link : start.links) links.emplace_back(std::string(link.target), link.may_be_address);
    EXPECT_EQ(links, (std::vector<std::pair<std::string, bool>>{{"docs/a.html", true},
                                                                {"docs/b.html", false},
                                                                {"docs/c.html", true},
                                                                {"Plain", false},
                                                                {"docs/d.html", false},
                                                                {"docs/e.html", false}}));
    // The forced target's span leaves the '~' out.
    const std::string text = ":: Start\n[[Manual|docs/a.html]] [[Forced|~docs/b.html]]";
    const auto parsed = parse(text);
    const auto& p = parsed.passages.at(0);
    const auto& forced = p.links.at(1);
    ASSERT_TRUE(forced.target_span);
    EXPECT_EQ(text.substr(p.base_offset + forced.target_span->start,
                          forced.target_span->end - forced.target_span->start),
              "docs/b.html");
}

// A table cell holding a link with a bar is one cell linking to its target.
TEST(SugarCubeStoryMarkup, TableCellLinks) {
    const auto r = parse(":: Start\n|!Item|!Where|\n|Sword|[[Sword|Armoury]]|\n|[[Shield]]|<<link \"a|b\" \"Hall\">><</link>>|\n");
    EXPECT_EQ(targets(passage(r, "Start")), (std::vector<std::string>{"Armoury", "Shield", "Hall"}));
    EXPECT_TRUE(codes(r, "Start").empty());
}

}  // namespace
}  // namespace tolm_formats::sugarcube
