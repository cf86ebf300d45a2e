// SugarCubePlugin's read-only operations: catalogue look-ups, cursor
// queries, variable and registry queries, completion. Each forwards to the
// module that does the work.
#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "core/document.hpp"

#include "formats/sugarcube/lsp/char_rules.hpp"
#include "formats/sugarcube/lsp/completion_context.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/lsp/cursor.hpp"
#include "formats/sugarcube/lsp/syntax_detect.hpp"
#include "formats/sugarcube/macros/catalogue.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/macros/globals.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/macros/operators.hpp"
#include "formats/sugarcube/macros/passages.hpp"
#include "formats/sugarcube/macros/snippets.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"
#include "formats/sugarcube/parse_pipeline_registry.hpp"
#include "formats/sugarcube/classifier.hpp"

namespace tolm_formats::sugarcube {

namespace {

// Both texts are shared by variable_sigils and describe_variable_sigil, so the full list and the
// look-up of a single sigil give the same wording.
constexpr std::string_view kStorySigil = "SugarCube story variable — persists across passages";
constexpr std::string_view kTempSigil = "SugarCube temporary variable — scoped to the current passage";

// Copies a looked-up view into a string of its own, so the caller's result doesn't depend on the
// storage behind the view. An absent text stays absent, while a text that is present but empty
// comes back as an empty string, not as nullopt.
std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

}  // namespace

// Hands out a view of the catalogue table itself, without copying an entry.
std::span<const plugin::BuiltinMacro> SugarCubePlugin::builtin_macros() const { return macros::BUILTIN_MACROS; }
plugin::NameSet SugarCubePlugin::body_macro_names() const { return macros::classifiers::body_macro_names(); }
plugin::NameSet SugarCubePlugin::folding_modifier_names() const {
    return macros::classifiers::folding_modifier_names();
}
plugin::NameSet SugarCubePlugin::passage_arg_macro_names() const {
    return macros::classifiers::passage_arg_macro_names();
}
plugin::NameSet SugarCubePlugin::label_then_passage_macros() const {
    return macros::classifiers::label_then_passage_macros();
}
plugin::NameSet SugarCubePlugin::variable_assignment_macros() const {
    return macros::classifiers::variable_assignment_macros();
}
// This set and the one for inline scripts are written out here, while the neighbouring sets come
// from the classifiers module. A change to the classifiers doesn't reach these two.
plugin::NameSet SugarCubePlugin::macro_definition_macros() const { return {"widget"}; }
plugin::NameSet SugarCubePlugin::inline_script_macros() const { return {"script"}; }
plugin::NameSet SugarCubePlugin::dynamic_navigation_macros() const {
    return macros::classifiers::dynamic_navigation_macros();
}
const plugin::BuiltinMacro* SugarCubePlugin::find_macro(std::string_view name) const {
    return macros::lookup::find_macro(name);
}
std::unordered_map<std::string, plugin::NameSet> SugarCubePlugin::macro_parent_constraints() const {
    return macros::classifiers::macro_parent_constraints();
}
std::int32_t SugarCubePlugin::get_passage_arg_index(std::string_view macro_name, std::size_t arg_count) const {
    return macros::lookup::get_passage_arg_index(macro_name, arg_count);
}
std::optional<plugin::MacroAtPosition> SugarCubePlugin::find_macro_at_position(std::string_view text,
                                                                               std::size_t offset) const {
    return lsp::syntax_detect::find_macro_at_position_impl(text, offset);
}
std::vector<plugin::MacroBlockEvent> SugarCubePlugin::scan_line_for_macro_events(std::string_view line,
                                                                                 std::uint32_t line_number) const {
    return lsp::syntax_detect::scan_line_for_macro_events_impl(line, line_number);
}
std::string SugarCubePlugin::format_macro_label(std::string_view name) const { return fmt::format("<<{}>>", name); }
// Without arguments the separating space is left out as well: "set" with "" gives "<<set>>", and
// "set" with "$a to 1" gives "<<set $a to 1>>".
std::string SugarCubePlugin::format_macro_signature_label(std::string_view name, std::string_view args) const {
    if (args.empty()) return fmt::format("<<{}>>", name);
    return fmt::format("<<{} {}>>", name, args);
}
std::string SugarCubePlugin::format_close_macro_label(std::string_view name) const {
    return fmt::format("<</{}>>", name);
}
std::string SugarCubePlugin::build_macro_snippet(std::string_view name, bool has_body) const {
    return macros::snippets::build_macro_snippet(name, has_body);
}
std::optional<std::string> SugarCubePlugin::detect_close_tag_context(std::string_view text_before_cursor) const {
    // The namespace qualifier is needed. Inside the member function the bare name finds the member
    // itself first, so the call would recurse without end instead of reaching the free function.
    return sugarcube::detect_close_tag_context(text_before_cursor);
}
bool SugarCubePlugin::supports_close_tags() const { return true; }

plugin::NameSet SugarCubePlugin::special_passage_names() const { return macros::passages::special_passage_names(); }
plugin::NameSet SugarCubePlugin::system_passage_names() const { return macros::passages::system_passage_names(); }
// The sigils '$' and '_' are spelled out here and again in describe_variable_sigil and
// resolve_variable_sigil. A sigil added to one of the three must be added to the others, or it
// would be listed without a description or a kind.
std::vector<plugin::VariableSigil> SugarCubePlugin::variable_sigils() const {
    return {{'$', std::string(kStorySigil)}, {'_', std::string(kTempSigil)}};
}
std::optional<std::string> SugarCubePlugin::describe_variable_sigil(char sigil) const {
    if (sigil == '$') return std::string(kStorySigil);
    if (sigil == '_') return std::string(kTempSigil);
    return std::nullopt;
}
// Gives the short word for the variable's scope, where describe_variable_sigil gives the sentence
// for display. Any character other than the two sigils yields nullopt.
std::optional<std::string> SugarCubePlugin::resolve_variable_sigil(char sigil) const {
    if (sigil == '$') return "story";
    if (sigil == '_') return "temporary";
    return std::nullopt;
}
std::vector<std::string> SugarCubePlugin::assignment_operators() const { return {"to", "into", "="}; }
// Both arguments go into the text exactly as given, so the variable must bring its sigil: "$hp"
// and "10" give "<<set $hp to 10>>". The result always holds a value here, although the return
// type allows for none.
std::optional<std::string> SugarCubePlugin::variable_assignment_snippet(std::string_view variable,
                                                                        std::string_view value) const {
    return fmt::format("<<set {} to {}>>", variable, value);
}
std::vector<std::string> SugarCubePlugin::comparison_operators() const { return {"gt", "gte", "lt", "lte"}; }
std::optional<std::string> SugarCubePlugin::describe_operator(std::string_view op) const {
    return owned(macros::operators::describe_operator(op));
}
std::vector<plugin::ImplicitPassagePattern> SugarCubePlugin::implicit_passage_patterns() const {
    std::vector<plugin::ImplicitPassagePattern> out;
    // The non-const binding lets both strings be moved out of the container being looped over.
    // That holds only as long as the called function hands out a container made for this call;
    // with a shared one, the moves would leave it with emptied strings for the next caller.
    for (auto& [description, pattern] : macros::passages::implicit_passage_patterns()) {
        out.push_back(plugin::ImplicitPassagePattern{std::move(description), std::move(pattern)});
    }
    return out;
}

std::optional<std::string> SugarCubePlugin::global_hover_text(std::string_view name) const {
    return owned(macros::globals::global_hover_text(name));
}
std::span<const plugin::BuiltinGlobal> SugarCubePlugin::builtin_globals() const {
    return macros::globals::BUILTIN_GLOBALS;
}
// The set is built from the same table that builtin_globals exposes, on each call, so a global
// added to the table shows up in both.
plugin::NameSet SugarCubePlugin::global_object_names() const {
    plugin::NameSet names;
    for (const auto& global : macros::globals::BUILTIN_GLOBALS) names.emplace(global.name);
    return names;
}
std::vector<std::pair<std::string, std::string>> SugarCubePlugin::operator_normalization() const {
    return macros::operators::operator_normalization();
}
std::vector<std::pair<std::string, std::uint32_t>> SugarCubePlugin::operator_precedence() const {
    return macros::operators::operator_precedence();
}
bool SugarCubePlugin::supports_full_variable_tracking() const { return true; }
std::optional<std::string> SugarCubePlugin::macro_snippet(std::string_view name) const {
    return owned(macros::snippets::macro_snippet(name));
}

// The workspace argument is ignored. The map comes from the plugin's own variable tree, so the
// answer is as current as what has been registered there, whatever workspace is passed in.
std::unordered_map<std::string, plugin::NameSet> SugarCubePlugin::build_object_property_map(
    const tolm_core::workspace::Workspace&) const {
    std::unordered_map<std::string, plugin::NameSet> out;
    for (auto& [name, props] : registry_.variable_tree.property_map()) {
        out.emplace(name, plugin::NameSet(props.begin(), props.end()));
    }
    return out;
}
plugin::NameSet SugarCubePlugin::workspace_variable_names() const {
    // The result is kept in a local so that begin and end below belong to one container. Calling
    // the function once for each iterator could pair iterators of two different objects.
    auto names = registry_.variable_tree.completion_names();
    return plugin::NameSet(names.begin(), names.end());
}
plugin::NameSet SugarCubePlugin::variable_properties(std::string_view variable) const {
    auto props = registry_.variable_tree.known_properties(variable);
    return plugin::NameSet(props.begin(), props.end());
}
std::optional<std::string> SugarCubePlugin::variable_path_at_offset(std::string_view uri,
                                                                    std::string_view passage_name,
                                                                    std::size_t offset) const {
    return registry_.variable_tree.path_at_offset(uri, passage_name, offset);
}

namespace {

// Shared by the two variable_children_with_kind queries, which differ only in how they find the
// node. It lists the node's children by name and infers each child's kind from that child's own
// children in the arena.
std::vector<std::pair<std::string, types::PropertyKind>> children_with_kind(
    const registries::variable_tree::VariableTree& tree, std::optional<registries::variable_tree::NodeRef> node) {
    std::vector<std::pair<std::string, types::PropertyKind>> out;
    // A path that led to no node ends here, before the handle is read. The caller gets an empty
    // list, the same answer as for a node without children, so an empty result doesn't prove that
    // the path is unknown.
    if (!node) return out;
    tree.arena().for_each_child(node->handle, [&](registries::variable_tree::NodeId c) {
        out.emplace_back(tree.arena().get(c).name, tree.infer_kind_from_children(c));
    });
    return out;
}

}  // namespace

std::vector<std::pair<std::string, types::PropertyKind>> SugarCubePlugin::variable_children_with_kind(
    std::string_view path) const {
    return children_with_kind(registry_.variable_tree, registry_.variable_tree.get_node_by_path(path));
}
std::optional<types::PropertyKind> SugarCubePlugin::variable_kind_at_path(std::string_view path) const {
    return registry_.variable_tree.kind_at_path(path);
}
std::optional<types::PropertyKind> SugarCubePlugin::variable_kind_at_path_for_passage(
    std::string_view path, std::optional<std::string_view> passage_name) const {
    return registry_.variable_tree.kind_at_path_for_passage(path, passage_name);
}
// Only the node look-up takes the passage into account. Once the node is found, its children are
// listed exactly as in the query without a passage.
std::vector<std::pair<std::string, types::PropertyKind>> SugarCubePlugin::variable_children_with_kind_for_passage(
    std::string_view path, std::optional<std::string_view> passage_name) const {
    return children_with_kind(registry_.variable_tree,
                              registry_.variable_tree.get_node_by_path_for_passage(path, passage_name));
}

std::vector<std::string> SugarCubePlugin::custom_macro_names() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : registry_.custom_macros.entries()) names.push_back(name);
    return names;
}
// Yields one pair for each definition, not one for each name: a macro "foo" defined in a.tw and in
// b.tw gives ("foo", a.tw) and ("foo", b.tw). Callers that need distinct names must remove the
// repeats themselves.
std::vector<std::pair<std::string, std::string>> SugarCubePlugin::custom_macro_definitions() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, definitions] : registry_.custom_macros.all_definitions()) {
        for (const auto& definition : definitions) out.emplace_back(name, definition.file_uri);
    }
    return out;
}
// Tells, for each passage index asked about, whether the macro counts as registered by the time
// that passage has its turn. The answers stand in the order of the indexes: for passages {2, 0},
// the first answer belongs to passage 2. A single index that can't be answered makes the whole
// result nullopt, so a caller never receives a shortened list that no longer lines up with its
// request.
std::optional<std::vector<bool>> SugarCubePlugin::custom_macro_seen_in(
    const tolm_core::document::Document& document, std::string_view name,
    std::span<const std::size_t> passages) const {
    const auto& all = document.passages;
    // A turn pairs the processing order derived from a passage's name and tags with its index in
    // the document, which keeps two passages of equal order apart.
    const auto turn = [&](std::size_t k) {
        return parse_pipeline::ParseTurn{classifier::processing_order(all[k].name, all[k].tags), k};
    };
    // The turns of the passages that define the macro, looked up once each.
    std::unordered_map<std::string, std::optional<parse_pipeline::ParseTurn>> turns;
    // Maps a passage name to its turn and remembers the outcome in the table above, failures
    // included. The lambda holds references to locals, so it must not outlive this call.
    const parse_pipeline::TurnOf turn_of = [&](std::string_view passage) {
        // The new entry starts out as nullopt. A name that no passage in the document bears
        // therefore keeps that value, and later look-ups return it without scanning again.
        auto [it, fresh] = turns.try_emplace(std::string(passage));
        if (fresh) {
            for (std::size_t k = 0; k < all.size(); ++k) {
                if (all[k].name != passage) continue;
                // A second passage of the same name makes the turn ambiguous, so it is withdrawn.
                // The break is essential: with names A, A, A, index 0 sets the turn and index 1
                // clears it; going on to index 2 would find the slot empty and set it again.
                if (it->second) {
                    it->second.reset();
                    break;
                }
                it->second = turn(k);
            }
        }
        return it->second;
    };
    std::vector<bool> out;
    out.reserve(passages.size());
    for (std::size_t k : passages) {
        // Must come before turn(k), which indexes the passage list without a check of its own.
        if (k >= all.size()) return std::nullopt;
        auto seen = parse_pipeline::custom_macro_registered_by(registry_, document.uri, name, turn(k), turn_of);
        // No answer is different from the answer false. It ends the query, while false is stored
        // as a valid result for this passage.
        if (!seen) return std::nullopt;
        out.push_back(*seen);
    }
    return out;
}
// Gives the single site that the registry's look-up settles on; custom_macro_sites gives the sites
// of all definitions recorded for the name. The fields are copied out, so the result doesn't hang
// on the registry entry.
std::optional<plugin::CustomMacroSite> SugarCubePlugin::find_custom_macro(std::string_view name) const {
    const auto* entry = registry_.custom_macros.find(name);
    if (!entry) return std::nullopt;
    return plugin::CustomMacroSite{entry->passage, entry->file_uri, static_cast<std::size_t>(entry->offset)};
}
std::vector<plugin::CustomMacroSite> SugarCubePlugin::custom_macro_sites(std::string_view name) const {
    std::vector<plugin::CustomMacroSite> out;
    for (const auto* entry : registry_.custom_macros.definitions_of(name)) {
        out.push_back({entry->passage, entry->file_uri, static_cast<std::size_t>(entry->offset)});
    }
    return out;
}
// Works backwards from a macro to its aliases. The registry is searched by the aliased name, not
// by its key, so each definition of each macro is visited. The reported offset is alias_offset,
// not the offset that custom_macro_sites reports.
std::vector<plugin::CustomMacroSite> SugarCubePlugin::custom_macro_alias_sites(std::string_view name) const {
    std::vector<plugin::CustomMacroSite> out;
    for (const auto& [alias, definitions] : registry_.custom_macros.all_definitions()) {
        for (const auto& definition : definitions) {
            if (definition.alias_of != name) continue;
            out.push_back({definition.passage, definition.file_uri, static_cast<std::size_t>(definition.alias_offset)});
        }
    }
    // A fixed order, whatever the order of the registry.
    std::sort(out.begin(), out.end(), [](const plugin::CustomMacroSite& a, const plugin::CustomMacroSite& b) {
        // The tuples compare field by field: file first, then passage, then offset. Two aliases in
        // the same passage at offsets 40 and 12 come out as 12, 40.
        return std::tie(a.file_uri, a.passage, a.offset) < std::tie(b.file_uri, b.passage, b.offset);
    });
    return out;
}
bool SugarCubePlugin::markup_calls_macro(std::string_view text, std::string_view name) const {
    // A cheap test that spares the parse for texts without the name. A hit proves nothing yet:
    // "set" is also found inside "<<setup>>" or in prose, so the parsed tree decides by comparing
    // whole names.
    if (text.find(name) == std::string_view::npos) return false;
    const auto tree = parser::parse_passage_body(text, ast::PassageBodyKind::Story);
    // Calls recorded in string_calls and macro nodes in the tree are checked separately, and a
    // match in either is enough.
    bool found = std::any_of(tree.string_calls.begin(), tree.string_calls.end(),
                             [&](const ast::StringCall& call) { return call.name == name; });
    // The walk only ever turns the flag on, so it can't undo a match already found among the
    // string calls.
    ast::walk_all_nodes(tree.nodes, [&](const ast::AstNode& node) {
        if (const auto* m = node.get_if<ast::AstNode::Macro>(); m && m->name == name) found = true;
    });
    return found;
}
namespace {

// The names Macro.add and Template.add take: a letter, then letters,
// digits, "_" and "-".
bool is_sugarcube_name(std::string_view name) {
    // The test for an empty name must come first, since front() on an empty view is undefined. The
    // first character has a stricter rule than the rest: "my-macro2" passes, while "2x" and "_x"
    // fail on their first character although those characters are allowed later on.
    return !name.empty() && parser::chars::is_ascii_letter(name.front()) &&
           std::all_of(name.begin(), name.end(), lsp::is_tag_name_byte);
}

}  // namespace

