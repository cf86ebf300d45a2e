/*
 * Checks the two built-in tables of special passages, one matched by passage name and one by tag,
 * against rows written out by hand. expect_rows compares a table with its rows position by
 * position, so an entry that moves fails just as a changed one does. It leaves out the scaffold,
 * which the table tests check themselves. The last test edits returned lists and then asks for
 * fresh ones.
 */
#include "formats/sugarcube/special_passages.hpp"

#include <gtest/gtest.h>

using namespace tolm_core::passage;
using namespace tolm_formats::sugarcube::special_passages;

namespace {

struct Row {
    const char* name;
    SpecialPassageBehavior behavior;
    // Empty means the definition carries no run order, as for widget; that differs from 0, the
    // order of StoryInit and init.
    std::optional<std::int32_t> run_order;
    bool contributes_variables;
    bool participates_in_graph;
};

void expect_rows(const std::vector<SpecialPassageDef>& defs, const std::vector<Row>& rows, bool by_tag) {
    // A size mismatch returns before the loop, which indexes both lists with one counter.
    ASSERT_EQ(defs.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& d = defs[i];
        const auto& r = rows[i];
        EXPECT_EQ(d.name, r.name) << i;
        EXPECT_EQ(d.behavior, r.behavior) << r.name;
        EXPECT_EQ(d.run_order, r.run_order) << r.name;
        EXPECT_EQ(d.matched_by_tag, by_tag) << r.name;
        EXPECT_EQ(d.contributes_variables, r.contributes_variables) << r.name;
        EXPECT_EQ(d.participates_in_graph, r.participates_in_graph) << r.name;
        EXPECT_EQ(d.layer, SpecialPassageLayer::Format) << r.name;
    }
}

SpecialPassageBehavior of(SpecialPassageBehaviorKind k) { return SpecialPassageBehavior::of(k); }

}  // namespace

TEST(SugarCubeSpecialPassages, NameMatchedTable) {
    using K = SpecialPassageBehaviorKind;
    const std::vector<Row> rows = {
        {"StoryInit", of(K::Startup), 0, true, false},
        {"PassageReady", of(K::PassageReady), 50, true, true},
        {"PassageDone", SpecialPassageBehavior::make_custom("PassageDone"), 200, true, true},
        {"PassageHeader", of(K::ChromeInterceptor), 90, true, true},
        {"PassageFooter", of(K::ChromeInterceptor), 110, true, true},
        {"StoryCaption", of(K::Chrome), 100, false, true},
        {"StoryMenu", of(K::Chrome), 101, false, true},
        {"StoryBanner", of(K::Chrome), 102, false, true},
        {"StorySubtitle", of(K::Chrome), 103, false, false},
        {"StoryAuthor", of(K::Chrome), 104, false, false},
        {"StoryDisplayTitle", of(K::Chrome), 105, false, false},
        {"StoryShare", of(K::Chrome), 106, false, false},
        {"StoryInterface", of(K::StructureTemplate), 107, false, true},
    };
    const auto defs = name_matched_special_passages();
    expect_rows(defs, rows, false);
    // A failed ASSERT in expect_rows ends that helper but not this test, so the count is asserted
    // again before defs[0] is read.
    ASSERT_EQ(defs.size(), 13u);
    EXPECT_EQ(defs[0].scaffold, (Scaffold{"_format_special_passages.twee", "StoryInit", ""}));
    // StoryInit, at index 0, is the one name-matched entry with a scaffold, so the loop starts at
    // 1.
    for (std::size_t i = 1; i < defs.size(); ++i) EXPECT_FALSE(defs[i].scaffold) << defs[i].name;
}

TEST(SugarCubeSpecialPassages, TagMatchedTable) {
    const std::vector<Row> rows = {
        {"init", of(SpecialPassageBehaviorKind::Startup), 0, true, false},
        {"widget", SpecialPassageBehavior::make_custom("Widget"), std::nullopt, false, false},
    };
    const auto defs = tag_matched_special_passages();
    expect_rows(defs, rows, true);
    for (const auto& d : defs) EXPECT_FALSE(d.scaffold) << d.name;
}

TEST(SugarCubeSpecialPassages, EveryCallReturnsAnIndependentList) {
    auto first = name_matched_special_passages();
    first[0].name = "Changed";
    first[0].scaffold.reset();
    first.pop_back();
    const auto second = name_matched_special_passages();
    ASSERT_EQ(second.size(), 13u);
    EXPECT_EQ(second[0].name, "StoryInit");
    EXPECT_TRUE(second[0].scaffold);

    auto tags = tag_matched_special_passages();
    // Entry 1 is widget, whose run order is empty: a 5 seen in the next call would mean the calls
    // share one list.
    tags[1].run_order = 5;
    EXPECT_FALSE(tag_matched_special_passages()[1].run_order);
}
