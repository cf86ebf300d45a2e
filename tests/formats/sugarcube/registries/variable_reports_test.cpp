/*
 * Checks the reports built from a variable tree: the sorted tree view, the state variable
 * registry, the references and temporaries of one passage, and the property map by shape. The
 * tests record accesses with body-relative positions through rec, then build a report with or
 * without a PassagePositionMap, which supplies the offset and line where each passage body starts.
 * With an entry, spans are shifted to file offsets; without one, each report has its own fallback.
 * A write to a path counts twice, as a direct access on the leaf and an inherited copy on the
 * variable above it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/sugarcube/registries/var_extract.hpp"
#include "formats/sugarcube/registries/variable_tree.hpp"

namespace vt = tolm_formats::sugarcube::registries::variable_tree;
namespace vx = tolm_formats::sugarcube::registries::var_extract;
namespace types = tolm_formats::types;
using vt::Span;
using vt::VarAccessKind;
using vt::VariableTree;

namespace {

// Unlike record_var, this takes the path before the kind and puts what most tests leave out at the
// end: no segments, no value spans, persistent. Mind the order of start, end and body when adding
// calls.
void rec(VariableTree& tree, const std::string& name, const std::string& path, VarAccessKind kind,
         const std::string& passage, const std::string& file, std::uint64_t start, std::uint64_t end,
         std::string_view body, std::vector<Span> segs = {}, std::optional<Span> value = std::nullopt,
         std::vector<Span> values = {}, bool temporary = false) {
    tree.record_var(name, temporary, kind, passage, file, start, end, path, body, segs, value, values);
}

// Body of passage P: "\n<<set $a.b to 1>>": $a at 7..9, b at 10..11, on body line 1.
constexpr std::string_view kBody = "\n<<set $a.b to 1>>";

// One write to $a.b creates two nodes. The node b gets the direct write at 7..11, and $a gets an
// inherited copy that carries the value span 1..19 instead.
VariableTree tree_with_path_write() {
    VariableTree tree;
    rec(tree, "$a", "b", VarAccessKind::Write, "P", "F", 7, 11, kBody, {{7, 9}, {10, 11}}, Span{1, 19},
        {{1, 19}, {1, 19}});
    return tree;
}

const vt::PassagePositionMap kMap = {{vt::PassageKey{"F", "P"}, vt::PassagePosition{100, 4}}};

}  // namespace

TEST(VariableReports, TreeViewConvertsPositionsThroughTheMap) {
    const VariableTree tree = tree_with_path_write();
    const auto nodes = tree.build_tree(kMap);
    ASSERT_EQ(nodes.size(), 1u);
    const auto& a = nodes[0];
    EXPECT_EQ(a.name, "$a");
    // The sigil is dropped and the name is put under State.variables; properties are then appended
    // with dots.
    EXPECT_EQ(a.state_path, "State.variables.a");
    ASSERT_EQ(a.written_in.size(), 1u);
    EXPECT_EQ(a.written_in[0].span, (Span{101, 119}));  // the inherited copy carries the value span
    EXPECT_EQ(a.written_in[0].line, 5u);
    EXPECT_TRUE(a.written_in[0].is_write);
    EXPECT_TRUE(a.read_in.empty());
    EXPECT_EQ(a.kind, types::PropertyKind::Object);
    // A variable that is written but not read counts as unused.
    EXPECT_TRUE(a.is_unused);
    EXPECT_FALSE(a.is_temporary);

    ASSERT_EQ(a.properties.size(), 1u);
    const auto& b = a.properties[0];
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.full_name, "$a.b");
    EXPECT_EQ(b.state_path, "State.variables.a.b");
    ASSERT_EQ(b.written_in.size(), 1u);
    // The span covers the whole access $a.b, 100 + 7 to 100 + 11, and not just the segment b.
    EXPECT_EQ(b.written_in[0].span, (Span{107, 111}));
    EXPECT_EQ(b.written_in[0].passage_name, "P");
    EXPECT_EQ(b.written_in[0].file_uri, "F");
    EXPECT_EQ(b.definition_line, 5u);
    // A leaf is Unknown in this view, not Scalar, as in the inference from the arena node.
    EXPECT_EQ(b.kind, types::PropertyKind::Unknown);

    // Without a map entry: no span, body lines.
    const auto bare = tree.build_tree({});
    // A span that can't be placed in the file is dropped, while the line falls back to the body
    // line, 1, instead of 4 + 1.
    EXPECT_EQ(bare[0].written_in[0].span, std::nullopt);
    EXPECT_EQ(bare[0].written_in[0].line, 1u);
    EXPECT_EQ(bare[0].properties[0].definition_line, 1u);
}

TEST(VariableReports, TreeViewSortsByNameAndCountsReadsByKind) {
    VariableTree tree;
    rec(tree, "$b", "", VarAccessKind::Update, "P", "F", 0, 2, "$b");
    rec(tree, "$ab", "z", VarAccessKind::Read, "P", "F", 0, 2, "$ab.z");
    rec(tree, "$ab", "y", VarAccessKind::Read, "P", "F", 0, 2, "$ab.y");
    rec(tree, "$a", "", VarAccessKind::Unset, "P", "F", 0, 2, "$a");
    // Seeding has to follow the recording, because marking a name the tree doesn't hold yet has no
    // effect.
    tree.mark_seeded("$a");
    const auto nodes = tree.build_tree({});
    ASSERT_EQ(nodes.size(), 3u);
    // The names were recorded as $b, $ab, $a and the properties as z, y, so the order checked here
    // comes from sorting and not from insertion.
    EXPECT_EQ(nodes[0].name, "$a");
    EXPECT_EQ(nodes[1].name, "$ab");
    EXPECT_EQ(nodes[2].name, "$b");
    EXPECT_TRUE(nodes[0].initialized_at_start);
    EXPECT_TRUE(nodes[0].read_in.empty());  // Unset is no read
    ASSERT_EQ(nodes[1].properties.size(), 2u);
    EXPECT_EQ(nodes[1].properties[0].name, "y");
    EXPECT_EQ(nodes[1].properties[1].name, "z");
    // $ab was never read on its own; the inherited copies of the reads of its properties are
    // enough to make it used.
    EXPECT_FALSE(nodes[1].is_unused);
    // An update counts as a read for the view, yet the variable is unused.
    EXPECT_TRUE(nodes[2].is_unused);
    // One Update is listed on both sides, so the two lists can't be added up to get the number of
    // accesses.
    EXPECT_EQ(nodes[2].read_in.size(), 1u);
    EXPECT_EQ(nodes[2].written_in.size(), 1u);
}

TEST(VariableReports, DefinitionLinePrefersTheFirstDirectWrite) {
    VariableTree tree;
    // Read on body line 0 of Q (body at line 10), then the write on body line 2 of R (body at line 50).
    rec(tree, "$v", "p", VarAccessKind::Read, "Q", "F", 0, 4, "$v.p");
    rec(tree, "$v", "p", VarAccessKind::Write, "R", "F", 6, 10, "\n\n$v.p");
    const vt::PassagePositionMap map = {{vt::PassageKey{"F", "Q"}, {0, 10}}, {vt::PassageKey{"F", "R"}, {0, 50}}};
    const auto nodes = tree.build_tree(map);
    EXPECT_EQ(nodes[0].properties[0].definition_line, 52u);
}

TEST(VariableReports, StateVariableRegistry) {
    const VariableTree tree = tree_with_path_write();
    // The registry is flat: entries are keyed by the recorded variable name, and the accesses of
    // the properties are gathered into the entry of their variable.
    const auto reg = vx::build_state_variable_registry_impl(tree, kMap);
    ASSERT_EQ(reg.size(), 1u);
    const auto& a = reg.at("$a");
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.display_name, "$a");
    EXPECT_EQ(a.properties, std::set<std::string>{"b"});
    // The variable's own node comes first, so the inherited copy stands before the direct write on
    // b.
    ASSERT_EQ(a.writes.size(), 2u);
    EXPECT_EQ(a.writes[0].kind, types::VarLocationKind::InheritedWrite);
    EXPECT_EQ(a.writes[0].span, (Span{101, 119}));
    EXPECT_EQ(a.writes[1].kind, types::VarLocationKind::DirectWrite);
    EXPECT_EQ(a.writes[1].span, (Span{107, 111}));
    EXPECT_EQ(a.writes[1].line, 0u);
    EXPECT_EQ(a.writes[1].column, 1u);
    EXPECT_EQ(a.writes[1].depth, 0u);
    EXPECT_TRUE(a.reads.empty());

    // Without the map the spans stay body-relative.
    const auto bare = vx::build_state_variable_registry_impl(tree, {});
    EXPECT_EQ(bare.at("$a").writes[1].span, (Span{7, 11}));

    // The key stays as recorded, while the sigil is added to or stripped from the other fields:
    // gold is displayed as $gold, and $silver is named silver.
    VariableTree names;
    rec(names, "gold", "", VarAccessKind::Read, "P", "F", 0, 4, "gold");
    rec(names, "$silver", "x", VarAccessKind::Read, "P", "F", 0, 9, "$silver.x");
    const auto reg2 = vx::build_state_variable_registry_impl(names, {});
    EXPECT_EQ(reg2.at("gold").display_name, "$gold");
    EXPECT_EQ(reg2.at("gold").name, "gold");
    EXPECT_EQ(reg2.at("$silver").name, "silver");
    // One read of $silver.x gives two entries, the inherited copy on $silver and the direct read
    // on x.
    ASSERT_EQ(reg2.at("$silver").reads.size(), 2u);
    EXPECT_EQ(reg2.at("$silver").reads[0].kind, types::VarLocationKind::InheritedRead);
    EXPECT_EQ(reg2.at("$silver").reads[1].kind, types::VarLocationKind::DirectRead);
}

TEST(VariableReports, PassageVariableRefs) {
    const VariableTree tree = tree_with_path_write();
    // References are listed per node, parent before child, with dotted names; the one write
    // therefore gives $a and then $a.b.
    const auto refs = vx::extract_passage_variable_refs_impl(tree, "P", kMap);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].variable_name, "$a");
    EXPECT_EQ(refs[1].variable_name, "$a.b");
    EXPECT_EQ(refs[1].span_start, 107u);
    EXPECT_EQ(refs[1].span_end, 111u);
    EXPECT_EQ(refs[1].line, 5u);
    EXPECT_TRUE(refs[1].is_write);
    EXPECT_EQ(refs[1].file_uri, "F");
    EXPECT_TRUE(vx::extract_passage_variable_refs_impl(tree, "Other", kMap).empty());
    const auto bare = vx::extract_passage_variable_refs_impl(tree, "P", {});
    // This report drops the span when the passage isn't in the map, unlike the registry, which
    // keeps the body-relative one. The line falls back to the body line.
    EXPECT_EQ(bare[1].span_start, std::nullopt);
    EXPECT_EQ(bare[1].line, 1u);
}

TEST(VariableReports, PassageTemporaryVariables) {
    VariableTree tree;
    rec(tree, "_z", "", VarAccessKind::Read, "T", "F", 0, 2, "_z _b.y _b.a", {}, std::nullopt, {}, true);
    rec(tree, "_b", "y", VarAccessKind::Write, "T", "F", 3, 7, "_z _b.y _b.a", {}, std::nullopt, {}, true);
    rec(tree, "_b", "a", VarAccessKind::Read, "T", "F", 8, 12, "_z _b.y _b.a", {}, std::nullopt, {}, true);
    const auto temps = vx::extract_passage_temp_variables_impl(tree, "T", {});
    ASSERT_EQ(temps.size(), 2u);
    EXPECT_EQ(temps[0].name, "_b");
    EXPECT_EQ(temps[1].name, "_z");
    std::vector<std::string> texts;
    for (const auto& r : temps[0].references) texts.push_back(r.variable_name);
    // Each access to a property also leaves a copy on _b, hence the two plain _b entries. The
    // properties follow by name, so a comes before y although y was recorded first.
    EXPECT_EQ(texts, (std::vector<std::string>{"_b", "_b", "_b.a", "_b.y"}));
    // The inherited copies are counted as well: the write to y counts on _b and on y, and the read
    // of a counts on _b and on a, which makes two of each.
    EXPECT_EQ(temps[0].write_count, 2u);
    EXPECT_EQ(temps[0].read_count, 2u);
    EXPECT_EQ(temps[1].read_count, 1u);

    EXPECT_TRUE(vx::extract_passage_temp_variables_impl(tree, "NoSuch", {}).empty());
    // Once the file is forgotten the passage has no temporaries left, and the report is empty just
    // as for a passage that never existed.
    tree.remove_file("F");
    EXPECT_TRUE(vx::extract_passage_temp_variables_impl(tree, "T", {}).empty());
}

TEST(VariableReports, ShapeAwarePropertyMap) {
    VariableTree tree;
    rec(tree, "$list", "0", VarAccessKind::Read, "P", "F", 0, 1, "");
    rec(tree, "$list", "length", VarAccessKind::Read, "P", "F", 0, 1, "");
    rec(tree, "$pt", "y", VarAccessKind::Read, "P", "F", 0, 1, "");
    rec(tree, "$pt", "x", VarAccessKind::Read, "P", "F", 0, 1, "");
    rec(tree, "$n", "", VarAccessKind::Read, "P", "F", 0, 1, "");
    const auto map = vx::build_shape_aware_property_map_impl(tree);
    // $n is kept although it has no properties; the tree's own property_map would leave it out.
    ASSERT_EQ(map.size(), 3u);
    const auto& list = map.at("$list");
    EXPECT_EQ(list.kind, types::PropertyKind::Array);
    // For an array the names move to the element shape and the variable's own list stays empty.
    // The element shape is an Object even though it holds 0 and length.
    EXPECT_TRUE(list.properties.empty());
    ASSERT_TRUE(list.element_shape);
    EXPECT_EQ(list.element_shape->properties, (std::vector<std::string>{"0", "length"}));
    EXPECT_EQ(list.element_shape->kind, types::PropertyKind::Object);
    EXPECT_EQ(map.at("$pt").kind, types::PropertyKind::Object);
    // The properties keep the order in which they were recorded, y before x, whereas the tree view
    // sorts them.
    EXPECT_EQ(map.at("$pt").properties, (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(map.at("$n").kind, types::PropertyKind::Unknown);
    EXPECT_FALSE(map.at("$n").element_shape);
}
