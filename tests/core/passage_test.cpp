/*
 * Checks how story formats are read from text, how tags classify a passage, how variable
 * operations are ordered and what the built-in tables hold. The tests build small values by hand
 * and compare the results directly, without a workspace. The table tests pin exact sizes and
 * contents, so a change to the template or to a table has to be made here as well.
 */
#include "core/passage.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tolm_core::passage;

TEST(StoryFormat, ParsesNamesCaseInsensitively) {
    struct Case {
        const char* text;
        bool ok;
        StoryFormat format;
        const char* error;
    };
    // The error quotes the text in lower case but otherwise as given: the blank before "core"
    // survives as a second space after the colon, and "Ä" is folded along with the ASCII letters.
    const Case cases[] = {
        {"SUGARCUBE", true, StoryFormat::SugarCube, ""},
        {"SugarCube", true, StoryFormat::SugarCube, ""},
        {"harlowe", true, StoryFormat::Harlowe, ""},
        {"Sugar Cube", false, StoryFormat::Core, "Unsupported story format: sugar cube"},
        {" core", false, StoryFormat::Core, "Unsupported story format:  core"},
        {"ÄBC", false, StoryFormat::Core, "Unsupported story format: äbc"},
    };
    for (const auto& c : cases) {
        auto r = story_format_from_str(c.text);
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*r, c.format);
        } else {
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // What to_string writes must parse back to the same format.
    for (auto f : {StoryFormat::Core, StoryFormat::SugarCube, StoryFormat::Harlowe, StoryFormat::Chapbook,
                   StoryFormat::Snowman}) {
        auto r = story_format_from_str(to_string(f));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, f);
    }
}

TEST(Passage, ScriptAndStylesheetClassification) {
    Passage startup_tagged_script;
    startup_tagged_script.tags = {"script"};
    // The startup definition outranks the "script" tag, which by itself makes a script passage, as
    // capital_script shows below.
    startup_tagged_script.set_special_def(
        SpecialPassageDef{"init", SpecialPassageBehavior::of(SpecialPassageBehaviorKind::Startup)});
    EXPECT_FALSE(startup_tagged_script.is_script_passage());

    // Special tags are exact: capitals make an author's own tag.
    Passage capital_script;
    capital_script.tags = {"SCRIPT"};
    EXPECT_FALSE(capital_script.is_script_passage());
    capital_script.tags = {"script"};
    EXPECT_TRUE(capital_script.is_script_passage());

    Passage style;
    style.tags = {"Style"};
    EXPECT_FALSE(style.is_stylesheet_passage());
    style.tags = {"style"};
    EXPECT_TRUE(style.is_stylesheet_passage());

    Passage styles;
    styles.tags = {"styles"};
    EXPECT_FALSE(styles.is_stylesheet_passage());
}

TEST(Passage, VarsSortedBySpanIsStable) {
    Passage p;
    // "b" and "c" both start at 5, so "b" has to stay ahead: it is listed first and also ends
    // first.
    p.var_ops = {{"b", {5, 6}}, {"a", {1, 2}}, {"c", {5, 7}}};
    auto sorted = p.vars_sorted_by_span();
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0]->name, "a");
    EXPECT_EQ(sorted[1]->name, "b");
    EXPECT_EQ(sorted[2]->name, "c");
}

TEST(SpecialPassages, CoreTables) {
    EXPECT_EQ(kStoryDataTemplate.size(), 84u);
    // ordered_json keeps the keys as written; the plain json type sorts them and would hide a
    // change of order.
    auto json = nlohmann::ordered_json::parse(kStoryDataTemplate);
    std::vector<std::string> keys;
    for (auto& [k, v] : json.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ifid", "format", "format-version", "start"}));
    EXPECT_EQ(json["start"], "Start");

    auto core = twine_core_special_passages();
    ASSERT_EQ(core.size(), 6u);
    for (const auto& d : core) {
        EXPECT_EQ(d.participates_in_graph, d.name == "Start") << d.name;
        EXPECT_EQ(d.contributes_variables, d.name == "script") << d.name;
    }
    auto legacy = legacy_core_special_passages();
    ASSERT_EQ(legacy.size(), 2u);
    EXPECT_TRUE(legacy[1].contributes_variables);
    EXPECT_EQ(legacy[1].run_order, -1);
}
