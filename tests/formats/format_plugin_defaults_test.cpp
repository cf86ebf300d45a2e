// A plugin that implements only what it must answers every other operation
// with the interface's default.
#include <gtest/gtest.h>

#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::plugin {
namespace {

// The tests can create this class, so everything it does not override has a default. A new pure
// virtual function in FormatPlugin or FormatPluginMut would make it abstract and stop these tests
// from compiling.
class MinimalPlugin final : public FormatPluginMut {
public:
    StoryFormat format() const override { return StoryFormat::Core; }
    std::string display_name() const override { return "Minimal"; }
    ParseResult parse_mut(std::string_view, std::string_view) override { return {}; }
    std::optional<Passage> parse_passage_mut(std::string_view name, const TagList&, std::string_view,
                                             std::string_view) override {
        Passage p;
        p.name = std::string(name);
        return p;
    }
    void remove_file_from_registries(std::string_view) override {}
    void remove_passage_from_registries(std::string_view) override {}
};

// Has no text for whatever it is asked, so a default that did consult its sources would still have
// nothing to work on.
class EmptySources final : public SourceTextProvider {
public:
    std::optional<std::string> get_source_text(std::string_view) const override { return std::nullopt; }
};

TEST(FormatPluginDefaults, LabelsAndSnippets) {
    MinimalPlugin plugin;
    EXPECT_EQ(plugin.format_macro_label("if"), "if");
    // A space joins name and arguments only when there are arguments: "if" with "$x" gives "if
    // $x", while an empty argument text gives "if" with no trailing space.
    EXPECT_EQ(plugin.format_macro_signature_label("if", "$x"), "if $x");
    EXPECT_EQ(plugin.format_macro_signature_label("if", ""), "if");
    EXPECT_EQ(plugin.format_close_macro_label("if"), "");
    // $1 and $2 are snippet tab stops, the places an editor's cursor visits in turn. With true the
    // second stop gets a line of its own after the first; with false only $1 remains and no line
    // break follows.
    EXPECT_EQ(plugin.build_macro_snippet("if", true), "if $1\n$2\n");
    EXPECT_EQ(plugin.build_macro_snippet("print", false), "print $1");
    // The result is a plain number, not an optional, so -1 has to say that there is no such
    // argument. Callers must test for it before they index with it.
    EXPECT_EQ(plugin.get_passage_arg_index("goto", 1), -1);
}

TEST(FormatPluginDefaults, EverythingElseIsEmpty) {
    MinimalPlugin plugin;
    // Calls through this reference compile only for const members of FormatPlugin, so the checks
    // below also pin down which operations the read-only interface offers.
    const FormatPlugin& p = plugin;
    // The defaults never look inside the workspace; any address will do.
    const int placeholder = 0;
    const auto& workspace = *reinterpret_cast<const Workspace*>(&placeholder);
    const EmptySources sources;
    Passage passage;

    EXPECT_TRUE(p.special_passages().empty());
    EXPECT_TRUE(p.tag_matched_special_passages().empty());
    EXPECT_TRUE(p.builtin_macros().empty());
    EXPECT_EQ(p.find_macro("if"), nullptr);
    // The braced list deduces a single element type, so each of these functions has to return a
    // NameSet or the loop will not compile. A failure in the loop reports the same line whichever
    // set was filled; the loop still goes on to the remaining ones.
    for (const NameSet& set :
         {p.body_macro_names(), p.folding_modifier_names(), p.passage_arg_macro_names(), p.label_then_passage_macros(),
          p.variable_assignment_macros(), p.macro_definition_macros(), p.inline_script_macros(),
          p.dynamic_navigation_macros(), p.special_passage_names(), p.system_passage_names(),
          p.global_object_names(), p.workspace_variable_names(), p.variable_properties("$x"),
          p.special_passage_seed_variables(workspace)}) {
        EXPECT_TRUE(set.empty());
    }
    EXPECT_TRUE(p.macro_parent_constraints().empty());
    // Position 2 is the "i" of "if", right inside the macro name. Nothing is found even there,
    // because the default knows no macro syntax.
    EXPECT_FALSE(p.find_macro_at_position("<<if>>", 2));
    EXPECT_TRUE(p.scan_line_for_macro_events("<<if>>", 0).empty());
    EXPECT_FALSE(p.detect_close_tag_context("<</"));
    EXPECT_FALSE(p.supports_close_tags());
    EXPECT_TRUE(p.variable_sigils().empty());
    // Even '$', which marks variables in SugarCube and Harlowe, means nothing until a plugin
    // describes it.
    EXPECT_FALSE(p.describe_variable_sigil('$'));
    EXPECT_FALSE(p.resolve_variable_sigil('$'));
    EXPECT_TRUE(p.assignment_operators().empty());
    EXPECT_FALSE(p.variable_assignment_snippet("$x", "1"));
    EXPECT_TRUE(p.comparison_operators().empty());
    EXPECT_FALSE(p.describe_operator("gt"));
    EXPECT_TRUE(p.implicit_passage_patterns().empty());
    EXPECT_TRUE(p.build_var_string_map(workspace).empty());
    EXPECT_TRUE(p.resolve_dynamic_navigation_links(passage, {}, std::nullopt).empty());
    EXPECT_FALSE(p.classify_edge(passage, std::nullopt, "Next"));
    EXPECT_FALSE(p.global_hover_text("State"));
    EXPECT_TRUE(p.builtin_globals().empty());
    EXPECT_TRUE(p.operator_normalization().empty());
    EXPECT_TRUE(p.operator_precedence().empty());
    EXPECT_FALSE(p.supports_full_variable_tracking());
    EXPECT_FALSE(p.supports_partial_variable_tracking());
    EXPECT_FALSE(p.macro_snippet("if"));
    EXPECT_TRUE(p.build_object_property_map(workspace).empty());
    EXPECT_TRUE(p.build_shape_aware_property_map(workspace).empty());
    // The seed variables checked in the loop above are drawn from this registry, so an empty
    // registry is also what keeps that set empty.
    EXPECT_TRUE(p.build_state_variable_registry(workspace).empty());
    EXPECT_TRUE(p.compute_variable_diagnostics(workspace, "Start", {}).empty());
    EXPECT_TRUE(p.build_variable_tree(sources, workspace).empty());
    EXPECT_TRUE(p.extract_passage_variable_refs(sources, workspace, "Start").empty());
    EXPECT_TRUE(p.extract_passage_temp_variables(sources, workspace, "Start").empty());
    EXPECT_FALSE(p.variable_path_at_offset("file:///a.tw", "Start", 0));
    EXPECT_TRUE(p.variable_children_with_kind("$x").empty());
    EXPECT_FALSE(p.variable_kind_at_path("$x"));
    EXPECT_FALSE(p.variable_kind_at_path_for_passage("$x", "Start"));
    EXPECT_TRUE(p.variable_children_with_kind_for_passage("$x", std::nullopt).empty());
    EXPECT_TRUE(p.custom_macro_names().empty());
    EXPECT_FALSE(p.find_custom_macro("w"));
    EXPECT_FALSE(p.is_custom_macro("w"));
    EXPECT_FALSE(p.find_custom_macro_detail("w"));
    EXPECT_TRUE(p.function_names().empty());
    EXPECT_FALSE(p.find_function("f"));
    EXPECT_FALSE(p.describe_builtin_method("f"));
    EXPECT_TRUE(p.template_names().empty());
    EXPECT_FALSE(p.find_template("t"));
    EXPECT_TRUE(p.completion_trigger_characters().empty());
    // The context is a variant rather than an optional: "nothing to complete here" is the
    // alternative None, which callers must handle like the other alternatives.
    EXPECT_TRUE(std::holds_alternative<types::completion_context::None>(
        p.resolve_completion_context("", workspace, "file:///a.tw", 0, 0, std::nullopt, {})));
    EXPECT_TRUE(p.provide_completions("", workspace, "file:///a.tw", 0, 0, '$', {}).empty());
    EXPECT_FALSE(p.provide_hover("", workspace, "file:///a.tw", 0, {}));
    // Asked of the plugin object itself, since p gives only const access to the FormatPlugin part.
    EXPECT_FALSE(plugin.parse_script_file_mut("file:///a.js", "let x;"));
}

// A plugin whose variable registry marks one variable as set at start.
class SeedingPlugin final : public FormatPlugin {
public:
    // FormatPlugin on its own demands just a format and a display name; the parsing and removal
    // functions are required only by FormatPluginMut.
    StoryFormat format() const override { return StoryFormat::SugarCube; }
    std::string display_name() const override { return "Seeding"; }
    std::unordered_map<std::string, types::StateVariable> build_state_variable_registry(
        const Workspace&) const override {
        types::StateVariable seeded;
        seeded.initialized_at_start = true;
        // The keys carry their "$", and the seed set returns them in that form. "$later" keeps the
        // default record, so it is there to be filtered out.
        return {{"$gold", seeded}, {"$later", types::StateVariable{}}};
    }
};

TEST(FormatPluginDefaults, SeedVariablesComeFromTheRegistry) {
    const int placeholder = 0;
    const auto& workspace = *reinterpret_cast<const Workspace*>(&placeholder);
    // The inherited function goes through the overridden registry and keeps the names whose
    // initialized_at_start is set: of "$gold" and "$later" only "$gold" is left.
    EXPECT_EQ(SeedingPlugin().special_passage_seed_variables(workspace), NameSet{"$gold"});
}

TEST(FormatPluginRecords, NestedShapesCopyDeeply) {
    types::VariablePropertyNode leaf;
    leaf.name = "leaf";
    types::VariableTreeNode node;
    node.element_shape = leaf;
    // The shape is nested twice, node to leaf to leaf, because a copy that duplicated only the
    // outer level would still share the inner one.
    node.element_shape->element_shape = leaf;
    types::VariableTreeNode copy = node;
    // Writes through the copy at the innermost level. If the two nodes shared that shape, the
    // original would now read "changed" as well.
    copy.element_shape->element_shape->name = "changed";
    EXPECT_EQ(node.element_shape->element_shape->name, "leaf");
    // The innermost name is the only difference between the two nodes, so equality has to compare
    // nested shapes by value all the way down.
    EXPECT_FALSE(copy == node);
    EXPECT_EQ(types::to_string(types::PropertyKind::Array), "array");
}

}  // namespace
}  // namespace tolm_formats::plugin
