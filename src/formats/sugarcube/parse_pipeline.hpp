#pragma once
// Drives the SugarCube parser for whole files, `.js` script files and single
// passages: passages are parsed in processing order, the registry is
// refreshed (the file's earlier contributions removed first), and every
// passage gets its workspace record, semantic tokens and diagnostics.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "core/passage.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/classifier.hpp"
#include "formats/sugarcube/registries/registry_populate.hpp"
#include "formats/sugarcube/registries/sugarcube_registry.hpp"

namespace tolm_formats::sugarcube::parse_pipeline {

// Log target of the pipeline's events.
inline constexpr const char* kLogTarget = "tolm_formats::sugarcube::lsp::pipeline_log";

// A Twee file. Passages in file order, token and diagnostic groups in
// processing order. Never fails.
plugin::ParseResult parse_full(registries::SugarCubeRegistry& registry, std::string_view uri, std::string_view text);

// A file parsed apart from the workspace registry, for parsing many files
// on several threads: the parse result, what the registry must learn from
// each passage, and the custom macros the parse read.
struct PreparedFile {
    struct Passage {
        ast::PassageAst tree;
        classifier::ClassifiedPassage classified;
        std::uint64_t body_offset = 0;
        // Its variable accesses, gathered here and recorded by `finish_full`.
        registries::registry_populate::PassageVarOps var_ops;
    };
    plugin::ParseResult result;
    // A copy of `result` made on another thread than the parse's, which
    // `finish_full` hands on when there is one.
    std::optional<plugin::ParseResult> settled;
    std::vector<Passage> passages;  // in processing order
    std::vector<registries::UnclosedCall> unclosed_calls;
    std::string fingerprint;
};

// The parts of the registry a parse reads.
struct ParseInputs {
    registries::CustomMacroRegistry macros;
    std::vector<registries::NobrSetting> nobr_settings;
    std::optional<tolm_core::workspace::FormatVersion> format_version;
};

// Parses with a registry of its own that starts from `inputs`. Touches
// nothing shared: safe on any thread while `inputs` does not change.
PreparedFile prepare_full(const ParseInputs& inputs, std::string_view uri, std::string_view text);

// Gives the registry what the prepared file contributes and returns its
// result: exactly what `parse_full` gives now, which parses again when the
// registry's custom macros are no longer those the preparation started from.
// The result is a copy; `prepared` stays whole for the caller to drop.
plugin::ParseResult finish_full(registries::SugarCubeRegistry& registry, std::string_view uri, std::string_view text,
                                PreparedFile& prepared);

// The passages of an edited file's region (see `FormatPluginMut::Region`),
// special ones included, each seeing the custom macros that the whole
// file's parse would have registered by its turn. None (the caller parses
// the whole file) when the file's story passages define custom macros,
// before or after the edit, or a defining passage's name is held twice.
std::optional<plugin::ParseResult> parse_region(registries::SugarCubeRegistry& registry, std::string_view uri,
                                                std::string_view text, const plugin::FormatPluginMut::Region& region);

// The custom macros as a parse sees them (names and container flags).
std::string custom_macro_fingerprint(const registries::CustomMacroRegistry& macros);
// What a parse reads of the registry: its custom macros, whether the story
// joins every passage's lines and whether it names a version before 2.37.
std::string parse_fingerprint(const registries::SugarCubeRegistry& registry);

// A `.js` file, read as one script passage named after the file.
plugin::ParseResult parse_script_file(registries::SugarCubeRegistry& registry, std::string_view uri,
                                      std::string_view text);

// The links of a story passage whose body is `body`, as `parse_single`
// reads them; no registry is read or changed.
std::vector<tolm_core::passage::Link> read_story_passage_links(std::string_view body);

// One passage from its name, tags and body; offsets relative to the body.
// `plugin` classifies the passage against the format's special passages.
// None (and the registry untouched) when a category is found but no
// definition.
std::optional<tolm_core::passage::Passage> parse_single(const plugin::FormatPlugin& plugin,
                                                        registries::SugarCubeRegistry& registry,
                                                        std::string_view name, const plugin::TagList& tags,
                                                        std::string_view body, std::string_view uri);

// Macro and print-shorthand nodes, macro bodies counted recursively.
std::size_t count_js_nodes(const ast::NodeList& nodes);
// Analysed variable operations of the passage-level and node-level analyses.
std::size_t count_total_var_ops(const ast::PassageAst& tree);

// The passage name a `.js` file's URI gives: the whole file name, as the
// compiler names it.
std::string script_passage_name(std::string_view uri);

}  // namespace tolm_formats::sugarcube::parse_pipeline
