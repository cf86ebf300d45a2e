#pragma once
// Annotation of a passage tree with the analyses of its JavaScript: script
// passages, script macro bodies, print shorthands and macro arguments, plus
// the writes of set targets and the tokens of for headers.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/js/node.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/js/segment_spans.hpp"
#include "formats/sugarcube/js_analysis.hpp"

namespace tolm_formats::sugarcube::js::js_annotate {

using NameSet = std::unordered_set<std::string>;

// Fills the passage's analysis (script passages, plain JavaScript) or those
// of its nodes. Only built-in macros that take code have their arguments
// analysed; other macros take an argument list.
void annotate_js(ast::PassageAst& passage, std::string_view text, bool is_script, bool enabled);

// The analysis of one snippet whose first byte lies at body offset `base`;
// a statement list or a single expression.
ast::JsAnalysis analyze_js_snippet(std::string_view text, std::uint64_t base, bool is_statement,
                                   js_preprocess::Dialect dialect = js_preprocess::Dialect::TwineScript);

// Annotates a node list and, recursively, macro bodies.
void annotate_inline_js(ast::NodeList& nodes);

// The property writes of a value assigned by a set macro.
void decompose_expr_for_set(const tolm_core::js::JsNode& value, const std::string& name, bool is_temporary,
                            const std::string& path, const std::vector<ast::ByteSpan>& segment_spans,
                            const std::vector<ast::ByteSpan>& value_spans, const js_preprocess::PreprocessedJs& pp,
                            std::vector<ast::AnalyzedVarOp>& out);
void decompose_array_expr_for_set(const tolm_core::js::JsNode& array, const std::string& name, bool is_temporary,
                                  const std::string& path, const std::vector<ast::ByteSpan>& segment_spans,
                                  const std::vector<ast::ByteSpan>& value_spans,
                                  const js_preprocess::PreprocessedJs& pp, std::vector<ast::AnalyzedVarOp>& out);
void decompose_object_expr_for_set(const tolm_core::js::JsNode& object, const std::string& name, bool is_temporary,
                                   const std::string& path, const std::vector<ast::ByteSpan>& segment_spans,
                                   const std::vector<ast::ByteSpan>& value_spans,
                                   const js_preprocess::PreprocessedJs& pp, std::vector<ast::AnalyzedVarOp>& out);

}  // namespace tolm_formats::sugarcube::js::js_annotate
