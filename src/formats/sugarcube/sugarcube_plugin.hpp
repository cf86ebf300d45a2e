#pragma once
// The SugarCube story format: its own parse pipeline, registry and graph
// answers behind the format-plugin interface.
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "formats/plugin/code_names.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "formats/sugarcube/registries/sugarcube_registry.hpp"

namespace tolm_formats::sugarcube {

class SugarCubePlugin final : public plugin::FormatPluginMut, public plugin::CodeNameReader {
public:
    explicit SugarCubePlugin(registries::SugarCubeRegistry registry = {});

    tolm_core::passage::StoryFormat format() const override;
    std::string display_name() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> special_passages() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> tag_matched_special_passages() const override;

    // ---- queries: catalogue, cursor, variables, registries, completion ----
    // (implemented in sugarcube_plugin_queries.cpp)
    std::span<const plugin::BuiltinMacro> builtin_macros() const override;
    plugin::NameSet body_macro_names() const override;
    plugin::NameSet folding_modifier_names() const override;
    plugin::NameSet passage_arg_macro_names() const override;
    plugin::NameSet label_then_passage_macros() const override;
    plugin::NameSet variable_assignment_macros() const override;
    plugin::NameSet macro_definition_macros() const override;
    plugin::NameSet inline_script_macros() const override;
    plugin::NameSet dynamic_navigation_macros() const override;
    const plugin::BuiltinMacro* find_macro(std::string_view name) const override;
    std::unordered_map<std::string, plugin::NameSet> macro_parent_constraints() const override;
    std::int32_t get_passage_arg_index(std::string_view macro_name, std::size_t arg_count) const override;
    std::optional<plugin::MacroAtPosition> find_macro_at_position(std::string_view text,
                                                                  std::size_t offset) const override;
    std::vector<plugin::MacroBlockEvent> scan_line_for_macro_events(std::string_view line,
                                                                    std::uint32_t line_number) const override;
    std::string format_macro_label(std::string_view name) const override;
    std::string format_macro_signature_label(std::string_view name, std::string_view args) const override;
    std::string format_close_macro_label(std::string_view name) const override;
    std::string build_macro_snippet(std::string_view name, bool has_body) const override;
    std::optional<std::string> detect_close_tag_context(std::string_view text_before_cursor) const override;
    bool supports_close_tags() const override;
    plugin::NameSet special_passage_names() const override;
    plugin::NameSet system_passage_names() const override;
    std::vector<plugin::VariableSigil> variable_sigils() const override;
    std::optional<std::string> describe_variable_sigil(char sigil) const override;
    std::optional<std::string> resolve_variable_sigil(char sigil) const override;
    std::vector<std::string> assignment_operators() const override;
    std::optional<std::string> variable_assignment_snippet(std::string_view variable,
                                                           std::string_view value) const override;
    std::vector<std::string> comparison_operators() const override;
    std::optional<std::string> describe_operator(std::string_view op) const override;
    std::vector<plugin::ImplicitPassagePattern> implicit_passage_patterns() const override;
    std::optional<std::string> global_hover_text(std::string_view name) const override;
    std::span<const plugin::BuiltinGlobal> builtin_globals() const override;
    plugin::NameSet global_object_names() const override;
    std::vector<std::pair<std::string, std::string>> operator_normalization() const override;
    std::vector<std::pair<std::string, std::uint32_t>> operator_precedence() const override;
    bool supports_full_variable_tracking() const override;
    std::optional<std::string> macro_snippet(std::string_view name) const override;
    std::unordered_map<std::string, plugin::NameSet> build_object_property_map(
        const tolm_core::workspace::Workspace& workspace) const override;
    // The shape map and the state-variable registry of the variable tree;
    // the registry's locations stay body-relative. The default seed
    // variables read the registry.
    std::unordered_map<std::string, types::PropertyMapEntry> build_shape_aware_property_map(
        const plugin::Workspace& workspace) const override;
    std::unordered_map<std::string, types::StateVariable> build_state_variable_registry(
        const plugin::Workspace& workspace) const override;
    // The registry's seeded variables, read straight from the variable tree.
    plugin::NameSet special_passage_seed_variables(const plugin::Workspace& workspace) const override;
    plugin::NameSet workspace_variable_names() const override;
    plugin::NameSet variable_properties(std::string_view variable) const override;
    std::optional<std::string> variable_path_at_offset(std::string_view uri, std::string_view passage_name,
                                                       std::size_t offset) const override;
    std::vector<std::pair<std::string, types::PropertyKind>> variable_children_with_kind(
        std::string_view path) const override;
    std::optional<types::PropertyKind> variable_kind_at_path(std::string_view path) const override;
    std::optional<types::PropertyKind> variable_kind_at_path_for_passage(
        std::string_view path, std::optional<std::string_view> passage_name) const override;
    std::vector<std::pair<std::string, types::PropertyKind>> variable_children_with_kind_for_passage(
        std::string_view path, std::optional<std::string_view> passage_name) const override;
    // The variable tree view and one passage's references, in file positions
    // read through `sources` (sugarcube_plugin_variables.cpp).
    std::vector<types::VariableTreeNode> build_variable_tree(const plugin::SourceTextProvider& sources,
                                                             const plugin::Workspace& workspace) const override;
    std::vector<types::PassageVarRef> extract_passage_variable_refs(const plugin::SourceTextProvider& sources,
                                                                    const plugin::Workspace& workspace,
                                                                    std::string_view passage_name) const override;
    std::vector<types::PassageTempVarSummary> extract_passage_temp_variables(
        const plugin::SourceTextProvider& sources, const plugin::Workspace& workspace,
        std::string_view passage_name) const override;
    std::vector<std::string> custom_macro_names() const override;
    std::vector<std::pair<std::string, std::string>> custom_macro_definitions() const override;
    std::optional<std::vector<bool>> custom_macro_seen_in(const tolm_core::document::Document& document,
                                                          std::string_view name,
                                                          std::span<const std::size_t> passages) const override;
    std::optional<plugin::CustomMacroSite> find_custom_macro(std::string_view name) const override;
    std::vector<plugin::CustomMacroSite> custom_macro_sites(std::string_view name) const override;
    std::vector<plugin::CustomMacroSite> custom_macro_alias_sites(std::string_view name) const override;
    bool markup_calls_macro(std::string_view text, std::string_view name) const override;
    // Macro.add's check: a letter, then letters, digits, "_" and "-"; and
    // no name that a built-in or another of the story's macros holds.
    std::optional<std::string> why_macro_name_unusable(std::string_view name) const override;
    // Template.add's check, the same pattern as a macro's; and no name that
    // another of the story's templates holds.
    std::optional<std::string> why_template_name_unusable(std::string_view name) const override;
    bool is_custom_macro(std::string_view name) const override;
    std::optional<plugin::CustomMacroDetail> find_custom_macro_detail(std::string_view name) const override;
    std::vector<std::string> function_names() const override;
    std::optional<types::FunctionDefInfo> find_function(std::string_view name) const override;
    std::optional<std::string> describe_builtin_method(std::string_view name) const override;
    std::vector<std::string> template_names() const override;
    std::optional<types::TemplateDefInfo> find_template(std::string_view name) const override;
    std::vector<char> completion_trigger_characters() const override;
    types::CompletionContext resolve_completion_context(
        std::string_view text, const tolm_core::workspace::Workspace& workspace, std::string_view uri,
        std::uint32_t line, std::uint32_t character, std::optional<char> trigger,
        const std::vector<plugin::PassageTokenGroup>& token_groups) const override;
    std::vector<types::FormatCompletionItem> provide_completions(
        std::string_view text, const tolm_core::workspace::Workspace& workspace, std::string_view uri,
        std::uint32_t line, std::uint32_t character, std::optional<char> trigger,
        const std::vector<plugin::PassageTokenGroup>& token_groups) const override;
    // ---- end of queries ----

