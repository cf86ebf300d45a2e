// The plugin's variable reports after a real parse: the tree view and one
// passage's references and temporary variables, in file positions read from
// the current texts.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/uri/url.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/plugin/source_text_provider.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {
namespace {

using types::PropertyKind;

// The tests here parse two in-memory story files and check the reports built from them, with a map
// as the source of file text. The parse records the variables; the texts passed with each report
// call serve to turn places within a passage into file offsets and lines. Both must therefore hold
// the same strings, which Parsed arranges, and dropping a text afterwards shows what a report
// falls back on. A URI absent from the map gives nullopt, which differs from a file whose text is
// empty.
class Texts : public plugin::SourceTextProvider {
public:
    std::optional<std::string> get_source_text(std::string_view uri) const override {
        auto it = texts.find(std::string(uri));
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::string> texts;
};

const std::string kA = "file:///s/a.tw";
const std::string kB = "file:///s/b.tw";
// Line 3 of a.tw is Start's body line 0; "$hero" starts at byte 35.
const std::string kTextA =
    ":: StoryInit\n"
    "<<set $gold to 1>>\n"
    ":: Start\n"
    "<<set $hero to {hp: 3}>><<set _i to 0>>\n"
    "$hero.hp _i $gold\n"
    "<<set $bag to []>><<set $bag.length to 0>>\n";
const std::string kTextB = ":: Other\n<<set _i to 2>>$gold\n";

struct Parsed {
    Parsed() {
        plugin.parse_mut(kA, kTextA);
        plugin.parse_mut(kB, kTextB);
        texts.texts = {{kA, kTextA}, {kB, kTextB}};
    }
    SugarCubePlugin plugin;
    Texts texts;
    tolm_core::workspace::Workspace workspace{tolm_core::uri::Url::parse("file:///s").value()};
};

// Searches the top level only, not the properties. The result points into nodes, so the caller
// must keep that vector alive and unchanged while using it; an absent name gives nullptr.
const types::VariableTreeNode* find(const std::vector<types::VariableTreeNode>& nodes, std::string_view name) {
    for (const auto& n : nodes) {
        if (n.name == name) return &n;
    }
    return nullptr;
}

}  // namespace

TEST(PluginVariableReports, TreeHoldsStoryVariablesInFilePositions) {
    Parsed p;
    const auto tree = p.plugin.build_variable_tree(p.texts, p.workspace);
    std::vector<std::string> names;
    for (const auto& n : tree) names.push_back(n.name);
    // The names come back sorted, not in text order, where $gold is first and $bag last.
    EXPECT_EQ(names, (std::vector<std::string>{"$bag", "$gold", "$hero"}));  // temporaries stay out

    const auto* hero = find(tree, "$hero");
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->kind, PropertyKind::Object);
    ASSERT_EQ(hero->properties.size(), 1u);
    EXPECT_EQ(hero->properties[0].full_name, "$hero.hp");
    ASSERT_FALSE(hero->written_in.empty());
    const auto& write = hero->written_in.front();
    EXPECT_EQ(write.file_uri, kA);
    EXPECT_EQ(write.passage_name, "Start");
    EXPECT_EQ(write.line, 3u);
    ASSERT_TRUE(write.span);
    EXPECT_EQ(kTextA.substr(write.span->start, 5), "$hero");

    const auto* gold = find(tree, "$gold");
    ASSERT_TRUE(gold);
    EXPECT_TRUE(gold->initialized_at_start);
    EXPECT_EQ(gold->read_in.size(), 2u);  // Start in a.tw and Other in b.tw
    // Writing $bag.length does not turn the array into an object.
    EXPECT_EQ(find(tree, "$bag")->kind, PropertyKind::Array);
}

TEST(PluginVariableReports, PassageReferencesAndTemporariesStayInTheirPassage) {
    Parsed p;
    const auto refs = p.plugin.extract_passage_variable_refs(p.texts, p.workspace, "Start");
    ASSERT_FALSE(refs.empty());
    // The search gives 32, and the 9 bytes of the header line put the start of the body at 41. A
    // span counted from the body instead of the file could fall below that.
    const std::size_t body = kTextA.find(":: Start\n") + 9;
    // Makes the test fail if no read of $hero.hp is reported, since the checks inside the loop
    // would then never run.
    bool hero_hp = false;
    for (const auto& r : refs) {
        EXPECT_EQ(r.passage_name, "Start");
        EXPECT_NE(r.variable_name.front(), '_');
        ASSERT_TRUE(r.span_start && r.span_end) << r.variable_name;
        EXPECT_GE(*r.span_start, body);
        EXPECT_LE(*r.span_end, kTextA.size());
        if (r.variable_name == "$hero.hp" && !r.is_write) {
            hero_hp = true;
            EXPECT_EQ(r.line, 4u);
            EXPECT_EQ(kTextA.substr(*r.span_start, 8), "$hero.hp");
        }
    }
    EXPECT_TRUE(hero_hp);

    const auto temps = p.plugin.extract_passage_temp_variables(p.texts, p.workspace, "Start");
    // Other writes an _i too, so one write and one read here show that its write is kept out.
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].name, "_i");
    EXPECT_EQ(temps[0].write_count, 1u);
    EXPECT_EQ(temps[0].read_count, 1u);
    ASSERT_EQ(temps[0].references.size(), 2u);
    EXPECT_EQ(temps[0].references[0].line, 3u);
    EXPECT_EQ(temps[0].references[1].line, 4u);

    // Passage names match by exact case, and a name that matches nothing gives an empty list.
    EXPECT_TRUE(p.plugin.extract_passage_variable_refs(p.texts, p.workspace, "start").empty());
    EXPECT_TRUE(p.plugin.extract_passage_temp_variables(p.texts, p.workspace, "Nowhere").empty());
}

TEST(PluginVariableReports, WithoutATextSpansAreAbsentAndLinesBodyRelative) {
    Parsed p;
    // The parse is already done, so the references remain and only their conversion to file
    // positions lacks its input.
    p.texts.texts.erase(kA);
    const auto refs = p.plugin.extract_passage_variable_refs(p.texts, p.workspace, "Start");
    ASSERT_FALSE(refs.empty());
    for (const auto& r : refs) {
        EXPECT_FALSE(r.span_start.has_value());
        EXPECT_LE(r.line, 2u);
    }
    // b.tw still converts.
    const auto other = p.plugin.extract_passage_variable_refs(p.texts, p.workspace, "Other");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].line, 1u);
    ASSERT_TRUE(other[0].span_start);
    EXPECT_EQ(kTextB.substr(*other[0].span_start, 5), "$gold");
}

}  // namespace tolm_formats::sugarcube
