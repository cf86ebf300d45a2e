#pragma once
// The interface through which a story format plugs into the server.
//
// `FormatPlugin` is the read-only side; almost every operation has a default
// answer (nothing, no, or empty), so a format overrides only what it
// supports. The special-passage family (is_special_passage ...
// classify_tag, special_passage_seed_variables) does real work by default,
// over the Twine core and legacy tables and the plugin's own two tables.
// `FormatPluginMut` adds the operations that parse and that prune a plugin's
// registries. Operations never fail: problems in sources become
// FormatDiagnostics.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/graph/edge_type.hpp"
#include "core/passage.hpp"
#include "core/span.hpp"
#include "core/workspace/story_metadata.hpp"
#include "formats/plugin/macro_records.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/plugin/semantic_tokens.hpp"
#include "formats/plugin/source_text_provider.hpp"
#include "formats/types/completion.hpp"
#include "formats/types/definitions.hpp"
#include "formats/types/variables.hpp"

namespace tolm_core::workspace {
class Workspace;
}
namespace tolm_core::document {
struct Document;
}
namespace tolm_formats::sugarcube::macros {
struct BuiltinMacro;
struct BuiltinGlobal;
}  // namespace tolm_formats::sugarcube::macros

namespace tolm_formats::plugin {

using tolm_core::ByteRange;
using tolm_core::graph::EdgeType;
using tolm_core::passage::Passage;
using tolm_core::passage::PassageCategory;
using tolm_core::passage::SpecialPassageDef;
using tolm_core::passage::StoryFormat;
using tolm_core::workspace::Workspace;
using tolm_formats::sugarcube::macros::BuiltinGlobal;
using tolm_formats::sugarcube::macros::BuiltinMacro;

using NameSet = std::unordered_set<std::string>;
using TagList = std::vector<std::string>;

// A variable sigil and what it means ('$', "SugarCube story variable ...").
struct VariableSigil {
    char sigil = 0;
    std::string description;
    bool operator==(const VariableSigil&) const = default;
};

// A pattern that finds passage names in text; group 1 is the name.
struct ImplicitPassagePattern {
    std::string description;
    std::string pattern;
    bool operator==(const ImplicitPassagePattern&) const = default;
};

// A string literal of a story's code: a macro's argument, an insert, a
// template's code or a script, never its prose. `content` lies between the
// quotes, in offsets of the text the plugin read; `value` is the string as
// the code reads it, escapes decoded. `certain` marks a string that the
// format's own code always reads as a passage name (a passage argument of a
// macro or function that takes one): a rename rewrites it as surely as a
// link. `never` marks one that it never reads as a passage name (a link's
// text, a dialog's title, an element's id or selector): a rename leaves it
// alone.
//
// HTML attribute values count too: the browser decodes their character
// references before anything reads them. `form` tells how the string is
// written: a JavaScript literal quoted by `quote`, such a literal in the
// JavaScript of an attribute value, or an attribute's whole value (then
// `quote` is the attribute's quote, '\0' for a bare value); an attribute
// value's own quote is `attribute_quote`.
enum class StringForm : std::uint8_t { Script, ScriptInAttribute, Attribute };

struct CodeString {
    ByteRange content;
    char quote = '"';
    std::string value;
    bool certain = false;
    bool never = false;
    StringForm form = StringForm::Script;
    char attribute_quote = '\0';
    // Printed with its markup escaped (SugarCube's <<->>): a macro call
    // written there is text.
    bool markup_as_text = false;
    bool operator==(const CodeString&) const = default;
};

// What a text holds: a passage body of the story, or JavaScript alone (a
// script passage or a `.js` file).
enum class CodeSource : std::uint8_t { Body, Script };

// What a story's own settings and the version of its format in use make of
// the white space at the end of a line, where stories of one format read it
// differently. Formatting keeps the white space they read; where a setting
// or the version is not known, whatever it may be counts.
struct LineEndReading {
    // Every passage's lines are joined with a space before it renders
    // (SugarCube's Config.passages.nobr).
    bool joins_lines = false;
    // A horizontal rule of dashes ends at its line's end: blanks after the
    // dashes make the line text (SugarCube before 2.37).
    bool rule_ends_at_dashes = false;
    // An <hr> tag takes a line break that follows it at once: blanks
    // between them keep the break (SugarCube before 2.37).
    bool rule_tag_takes_break = false;
    bool operator==(const LineEndReading&) const = default;
};

// Where text written into a passage shows whatever the story's state: at
// `offset` of its body (the start of a line, or the body's end), after the
// lines `lead`, each ending in a line feed.
struct TextPlace {
    std::size_t offset = 0;
    std::string lead;
    bool operator==(const TextPlace&) const = default;
};

// A plugin's hover answer: Markdown and the byte range it covers.
struct FormatHover {
    std::string markdown;
    std::optional<ByteRange> range;
    bool operator==(const FormatHover&) const = default;
};

class FormatPlugin {
public:
    virtual ~FormatPlugin() = default;