    plugin::ParseResult parse_mut(std::string_view uri, std::string_view text) override;
    std::shared_ptr<const Preparer> preparer() const override;
    plugin::ParseResult finish_parse(std::string_view uri, std::string_view text, PreparedParse& prepared) override;
    std::optional<plugin::ParseResult> parse_script_file_mut(std::string_view uri, std::string_view text) override;
    // Story passages alone, in files whose story passages define no macros.
    std::optional<plugin::ParseResult> parse_region_mut(std::string_view uri, std::string_view text,
                                                        const Region& region) override;
    std::optional<tolm_core::passage::Passage> parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                                 std::string_view body,
                                                                 std::string_view uri) override;
    std::vector<tolm_core::passage::Link> read_body_links(std::string_view body) const override;
    // In a body, the quoted arguments of macros and the string literals of
    // the code the parse analyses: macro arguments, print shorthands,
    // <<script>> bodies, link setters and the code of HTML attributes.
    std::vector<plugin::CodeString> code_strings(std::string_view text, plugin::CodeSource source) const override;
    // The code as the parse analyses it (script passages and files, the
    // arguments of the macros that take code, print shorthands, <<script>>
    // bodies, link setters and the code of HTML attributes) and the
    // backquoted arguments of every other macro (code_names.cpp).
    std::vector<plugin::CodeName> code_names(std::string_view text, plugin::CodeSource source,
                                             std::string_view name) const override;
    // Besides the language's rules: in the code of markup, no word read as
    // an operator ("to", "eq"...) and no variable's sigil; none of
    // SugarCube's or the page's globals or SugarCube's functions.
    std::optional<std::string> why_function_name_unusable(std::string_view name, bool in_markup) const override;
    std::optional<plugin::EdgeType> classify_edge(const tolm_core::passage::Passage& passage,
                                                  std::optional<std::string_view> display_text,
                                                  std::string_view target) const override;
    types::VarStringMap build_var_string_map(const plugin::Workspace& workspace) const override;
    types::VarStringMap build_document_var_string_map(const tolm_core::document::Document& document) const override;
    // Besides links through story variables: the passages that the bodies
    // of the widgets a passage calls lead to (and of the widgets those call),
    // and up to version 2.36 the passages that <<display>> includes.
    std::vector<types::ResolvedNavLink> resolve_dynamic_navigation_links(
        const tolm_core::passage::Passage& passage, const types::VarStringMap& var_strings,
        std::optional<tolm_core::workspace::FormatVersion> format_version) const override;
    std::vector<std::string_view> link_variables(const tolm_core::passage::Passage& passage,
                                                 const std::function<bool(std::string_view)>& given) const override;
    // "sc-unclosed" for calls of widgets and macros that the workspace
    // defines as containers.
    std::vector<plugin::PassageDiagnosticGroup> cross_file_diagnostics(std::string_view uri) const override;
    std::uint64_t cross_file_signature() const override;
    // Whether the story's JavaScript sets Config.passages.nobr, and whether
    // the story names a version before 2.37 (which reads no language of
    // <<script>>, and no rule of dashes followed by blanks).
    std::uint64_t story_reading() const override;
    // The version part only for the files with a passage that reads
    // otherwise under it (see ast::PassageAst::depends_on_version).
    std::uint64_t file_reading(std::string_view uri, std::uint64_t reading) const override;
    // Config.passages.nobr, and the horizontal rules of the version in use
    // (of versions before 2.37 when the story names none).
    plugin::LineEndReading line_end_reading() const override;
    void set_format_version(std::optional<tolm_core::workspace::FormatVersion> version) override;

    void remove_file_from_registries(std::string_view uri) override;
    void remove_files_from_registries(const std::vector<std::string>& uris) override;
    void remove_passage_from_registries(std::string_view name) override;

    const registries::SugarCubeRegistry& registry() const { return registry_; }

private:
    registries::SugarCubeRegistry registry_;
};

}  // namespace tolm_formats::sugarcube