// Returns the reason why the name can't be used, or nullopt when it can. The checks run in order
// and the first failure is reported, so a malformed name is described as malformed before either
// set of macros is searched.
std::optional<std::string> SugarCubePlugin::why_macro_name_unusable(std::string_view name) const {
    if (!is_sugarcube_name(name)) {
        return std::string("SugarCube takes as a macro's name only a letter followed by letters, digits, '_' and '-'");
    }
    if (find_macro(name)) return "SugarCube has a macro of that name already";
    if (is_custom_macro(name)) return "the story defines a macro of that name already";
    return std::nullopt;
}
// Follows the same pattern as the check for macro names, but compares only with the story's own
// templates. The name is expected without the leading "?", which would fail the letter test.
std::optional<std::string> SugarCubePlugin::why_template_name_unusable(std::string_view name) const {
    if (!is_sugarcube_name(name)) {
        return std::string(
            "SugarCube takes as a template's name only a letter followed by letters, digits, '_' and '-'");
    }
    if (find_template(name)) return "the story defines a template of that name already";
    return std::nullopt;
}
bool SugarCubePlugin::is_custom_macro(std::string_view name) const {
    return registry_.custom_macros.find(name) != nullptr;
}
std::optional<plugin::CustomMacroDetail> SugarCubePlugin::find_custom_macro_detail(std::string_view name) const {
    const auto* entry = registry_.custom_macros.find(name);
    if (!entry) return std::nullopt;
    plugin::CustomMacroDetail detail;
    detail.name = entry->name;
    detail.passage = entry->passage;
    detail.file_uri = entry->file_uri;
    detail.args = entry->signature;
    // Tests whether a count is present, not its value, so a count of 0 is copied too. An entry
    // without a count leaves the field as the detail was created.
    if (entry->arg_count) detail.arg_count = static_cast<std::uint32_t>(*entry->arg_count);
    // Whether the macro is a widget and whether it is a container are separate facts, taken from
    // separate flags; neither is derived from the other.
    detail.kind = entry->is_widget ? plugin::CustomMacroKind::Widget : plugin::CustomMacroKind::Macro;
    detail.is_container = entry->is_container;
    return detail;
}
std::vector<std::string> SugarCubePlugin::function_names() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : registry_.functions.entries()) names.push_back(name);
    return names;
}
std::optional<types::FunctionDefInfo> SugarCubePlugin::find_function(std::string_view name) const {
    const auto* entry = registry_.functions.find(name);
    if (!entry) return std::nullopt;
    return types::FunctionDefInfo{entry->name, entry->passage, entry->file_uri, entry->param_count,
                                  static_cast<std::size_t>(entry->offset)};
}
// Methods are tried before functions, so a name known as both gets the method's text. Only a name
// found in neither gives nullopt.
std::optional<std::string> SugarCubePlugin::describe_builtin_method(std::string_view name) const {
    if (auto method = macros::globals::describe_builtin_method(name)) return std::string(*method);
    return owned(macros::globals::describe_builtin_function(name));
}
std::vector<std::string> SugarCubePlugin::template_names() const {
    std::vector<std::string> names;
    // The "?" is added for the list only: a template stored as "greet" is listed as "?greet".
    // find_template passes its argument to the registry unchanged, so a name taken from this list
    // must lose the "?" before it is looked up.
    for (const auto& [name, entry] : registry_.templates.entries()) names.push_back(fmt::format("?{}", name));
    return names;
}
std::optional<types::TemplateDefInfo> SugarCubePlugin::find_template(std::string_view name) const {
    const auto* entry = registry_.templates.find(name);
    if (!entry) return std::nullopt;
    return types::TemplateDefInfo{entry->name, entry->passage, entry->file_uri,
                                  static_cast<std::size_t>(entry->offset)};
}