    // --- identity and special passages (0-9) ---
    virtual StoryFormat format() const = 0;
    virtual std::vector<SpecialPassageDef> special_passages() const;
    virtual std::vector<SpecialPassageDef> tag_matched_special_passages() const;
    virtual bool is_special_passage(std::string_view name) const;
    virtual std::vector<SpecialPassageDef> all_name_matched_passages() const;
    virtual std::vector<SpecialPassageDef> all_special_passages() const;
    virtual std::optional<SpecialPassageDef> classify_passage(std::string_view name, const TagList& tags) const;
    virtual std::pair<std::optional<SpecialPassageDef>, PassageCategory> classify_passage_category(
        std::string_view name, const TagList& tags) const;
    virtual std::string display_name() const = 0;
    virtual std::optional<SemanticTokenModifier> classify_tag(std::string_view tag) const;

    // --- macro catalogue (10-29) ---
    virtual std::span<const BuiltinMacro> builtin_macros() const;
    virtual NameSet body_macro_names() const;
    virtual NameSet folding_modifier_names() const;
    virtual NameSet passage_arg_macro_names() const;
    virtual NameSet label_then_passage_macros() const;
    virtual NameSet variable_assignment_macros() const;
    virtual NameSet macro_definition_macros() const;
    virtual NameSet inline_script_macros() const;
    virtual NameSet dynamic_navigation_macros() const;
    virtual const BuiltinMacro* find_macro(std::string_view name) const;
    virtual std::unordered_map<std::string, NameSet> macro_parent_constraints() const;
    // -1 when the macro takes no passage argument.
    virtual std::int32_t get_passage_arg_index(std::string_view macro_name, std::size_t arg_count) const;
    virtual std::optional<MacroAtPosition> find_macro_at_position(std::string_view text, std::size_t offset) const;
    virtual std::vector<MacroBlockEvent> scan_line_for_macro_events(std::string_view line,
                                                                    std::uint32_t line_number) const;
    virtual std::string format_macro_label(std::string_view name) const;
    virtual std::string format_macro_signature_label(std::string_view name, std::string_view args) const;
    virtual std::string format_close_macro_label(std::string_view name) const;
    virtual std::string build_macro_snippet(std::string_view name, bool has_body) const;
    virtual std::optional<std::string> detect_close_tag_context(std::string_view text_before_cursor) const;
    virtual bool supports_close_tags() const;

    // --- passages, variables and operators (30-39) ---
    virtual NameSet special_passage_names() const;
    virtual NameSet system_passage_names() const;
    virtual std::vector<VariableSigil> variable_sigils() const;
    virtual std::optional<std::string> describe_variable_sigil(char sigil) const;
    virtual std::optional<std::string> resolve_variable_sigil(char sigil) const;
    virtual std::vector<std::string> assignment_operators() const;
    virtual std::optional<std::string> variable_assignment_snippet(std::string_view variable,
                                                                   std::string_view value) const;
    virtual std::vector<std::string> comparison_operators() const;
    virtual std::optional<std::string> describe_operator(std::string_view op) const;
    virtual std::vector<ImplicitPassagePattern> implicit_passage_patterns() const;

