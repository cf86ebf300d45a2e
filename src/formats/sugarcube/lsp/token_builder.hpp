#pragma once
// Semantic tokens and SugarCube format diagnostics of one parsed passage.
// Every position is relative to the passage base; `b` is what is added to
// the tree's body-relative positions (the body's offset in its passage).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/plugin/parse_result.hpp"
#include "formats/plugin/semantic_tokens.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/classifier.hpp"

namespace tolm_formats::sugarcube::lsp::token_builder {

using Tokens = std::vector<plugin::FormatToken>;
using Diagnostics = std::vector<plugin::FormatDiagnostic>;
using NameSet = std::unordered_set<std::string>;
// Custom macro name to whether it is a container (takes a body).
using CustomMacroContainers = std::unordered_map<std::string, bool>;

// The "::", the name and the tags of the header line, relative to its "::".
Tokens build_header_tokens(const classifier::ClassifiedPassage& passage, bool is_special);

// `static` for the core script and style tags, `async` for init and widget.
std::optional<plugin::SemanticTokenModifier> self_classify_tag(std::string_view tag);

// Keys, strings, numbers and literals of a StoryData body.
Tokens build_json_body_tokens(std::string_view body, std::uint64_t b);

// Appends the tokens of a node list and of everything below it; empty tokens
// may be among them, and the caller drops them.
void build_semantic_tokens_at_depth(const ast::NodeList& nodes, std::uint64_t b, const NameSet& custom_macro_names,
                                    std::uint32_t depth, std::string_view body, Tokens& tokens);

// Appends the tokens of one JavaScript analysis.
void build_script_passage_tokens(const ast::JsAnalysis& analysis, Tokens& tokens, std::uint64_t b);
void emit_var_op_tokens(const ast::AnalyzedVarOp& op, Tokens& tokens, std::uint64_t b);

// Appends "sc-unclosed", "sc-deprecated" and "sc-parse" diagnostics.
// "Unclosed block macro: <<name>>" ("sc-unclosed") over the given range.
plugin::FormatDiagnostic unclosed_diagnostic(std::string_view name, std::uint64_t start, std::uint64_t end);

// A macro that is not built in, called without a close tag, with nodes after
// it: unclosed if the story defines it as a container. Name range offset by `b`.
struct OpenCall {
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};
// The open calls of `nodes` and of the macro bodies below them, in the order
// `build_diagnostics` visits them.
void collect_open_custom_calls(const ast::NodeList& nodes, std::uint64_t b, std::vector<OpenCall>& out);

void build_diagnostics(const ast::NodeList& nodes, std::uint64_t b, const CustomMacroContainers& custom_macros,
                       Diagnostics& out);

// Appends a warning ("sc-malformed-link") over the "[[" of every piece of
// link markup that SugarCube shows as text, wherever it stands.
void build_link_markup_diagnostics(const ast::NodeList& nodes, std::uint64_t b, Diagnostics& out);

// The delimiter modifier of a macro at block depth `effective_depth`.
std::optional<plugin::SemanticTokenModifier> block_depth_modifier(std::uint32_t effective_depth);

}  // namespace tolm_formats::sugarcube::lsp::token_builder
