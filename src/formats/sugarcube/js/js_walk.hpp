#pragma once
// The JavaScript walker: turns the syntax tree of one piece of rewritten
// SugarCube JavaScript into a JsAnalysis (variable accesses, definitions,
// calls and the spans the token builder colours), with every position mapped
// back to the author's text.
#include <string_view>

#include "core/js/parser.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/js/js_var_access.hpp"
#include "formats/sugarcube/js_analysis.hpp"

namespace tolm_formats::sugarcube::js::js_walk {

// Subtrees nested deeper than this are skipped, so no text exhausts the stack.
inline constexpr std::size_t kMaxWalkDepth = 800;

// The analysis of `program`, parsed from `pp.code` (with `pp.prefix_len`
// bytes in front).
JsAnalysis walk_script_passage(const tolm_core::js::JsProgram& program, const PreprocessedJs& pp,
                               ValueUse use = ValueUse::Evaluated);
inline JsAnalysis walk_inline_js(const tolm_core::js::JsProgram& program, const PreprocessedJs& pp) {
    return walk_script_passage(program, pp);
}

// The 67 JavaScript global names.
bool is_js_global(std::string_view name);
// The 23 SugarCube global object names.
bool is_sugarcube_global(std::string_view name);
bool is_known_global(std::string_view name);

// A string literal's value, or the raw text of a template literal with no
// substitutions; none for anything else.
std::optional<std::string> extract_string_from_arg(const JsNode& argument);
// Whether a Macro.add definition object asks for a body (`tags: null` or an array).
bool extract_body_requirement_from_macro_add_config(const std::vector<JsNode>& arguments);

}  // namespace tolm_formats::sugarcube::js::js_walk
