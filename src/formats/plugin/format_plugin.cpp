// Default answers of the plugin interface: nothing, no or empty, except the
// label and snippet helpers. The special-passage defaults live in
// special_classification.cpp.
#include "formats/plugin/format_plugin.hpp"

#include "core/workspace/workspace.hpp"
#include "formats/plugin/code_strings.hpp"
#include "formats/twine_core.hpp"

namespace tolm_formats::plugin {

std::vector<SpecialPassageDef> FormatPlugin::special_passages() const { return {}; }
std::vector<SpecialPassageDef> FormatPlugin::tag_matched_special_passages() const { return {}; }

// An empty span refers to no storage. An override returns a view, so the table behind it has to
// outlive the caller's use of it.
std::span<const BuiltinMacro> FormatPlugin::builtin_macros() const { return {}; }
NameSet FormatPlugin::body_macro_names() const { return {}; }
NameSet FormatPlugin::folding_modifier_names() const { return {}; }
NameSet FormatPlugin::passage_arg_macro_names() const { return {}; }
NameSet FormatPlugin::label_then_passage_macros() const { return {}; }
NameSet FormatPlugin::variable_assignment_macros() const { return {}; }
NameSet FormatPlugin::macro_definition_macros() const { return {}; }
NameSet FormatPlugin::inline_script_macros() const { return {}; }
NameSet FormatPlugin::dynamic_navigation_macros() const { return {}; }
// Not derived from builtin_macros(): a plugin that overrides only the table still finds no macro
// by name through this default.
const BuiltinMacro* FormatPlugin::find_macro(std::string_view) const { return nullptr; }
std::unordered_map<std::string, NameSet> FormatPlugin::macro_parent_constraints() const { return {}; }
// The result is signed so that -1, no passage argument, stays distinct from index 0.
std::int32_t FormatPlugin::get_passage_arg_index(std::string_view, std::size_t) const { return -1; }
std::optional<MacroAtPosition> FormatPlugin::find_macro_at_position(std::string_view, std::size_t) const {
    return std::nullopt;
}
std::vector<MacroBlockEvent> FormatPlugin::scan_line_for_macro_events(std::string_view, std::uint32_t) const {
    return {};
}

// The bare name, without delimiters; a format that writes its macros inside brackets or the like
// has to add them in an override.
std::string FormatPlugin::format_macro_label(std::string_view name) const { return std::string(name); }

// Joins name and arguments with one space, and leaves the space out when there are no arguments:
// "set" with "x to 1" gives "set x to 1", while "set" alone stays "set". The arguments are taken
// as they are, without trimming.
std::string FormatPlugin::format_macro_signature_label(std::string_view name, std::string_view args) const {
    std::string label(name);
    if (!args.empty()) {
        label += ' ';
        label += args;
    }
    return label;
}

// Empty text, in line with supports_close_tags() answering false below; a format with closing tags
// needs to override both, as neither default asks the other.
std::string FormatPlugin::format_close_macro_label(std::string_view) const { return {}; }

// `$1` and `$2` are the tab stops of editor snippet syntax: the first follows the name on its
// line, the second stands on a line of its own for the body. "if" with a body becomes "if $1", a
// line with "$2" and a final line feed. No closing form is written, so a format whose bodies need
// one has to override this.
std::string FormatPlugin::build_macro_snippet(std::string_view name, bool has_body) const {
    std::string snippet(name);
    snippet += has_body ? " $1\n$2\n" : " $1";
    return snippet;
}

std::optional<std::string> FormatPlugin::detect_close_tag_context(std::string_view) const { return std::nullopt; }
bool FormatPlugin::supports_close_tags() const { return false; }

NameSet FormatPlugin::special_passage_names() const { return {}; }
NameSet FormatPlugin::system_passage_names() const { return {}; }
std::vector<VariableSigil> FormatPlugin::variable_sigils() const { return {}; }
std::optional<std::string> FormatPlugin::describe_variable_sigil(char) const { return std::nullopt; }
std::optional<std::string> FormatPlugin::resolve_variable_sigil(char) const { return std::nullopt; }
std::vector<std::string> FormatPlugin::assignment_operators() const { return {}; }
std::optional<std::string> FormatPlugin::variable_assignment_snippet(std::string_view, std::string_view) const {
    return std::nullopt;
}
std::vector<std::string> FormatPlugin::comparison_operators() const { return {}; }
std::optional<std::string> FormatPlugin::describe_operator(std::string_view) const { return std::nullopt; }
std::vector<ImplicitPassagePattern> FormatPlugin::implicit_passage_patterns() const { return {}; }

// A null pointer means there is no separate preparation step; finish_parse below is written to
// match.
std::shared_ptr<const FormatPluginMut::Preparer> FormatPluginMut::preparer() const { return nullptr; }
// Ignores the prepared data and parses the whole text again through parse_mut. The result is
// therefore complete without a preparer, but a plugin that does supply one has to override this
// too, or the prepared work goes unused.
ParseResult FormatPluginMut::finish_parse(std::string_view uri, std::string_view text, PreparedParse&) {
    return parse_mut(uri, text);
}

types::VarStringMap FormatPlugin::build_var_string_map(const Workspace&) const { return {}; }
// Gives the map for one document by way of the workspace-wide method, so a plugin that overrides
// only build_var_string_map gets this one as well. An override of that method must therefore cope
// with a workspace that holds a single document.
types::VarStringMap FormatPlugin::build_document_var_string_map(const tolm_core::document::Document& document) const {
    // The root is only a placeholder needed to construct the workspace. The literal is a
    // well-formed URL, which is why the parse result is dereferenced without a check.
    Workspace single(*tolm_core::uri::Url::parse("file:///"));
    single.insert_document(document);
    return build_var_string_map(single);
}
std::vector<PassageDiagnosticGroup> FormatPlugin::cross_file_diagnostics(std::string_view) const { return {}; }

// The same number on every call, so comparing two signatures never shows a change. A plugin whose
// cross_file_diagnostics depend on other files needs a value that varies with what they depend on.
std::uint64_t FormatPlugin::cross_file_signature() const { return 0; }

std::uint64_t FormatPlugin::story_reading() const { return 0; }

// Passes the given reading through and leaves the first argument out of account, so every file
// gets the same answer for the same reading.
std::uint64_t FormatPlugin::file_reading(std::string_view, std::uint64_t reading) const { return reading; }

LineEndReading FormatPlugin::line_end_reading() const { return {}; }

// The version is dropped. A plugin whose parsing depends on it has to override this and keep the
// value itself.
void FormatPluginMut::set_format_version(std::optional<tolm_core::workspace::FormatVersion>) {}

std::vector<types::ResolvedNavLink> FormatPlugin::resolve_dynamic_navigation_links(
    const Passage&, const types::VarStringMap&, std::optional<tolm_core::workspace::FormatVersion>) const {
    return {};
}
// The result holds views, not strings: an override must point them at storage that outlives the
// call, such as the passage's own text, and never at a local string.
std::vector<std::string_view> FormatPlugin::link_variables(const Passage&,
                                                           const std::function<bool(std::string_view)>&) const {
    return {};
}
// One of the few defaults that does real work: it uses the Twine core link syntax. The extraction
// is a static function, so no state of the plugin affects it, and a format with link forms of its
// own has to override this.
std::vector<tolm_core::passage::Link> FormatPlugin::read_body_links(std::string_view body) const {
    return twine_core::TwineCorePlugin::extract_links(body, 0);
}

// Only text that is script as a whole is read, as JavaScript, with offsets counted from the start
// of `text`. For any other source the answer is empty, so a format that has code inside its markup
// must find those strings itself.
std::vector<CodeString> FormatPlugin::code_strings(std::string_view text, CodeSource source) const {
    return source == CodeSource::Script ? script_strings(text) : std::vector<CodeString>{};
}

// The offset is the body's length, the position just after its last byte: 12 for a body of 12
// bytes and 0 for an empty one.
TextPlace FormatPlugin::shown_text_place(std::string_view body) const { return {body.size(), {}}; }

std::optional<EdgeType> FormatPlugin::classify_edge(const Passage&, std::optional<std::string_view>,
                                                    std::string_view) const {
    return std::nullopt;
}

std::optional<std::string> FormatPlugin::global_hover_text(std::string_view) const { return std::nullopt; }
std::span<const BuiltinGlobal> FormatPlugin::builtin_globals() const { return {}; }
NameSet FormatPlugin::global_object_names() const { return {}; }
std::vector<std::pair<std::string, std::string>> FormatPlugin::operator_normalization() const { return {}; }
std::vector<std::pair<std::string, std::uint32_t>> FormatPlugin::operator_precedence() const { return {}; }
bool FormatPlugin::supports_full_variable_tracking() const { return false; }
bool FormatPlugin::supports_partial_variable_tracking() const { return false; }

// Either level of support is enough. Both defaults are false, so a plugin counts as tracking
// variables only once it overrides at least one of them to return true.
bool tracks_variables(const FormatPlugin& plugin) {
    return plugin.supports_full_variable_tracking() || plugin.supports_partial_variable_tracking();
}
std::optional<std::string> FormatPlugin::macro_snippet(std::string_view) const { return std::nullopt; }

std::unordered_map<std::string, NameSet> FormatPlugin::build_object_property_map(const Workspace&) const {
    return {};
}
std::unordered_map<std::string, types::PropertyMapEntry> FormatPlugin::build_shape_aware_property_map(
    const Workspace&) const {
    return {};
}
std::unordered_map<std::string, types::StateVariable> FormatPlugin::build_state_variable_registry(
    const Workspace&) const {
    return {};
}
std::vector<types::VariableDiagnostic> FormatPlugin::compute_variable_diagnostics(
    const Workspace&, std::string_view, const std::unordered_map<std::string, types::StateVariable>&) const {
    return {};
}
// Matches the empty result of compute_variable_diagnostics above. Neither default consults the
// other, so overriding just one leaves the two answers at odds.
bool FormatPlugin::reports_variable_diagnostics() const { return false; }
std::vector<types::VariableTreeNode> FormatPlugin::build_variable_tree(const SourceTextProvider&,
                                                                       const Workspace&) const {
    return {};
}
std::vector<types::PassageVarRef> FormatPlugin::extract_passage_variable_refs(const SourceTextProvider&,
                                                                              const Workspace&,
                                                                              std::string_view) const {
    return {};
}
std::vector<types::PassageTempVarSummary> FormatPlugin::extract_passage_temp_variables(const SourceTextProvider&,
                                                                                       const Workspace&,
                                                                                       std::string_view) const {
    return {};
}
NameSet FormatPlugin::workspace_variable_names() const { return {}; }
NameSet FormatPlugin::variable_properties(std::string_view) const { return {}; }
std::optional<std::string> FormatPlugin::variable_path_at_offset(std::string_view, std::string_view,
                                                                 std::size_t) const {
    return std::nullopt;
}
std::vector<std::pair<std::string, types::PropertyKind>> FormatPlugin::variable_children_with_kind(
    std::string_view) const {
    return {};
}
std::optional<types::PropertyKind> FormatPlugin::variable_kind_at_path(std::string_view) const {
    return std::nullopt;
}
// Does not fall back to variable_kind_at_path: a plugin that overrides only the form without a
// passage still gives no kind here. The same holds for the variant below that lists children.
std::optional<types::PropertyKind> FormatPlugin::variable_kind_at_path_for_passage(
    std::string_view, std::optional<std::string_view>) const {
    return std::nullopt;
}
std::vector<std::pair<std::string, types::PropertyKind>> FormatPlugin::variable_children_with_kind_for_passage(
    std::string_view, std::optional<std::string_view>) const {
    return {};
}

std::vector<std::string> FormatPlugin::custom_macro_names() const { return {}; }
std::vector<std::pair<std::string, std::string>> FormatPlugin::custom_macro_definitions() const { return {}; }
// No value at all, rather than a vector of false entries, so a caller can tell "not answered" from
// "seen nowhere".
std::optional<std::vector<bool>> FormatPlugin::custom_macro_seen_in(const tolm_core::document::Document&,
                                                                   std::string_view,
                                                                   std::span<const std::size_t>) const {
    return std::nullopt;
}
std::optional<CustomMacroSite> FormatPlugin::find_custom_macro(std::string_view) const { return std::nullopt; }
std::vector<CustomMacroSite> FormatPlugin::custom_macro_sites(std::string_view) const { return {}; }
std::vector<CustomMacroSite> FormatPlugin::custom_macro_alias_sites(std::string_view) const { return {}; }
bool FormatPlugin::markup_calls_macro(std::string_view, std::string_view) const { return false; }
// The result is a reason against the name, so no value means there is no objection: by default
// every name is accepted, here and for templates below.
std::optional<std::string> FormatPlugin::why_macro_name_unusable(std::string_view) const { return std::nullopt; }
std::optional<std::string> FormatPlugin::why_template_name_unusable(std::string_view) const { return std::nullopt; }
// Not derived from custom_macro_names() or find_custom_macro(). A plugin with custom macros has to
// override each of these questions, and keep their answers in agreement.
bool FormatPlugin::is_custom_macro(std::string_view) const { return false; }
std::optional<CustomMacroDetail> FormatPlugin::find_custom_macro_detail(std::string_view) const {
    return std::nullopt;
}
std::vector<std::string> FormatPlugin::function_names() const { return {}; }
std::optional<types::FunctionDefInfo> FormatPlugin::find_function(std::string_view) const { return std::nullopt; }
std::optional<std::string> FormatPlugin::describe_builtin_method(std::string_view) const { return std::nullopt; }
std::vector<std::string> FormatPlugin::template_names() const { return {}; }
std::optional<types::TemplateDefInfo> FormatPlugin::find_template(std::string_view) const { return std::nullopt; }

std::vector<char> FormatPlugin::completion_trigger_characters() const { return {}; }
types::CompletionContext FormatPlugin::resolve_completion_context(std::string_view, const Workspace&,
                                                                  std::string_view, std::uint32_t, std::uint32_t,
                                                                  std::optional<char>,
                                                                  const std::vector<PassageTokenGroup>&) const {
    return types::completion_context::None{};
}
std::vector<types::FormatCompletionItem> FormatPlugin::provide_completions(
    std::string_view, const Workspace&, std::string_view, std::uint32_t, std::uint32_t, std::optional<char>,
    const std::vector<PassageTokenGroup>&) const {
    return {};
}
std::optional<FormatHover> FormatPlugin::provide_hover(std::string_view, const Workspace&, std::string_view,
                                                       std::size_t,
                                                       const std::vector<PassageTokenGroup>&) const {
    return std::nullopt;
}

// No value is different from an empty ParseResult: it says that the file was not parsed, not that
// it was parsed and held nothing.
std::optional<ParseResult> FormatPluginMut::parse_script_file_mut(std::string_view, std::string_view) {
    return std::nullopt;
}

// The switch for parse_region_mut below. Returning true is a promise that parse_mut gives the same
// result for a passage when it sees only a slice of the text, without what stands before or after.
bool FormatPluginMut::parses_passages_independently() const { return false; }

// Parses a slice of the text by running the ordinary parse_mut on it and then moving the results
// back to where the slice lies in the whole text.
std::optional<ParseResult> FormatPluginMut::parse_region_mut(std::string_view uri, std::string_view text,
                                                             const Region& region) {
    // The order of start and end is checked so that the length computed below cannot wrap around,
    // and the upper bound keeps substr within the text. An empty region, with start equal to end,
    // passes and is parsed as empty text.
    if (!parses_passages_independently() || region.start > region.end || region.end > text.size()) {
        return std::nullopt;
    }
    // For the region [100,160) the parser sees 60 bytes numbered from 0, so a passage it places at
    // base 20 has to become 120 below.
    ParseResult result = parse_mut(uri, text.substr(region.start, region.end - region.start));
    // Offsets inside the passages stay relative to the region: the passage's
    // base carries the region's start.
    for (auto& passage : result.passages) passage.base_offset += region.start;
    // Token and diagnostic groups carry bases of their own and need the same shift as the
    // passages, or they would point near the start of the text. Each base is moved exactly once; a
    // further list with bases counted from the start of the text would need its own loop here.
    for (auto& group : result.token_groups) group.base_offset += region.start;
    for (auto& group : result.diagnostic_groups) group.base_offset += region.start;
    return result;
}

}  // namespace tolm_formats::plugin
