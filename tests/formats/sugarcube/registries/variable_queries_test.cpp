/*
 * Checks the query side of the variable tree: kind inference, lookups by dotted path, name sets,
 * and the way back from a body offset to a path. Each test starts from an empty VariableTree,
 * records accesses, mostly through read_at, and then compares what the queries return, so nothing
 * carries over between tests. Two sorts of name run through the cases: persistent ones such as
 * $player, found without naming a passage, and temporary ones such as _pos, whose path lookups
 * depend on the passage they were recorded in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/sugarcube/registries/variable_tree.hpp"

namespace vt = tolm_formats::sugarcube::registries::variable_tree;
using tolm_formats::types::PropertyKind;
using vt::NO_NODE;
using vt::Span;
using vt::VarAccessKind;
using vt::VariableTree;

namespace {

// Records a read of `name` + `path` at `start` in a body, with segment spans
// derived from the text.
void read_at(VariableTree& tree, const std::string& name, const std::string& path, std::uint64_t start,
             const std::string& passage = "P", const std::string& file = "f", bool temporary = false) {
    // The name is the first segment, and each path part follows one dot that belongs to no span.
    // For $player with stats.hp at 0 this gives 0..7, 8..13 and 14..16, and cursor ends on 16, the
    // end of the whole access.
    std::vector<Span> segs{{start, start + name.size()}};
    std::uint64_t cursor = start + name.size();
    std::size_t pos = 0;
    // pos may equal path.size(), so a trailing dot still yields an empty last segment. The empty
    // path needs its own test, since 0 <= 0 would otherwise add a segment to a bare name.
    while (!path.empty() && pos <= path.size()) {
        const std::size_t dot = path.find('.', pos);
        const std::size_t len = (dot == std::string::npos ? path.size() : dot) - pos;
        segs.push_back({cursor + 1, cursor + 1 + len});
        cursor += len + 1;
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
    tree.record_var(name, temporary, VarAccessKind::Read, passage, file, start, cursor, path, std::string_view{},
                    segs, std::nullopt, {});
}

}  // namespace

TEST(VariableQueries, KindInferenceFromChildren) {
    struct Case {
        std::vector<std::string> children;
        PropertyKind from_children;
        PropertyKind from_arena;
    };
    // The two inferences differ on a childless node: Scalar by children, Unknown by arena node.
    // One array-like name is enough, as push beside x gives Array. The whole name must match, case
    // included, so Pop and lengths end up as Object.
    const std::vector<Case> cases = {
        {{}, PropertyKind::Scalar, PropertyKind::Unknown},
        {{"0", "length"}, PropertyKind::Array, PropertyKind::Array},
        {{"pop"}, PropertyKind::Array, PropertyKind::Array},
        {{"push", "x"}, PropertyKind::Array, PropertyKind::Array},
        {{"Pop"}, PropertyKind::Object, PropertyKind::Object},
        {{"lengths"}, PropertyKind::Object, PropertyKind::Object},
    };
    for (const auto& c : cases) {
        VariableTree tree;
        // The bare read creates $v even when the row lists no children; without it get_variable
        // would find nothing for the first row.
        read_at(tree, "$v", "", 0);
        for (const auto& child : c.children) read_at(tree, "$v", child, 0);
        const auto v = tree.get_variable("$v");
        ASSERT_TRUE(v);
        EXPECT_EQ(tree.infer_kind_from_children(v->handle), c.from_children) << c.children.size();
        EXPECT_EQ(tree.infer_kind_from_arena_node(v->handle), c.from_arena) << c.children.size();
        EXPECT_EQ(tree.kind_at_path("$v"), c.from_children);
    }
    VariableTree tree;
    // An unrecorded path is an ordinary miss and gives nullopt, while passing the sentinel handle
    // is a caller's error and throws.
    EXPECT_EQ(tree.kind_at_path("$nothing"), std::nullopt);
    EXPECT_THROW((void)tree.infer_kind_from_children(NO_NODE), std::logic_error);
}

TEST(VariableQueries, LookupsByPathAndPassage) {
    VariableTree tree;
    read_at(tree, "$player", "stats.hp", 0);
    read_at(tree, "_pos", "x", 0, "Start", "f", true);
    read_at(tree, "_e", "", 0, "", "f", true);

    ASSERT_TRUE(tree.get_node_by_path("$player.stats"));
    EXPECT_EQ(tree.get_node_by_path("$player.stats")->node->name, "stats");
    EXPECT_EQ(tree.kind_at_path("$player.stats"), PropertyKind::Object);
    EXPECT_EQ(tree.kind_at_path("$player.stats.hp"), PropertyKind::Scalar);

    // Without a passage a temporary name is not found, even though only one passage uses it.
    EXPECT_FALSE(tree.get_node_by_path("_pos"));
    ASSERT_TRUE(tree.get_node_by_path_for_passage("_pos.x", "Start"));
    EXPECT_EQ(tree.get_node_by_path_for_passage("_pos.x", "Start")->node->name, "x");
    // A missing passage does not mean any passage: _pos from Start stays hidden, and just the
    // scope with the empty passage name, holding _e, is reached.
    EXPECT_FALSE(tree.get_node_by_path_for_passage("_pos", std::nullopt));
    EXPECT_TRUE(tree.get_node_by_path_for_passage("_e", std::nullopt));  // recorded with an empty passage name
    // For a persistent name the passage is ignored, so one that was never recorded does no harm.
    EXPECT_TRUE(tree.get_node_by_path_for_passage("$player.stats", "Anything"));
    EXPECT_EQ(tree.kind_at_path_for_passage("_pos", "Start"), PropertyKind::Object);
    EXPECT_EQ(tree.kind_at_path_for_passage("_pos", "Other"), std::nullopt);
}

TEST(VariableQueries, PathBeginningWithADotIsLookedUpAsIs) {
    VariableTree tree;
    // A variable recorded under an empty name yields the key ".x" for its property.
    tree.record_var("", false, VarAccessKind::Read, "P", "f", 0, 2, "x", std::string_view{}, {}, std::nullopt, {});
    // The key joins name, dot and segment, so the empty name gives ".x". The lookup must take a
    // leading dot as part of the key and not strip or split it off.
    ASSERT_TRUE(tree.get_node_by_path_for_passage(".x", "P"));
    EXPECT_EQ(tree.get_node_by_path_for_passage(".x", "P")->node->name, "x");
}

TEST(VariableQueries, NameSets) {
    VariableTree tree;
    read_at(tree, "$gold", "", 0);
    read_at(tree, "$player", "name", 0);
    read_at(tree, "_i", "", 0, "Start", "f", true);
    read_at(tree, "_j", "x", 0, "End", "f", true);

    EXPECT_EQ(tree.completion_names(), (std::set<std::string>{"$gold", "$player", "_i", "_j"}));
    // With no passage, or an unknown one, the set shrinks to the persistent names; a known passage
    // adds its own temporaries, so _j from End never shows up in Start.
    EXPECT_EQ(tree.completion_names_for_passage(std::nullopt), (std::set<std::string>{"$gold", "$player"}));
    EXPECT_EQ(tree.completion_names_for_passage("Nowhere"), (std::set<std::string>{"$gold", "$player"}));
    EXPECT_EQ(tree.completion_names_for_passage("Start"), (std::set<std::string>{"$gold", "$player", "_i"}));

    const auto map = tree.property_map();
    // $gold is left out for having no properties, and _j is left out for being temporary although
    // it has one.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("$player"), std::set<std::string>{"name"});

    EXPECT_EQ(tree.known_properties("_j"), std::set<std::string>{"x"});
    EXPECT_TRUE(tree.known_properties("$gold").empty());
    EXPECT_TRUE(tree.known_properties("$none").empty());

    const auto temps = tree.iter_temp_for_passage("End");
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].first, "_j");
    EXPECT_TRUE(tree.iter_temp_for_passage("Nowhere").empty());
}

TEST(VariableQueries, TemporaryNameInTwoPassagesResolvesToOne) {
    VariableTree tree;
    read_at(tree, "_t", "a", 0, "A", "f", true);
    read_at(tree, "_t", "b", 0, "B", "f", true);
    // The query takes a bare name, so either scope may answer. The test accepts {a} or {b} but not
    // the union, which would mean that two passages had been mixed.
    const auto props = tree.known_properties("_t");
    EXPECT_TRUE(props == std::set<std::string>{"a"} || props == std::set<std::string>{"b"});
}

TEST(VariableQueries, PathAtOffset) {
    VariableTree tree;
    // "xx $a.b yy": $a at 3..5, b at 6..7.
    read_at(tree, "$a", "b", 3);
    struct Case {
        std::uint64_t offset;
        std::optional<std::string> expect;
    };
    // Segment ends are inclusive: 5 is the dot yet still gives $a, and 7 is just past b. The
    // access ends at 7, but offsets up to 12 resolve to its last segment, and 13 does not.
    const std::vector<Case> cases = {
        {3, "$a"}, {4, "$a"}, {5, "$a"},
        {6, "$a.b"}, {7, "$a.b"}, {10, "$a.b"}, {12, "$a.b"}, {13, std::nullopt}, {0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tree.path_at_offset("f", "P", c.offset), c.expect) << c.offset;
    EXPECT_EQ(tree.path_at_offset("f", "Other", 6), std::nullopt);
    EXPECT_EQ(tree.path_at_offset("g", "P", 6), std::nullopt);

    // Temporary paths build from the variable name.
    read_at(tree, "_t", "x", 20, "P", "f", true);
    // Here _t covers 20..22 and x covers 23..24. The result carries no passage, although the
    // passage is part of the index key for temporary names.
    EXPECT_EQ(tree.path_at_offset("f", "P", 24), "_t.x");
    EXPECT_EQ(tree.path_at_offset("f", "P", 21), "_t");
}

TEST(VariableQueries, PathAtOffsetPicksThePropertyTheSegmentNames) {
    VariableTree tree;
    read_at(tree, "$p", "name", 0);  // $p.name at 0..7
    read_at(tree, "$p", "age", 10);  // $p.age at 10..16
    // Both properties hang under $p, so the segment under the offset must choose the child: name
    // covers 3..7 and age 13..16. Taking the first child of $p would answer $p.name for 14.
    EXPECT_EQ(tree.path_at_offset("f", "P", 14), "$p.age");
    EXPECT_EQ(tree.path_at_offset("f", "P", 5), "$p.name");
}