    // --- graph building (40-42) ---
    virtual types::VarStringMap build_var_string_map(const Workspace& workspace) const;
    // The map of one document's passages. The workspace's map must be these
    // maps joined in walking order of the documents, which lets an edit
    // rebuild only its own document's part. The default asks
    // `build_var_string_map` for a workspace holding only a copy of it.
    virtual types::VarStringMap build_document_var_string_map(const tolm_core::document::Document& document) const;
    // The links a passage has beyond its own: through variables whose text
    // values `var_strings` holds, and whatever the format's version in use
    // (none when unknown) makes of its macros.
    virtual std::vector<types::ResolvedNavLink> resolve_dynamic_navigation_links(
        const Passage& passage, const types::VarStringMap& var_strings,
        std::optional<tolm_core::workspace::FormatVersion> format_version) const;
    // The variables through which `resolve_dynamic_navigation_links` makes
    // the passage's links lead to the passages named by the variables'
    // texts (each as its map key writes it), where `given` answers whether
    // the story gives a variable any text; views into the passage.
    virtual std::vector<std::string_view> link_variables(const Passage& passage,
                                                         const std::function<bool(std::string_view)>& given) const;
    // The links of an ordinary passage whose body is `body` alone, as the
    // format's own link reader reads them, whatever the rest of the story
    // defines. The server reads back the link markup it writes with it.
    // Default: the Twine core reading.
    virtual std::vector<tolm_core::passage::Link> read_body_links(std::string_view body) const;
    // The string literals that the code of `text` holds, in text order, as
    // the format's own readers find them: the server looks there for
    // passage names that no link records. Default: the strings of a
    // script's JavaScript, none in a body.
    virtual std::vector<CodeString> code_strings(std::string_view text, CodeSource source) const;
    // Where text written into an ordinary passage whose body is `body`
    // shows, as the format's own code reads the passage, whatever the
    // story's state. Default: the body's end.
    virtual TextPlace shown_text_place(std::string_view body) const;
    // None leaves the decision to the graph builder (Navigation).
    virtual std::optional<EdgeType> classify_edge(const Passage& passage, std::optional<std::string_view> display_text,
                                                  std::string_view target) const;

    // --- findings that span files ---
    // The format diagnostics of a file that depend on definitions in other
    // files, decided against everything registered now; the server adds
    // them to the file's own after every change. Default: none.
    virtual std::vector<PassageDiagnosticGroup> cross_file_diagnostics(std::string_view uri) const;
    // A value that changes whenever a definition changes on which other
    // files' diagnostics or dynamic navigation links depend. Default: 0.
    virtual std::uint64_t cross_file_signature() const;
    // A value that changes whenever a setting of the whole story changes how
    // every passage reads (SugarCube's Config.passages.nobr) or what the
    // format's version in use makes of a passage (SugarCube's <<script>>
    // language and rules of dashes): a file parsed under another value is
    // parsed again. Default: 0.
    virtual std::uint64_t story_reading() const;
    // The part of the story reading `reading` on which the parse of the file
    // `uri` depends, as its last parse tells: a file is parsed again when the
    // part it was parsed under is not the part of the story reading now.
    // Default: all of it.
    virtual std::uint64_t file_reading(std::string_view uri, std::uint64_t reading) const;
    // How the story reads the white space at line ends, as far as its
    // settings and the format's version in use decide. Default: the same in
    // every story (nothing of `LineEndReading`).
    virtual LineEndReading line_end_reading() const;

    // --- globals and operators (43-50) ---
    virtual std::optional<std::string> global_hover_text(std::string_view name) const;
    virtual std::span<const BuiltinGlobal> builtin_globals() const;
    virtual NameSet global_object_names() const;
    virtual std::vector<std::pair<std::string, std::string>> operator_normalization() const;
    virtual std::vector<std::pair<std::string, std::uint32_t>> operator_precedence() const;
    virtual bool supports_full_variable_tracking() const;
    virtual bool supports_partial_variable_tracking() const;
    virtual std::optional<std::string> macro_snippet(std::string_view name) const;

