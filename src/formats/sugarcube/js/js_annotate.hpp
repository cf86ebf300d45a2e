#pragma once
// Annotation of a passage tree with the analyses of its JavaScript: script
// passages, script macro bodies, print shorthands, macro arguments (for
// headers too), and the setters its links run when clicked.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/js/node.hpp"
#include "core/workspace/story_metadata.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/js/js_var_access.hpp"
#include "formats/sugarcube/js/segment_spans.hpp"
#include "formats/sugarcube/js_analysis.hpp"

namespace tolm_formats::sugarcube::js::js_annotate {

using NameSet = std::unordered_set<std::string>;

// Fills the passage's analysis (script passages, plain JavaScript) or those
// of its nodes, at any depth of markup, and the analyses of its setters.
// Only built-in macros that take code have their arguments analysed; other
// macros take an argument list. A <<script>> body is read in the language
// the story's version of SugarCube (none named: the newest) runs it in.
void annotate_js(ast::PassageAst& passage, std::string_view text, bool is_script, bool enabled,
                 std::optional<tolm_core::workspace::FormatVersion> version = std::nullopt);

// The analysis of one snippet whose first byte lies at body offset `base`;
// a statement list or a single expression, whose value SugarCube may print.
ast::JsAnalysis analyze_js_snippet(std::string_view text, std::uint64_t base, bool is_statement,
                                   js_preprocess::Dialect dialect = js_preprocess::Dialect::TwineScript,
                                   js_walk::ValueUse use = js_walk::ValueUse::Evaluated);

// Annotates a node list and, recursively, macro bodies.
void annotate_inline_js(ast::NodeList& nodes, std::optional<tolm_core::workspace::FormatVersion> version = std::nullopt);

}  // namespace tolm_formats::sugarcube::js::js_annotate
