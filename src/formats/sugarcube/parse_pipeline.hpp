#pragma once
// Drives the SugarCube parser for whole files, `.js` script files and single
// passages: passages are parsed in processing order, the registry is
// refreshed (the file's earlier contributions removed first), and every
// passage gets its workspace record, semantic tokens and diagnostics.
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/passage.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/registries/sugarcube_registry.hpp"

namespace tolm_formats::sugarcube::parse_pipeline {

// Log target of the pipeline's events.
inline constexpr const char* kLogTarget = "tolm_formats::sugarcube::lsp::pipeline_log";

// A Twee file. Passages in file order, token and diagnostic groups in
// processing order. Never fails.
plugin::ParseResult parse_full(registries::SugarCubeRegistry& registry, std::string_view uri, std::string_view text);

// A `.js` file, read as one script passage named after the file.
plugin::ParseResult parse_script_file(registries::SugarCubeRegistry& registry, std::string_view uri,
                                      std::string_view text);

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

// The passage name a `.js` file's URI gives.
std::string script_passage_name(std::string_view uri);

}  // namespace tolm_formats::sugarcube::parse_pipeline