    // --- variable analysis (51-65) ---
    virtual std::unordered_map<std::string, NameSet> build_object_property_map(const Workspace& workspace) const;
    virtual std::unordered_map<std::string, types::PropertyMapEntry> build_shape_aware_property_map(
        const Workspace& workspace) const;
    virtual std::unordered_map<std::string, types::StateVariable> build_state_variable_registry(
        const Workspace& workspace) const;
    virtual std::vector<types::VariableDiagnostic> compute_variable_diagnostics(
        const Workspace& workspace, std::string_view start_passage,
        const std::unordered_map<std::string, types::StateVariable>& registry) const;
    // Whether `compute_variable_diagnostics` can report anything: callers
    // build the registry it reads (the whole story's variable accesses) only
    // then. A plugin that reports variable diagnostics answers yes.
    virtual bool reports_variable_diagnostics() const;
    // The story variables the format's special passages set before play.
    virtual NameSet special_passage_seed_variables(const Workspace& workspace) const;
    virtual std::vector<types::VariableTreeNode> build_variable_tree(const SourceTextProvider& sources,
                                                                     const Workspace& workspace) const;
    virtual std::vector<types::PassageVarRef> extract_passage_variable_refs(const SourceTextProvider& sources,
                                                                            const Workspace& workspace,
                                                                            std::string_view passage_name) const;
    virtual std::vector<types::PassageTempVarSummary> extract_passage_temp_variables(
        const SourceTextProvider& sources, const Workspace& workspace, std::string_view passage_name) const;
    virtual NameSet workspace_variable_names() const;
    virtual NameSet variable_properties(std::string_view variable) const;
    virtual std::optional<std::string> variable_path_at_offset(std::string_view uri, std::string_view passage_name,
                                                               std::size_t offset) const;
    virtual std::vector<std::pair<std::string, types::PropertyKind>> variable_children_with_kind(
        std::string_view path) const;
    virtual std::optional<types::PropertyKind> variable_kind_at_path(std::string_view path) const;
    virtual std::optional<types::PropertyKind> variable_kind_at_path_for_passage(
        std::string_view path, std::optional<std::string_view> passage_name) const;
    virtual std::vector<std::pair<std::string, types::PropertyKind>> variable_children_with_kind_for_passage(
        std::string_view path, std::optional<std::string_view> passage_name) const;

    // --- custom macros, functions, templates (66-74) ---
    virtual std::vector<std::string> custom_macro_names() const;
    // Every definition of a custom macro as (name, file URI), a name defined
    // in several places once for each.
    virtual std::vector<std::pair<std::string, std::string>> custom_macro_definitions() const;
    // For each of the given passages of `document` (indices into its
    // passages), whether a parse of the document against the definitions
    // held now colours a call of the custom macro `name` there as one: the
    // document's own definitions count from the passage on where that parse
    // registers them. None when only a parse can tell.
    virtual std::optional<std::vector<bool>> custom_macro_seen_in(const tolm_core::document::Document& document,
                                                                  std::string_view name,
                                                                  std::span<const std::size_t> passages) const;
    virtual std::optional<CustomMacroSite> find_custom_macro(std::string_view name) const;
    // Every definition of the custom macro `name`, the one
    // `find_custom_macro` answers first, the rest in a fixed order.
    virtual std::vector<CustomMacroSite> custom_macro_sites(std::string_view name) const;
    // The strings that name the custom macro `name` as the macro another is
    // an alias of (SugarCube's Macro.add("clear", "dropall")), each at its
    // string's offset. Default: none.
    virtual std::vector<CustomMacroSite> custom_macro_alias_sites(std::string_view name) const;
    // Whether the markup `text`, read as a passage's text, calls the macro
    // `name` (in the strings it prints too). Default: no.
    virtual bool markup_calls_macro(std::string_view text, std::string_view name) const;
    // Why `name` cannot be a macro's name, as the format's own code checks
    // a name it is given; none when it can. Default: none.
    virtual std::optional<std::string> why_macro_name_unusable(std::string_view name) const;
    // The same for a template's name. Default: none.
    virtual std::optional<std::string> why_template_name_unusable(std::string_view name) const;
    virtual bool is_custom_macro(std::string_view name) const;
    virtual std::optional<CustomMacroDetail> find_custom_macro_detail(std::string_view name) const;
    virtual std::vector<std::string> function_names() const;
    virtual std::optional<types::FunctionDefInfo> find_function(std::string_view name) const;
    virtual std::optional<std::string> describe_builtin_method(std::string_view name) const;
    virtual std::vector<std::string> template_names() const;
    virtual std::optional<types::TemplateDefInfo> find_template(std::string_view name) const;