std::vector<char> SugarCubePlugin::completion_trigger_characters() const {
    return completion_trigger_characters_impl();
}
types::CompletionContext SugarCubePlugin::resolve_completion_context(
    std::string_view text, const tolm_core::workspace::Workspace& workspace, std::string_view uri,
    std::uint32_t line, std::uint32_t character, std::optional<char> trigger,
    const std::vector<plugin::PassageTokenGroup>& token_groups) const {
    // The request is filled by position, so the order of the values must match the fields of
    // CompletionRequest. It is a temporary that ends with this statement; the called function must
    // not keep a reference to it.
    return resolve_completion_context_impl(registry_,
                                           CompletionRequest{text, workspace, uri, line, character, trigger, token_groups});
}
std::vector<types::FormatCompletionItem> SugarCubePlugin::provide_completions(
    std::string_view text, const tolm_core::workspace::Workspace& workspace, std::string_view uri,
    std::uint32_t line, std::uint32_t character, std::optional<char> trigger,
    const std::vector<plugin::PassageTokenGroup>& token_groups) const {
    // Unlike the context query above, this request also carries the plugin itself, which gives the
    // implementation access to the plugin's own queries while it builds the items. The pointer is
    // borrowed, not owned.
    return provide_completions_impl(
        registry_, CompletionRequest{text, workspace, uri, line, character, trigger, token_groups, this});
}

}  // namespace tolm_formats::sugarcube