    // --- completion and hover (75-78) ---
    virtual std::vector<char> completion_trigger_characters() const;
    // `line` and `character` are the protocol position (UTF-16 columns);
    // `trigger` is the first character of the request's trigger text.
    virtual types::CompletionContext resolve_completion_context(
        std::string_view text, const Workspace& workspace, std::string_view uri, std::uint32_t line,
        std::uint32_t character, std::optional<char> trigger,
        const std::vector<PassageTokenGroup>& token_groups) const;
    virtual std::vector<types::FormatCompletionItem> provide_completions(
        std::string_view text, const Workspace& workspace, std::string_view uri, std::uint32_t line,
        std::uint32_t character, std::optional<char> trigger,
        const std::vector<PassageTokenGroup>& token_groups) const;
    virtual std::optional<FormatHover> provide_hover(std::string_view text, const Workspace& workspace,
                                                     std::string_view uri, std::size_t offset,
                                                     const std::vector<PassageTokenGroup>& token_groups) const;
};

// Whether the plugin tracks the story's variables at all, fully or in part.
bool tracks_variables(const FormatPlugin& plugin);

// The mutating side: parsing and registry maintenance. Runs only under the
// write side of the server's state lock.
class FormatPluginMut : public FormatPlugin {
public:
    // The whole file; never fails.
    virtual ParseResult parse_mut(std::string_view uri, std::string_view text) = 0;
    // A `.js` file read as one script; none when the format reads no script files.
    virtual std::optional<ParseResult> parse_script_file_mut(std::string_view uri, std::string_view text);
    // One passage from its header parts and body; none when the format
    // cannot place it.
    virtual std::optional<Passage> parse_passage_mut(std::string_view name, const TagList& tags,
                                                     std::string_view body, std::string_view uri) = 0;
    virtual void remove_file_from_registries(std::string_view uri) = 0;
    // Forgets many files at once (a bulk change); a plugin whose registries
    // filter shared entries per file forgets them in one pass.
    virtual void remove_files_from_registries(const std::vector<std::string>& uris) {
        for (const auto& uri : uris) remove_file_from_registries(uri);
    }
    virtual void remove_passage_from_registries(std::string_view name) = 0;
    // The version of the format the story names (none when it names none),
    // which the parses read from now on; `story_reading` tells what it
    // changes. Default: no parse reads it.
    virtual void set_format_version(std::optional<tolm_core::workspace::FormatVersion> version);

    // Parsing only the part of an edited file that the edit touched.
    struct Region {
        // Bytes of the new text: `start` is 0 or the start of a header line,
        // `end` the start of a header line or the end of the text, so the
        // region holds whole passages (and the text before the first header
        // when it starts at 0).
        std::size_t start = 0;
        std::size_t end = 0;
        // How far the text after the region moved.
        std::ptrdiff_t shift = 0;
        // The passages the region held before the edit, in file order. No
        // other passage of the file bears one of their names or one of the
        // region's new names.
        std::span<const Passage> before;
        // Every passage of the file before the edit, in file order; `before`
        // starts at `first` among them.
        std::span<const Passage> file;
        std::size_t first = 0;
    };
    // What `parse_mut` of the whole new text gives for the passages of the
    // region (offsets in `text`, groups in file order), the registries
    // brought to what they would hold after it. None when the format cannot
    // parse that part on its own: the caller then parses the whole file,
    // which also sets right whatever this call changed in the registries.
    // By default a format whose passages parse independently parses the
    // region as a file of its own.
    virtual std::optional<ParseResult> parse_region_mut(std::string_view uri, std::string_view text,
                                                        const Region& region);
    // Whether a passage's parse depends on its own text only, so that any
    // run of whole passages parses as it does inside its file. Default: no.
    virtual bool parses_passages_independently() const;

    // Parsing many files at once. A `Preparer` does the part of `parse_mut`
    // that only reads the plugin, from a copy of what it reads taken when
    // `preparer()` was called: it may run on several threads at a time, while
    // the plugin changes. `finish_parse` completes the parses one at a time,
    // in the order the files are to be parsed, and gives exactly what
    // `parse_mut` would give at that point (it parses again itself when what
    // a preparation read has changed since); what it leaves of the
    // preparation is the caller's to drop, on whichever thread suits. By
    // default nothing is prepared and finishing parses.
    class PreparedParse {
    public:
        virtual ~PreparedParse() = default;
        // Copies what `finish_parse` hands on into memory of the calling
        // thread, apart from the rest of the preparation; before
        // `finish_parse`, on any one thread. Optional.
        virtual void settle() {}
    };
    class Preparer {
    public:
        virtual ~Preparer() = default;
        virtual std::unique_ptr<PreparedParse> prepare(std::string_view uri, std::string_view text) const = 0;
    };
    virtual std::shared_ptr<const Preparer> preparer() const;
    virtual ParseResult finish_parse(std::string_view uri, std::string_view text, PreparedParse& prepared);
};

}  // namespace tolm_formats::plugin
