#pragma once
// Reads and writes of story and temporary variables in rewritten SugarCube
// JavaScript: the JavaScript walker hands over every construct that may touch
// a variable, and these operations append `AnalyzedVarOp` records, undoing
// the name rewriting. Nodes are positions in the parsed text; every span
// stored is mapped back to the author's text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/js/node.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/js_analysis.hpp"

namespace tolm_formats::sugarcube::js::js_walk {

using ast::ByteSpan;
using ast::JsAnalysis;
using js_preprocess::PreprocessedJs;
using tolm_core::js::JsNode;

inline constexpr std::string_view kStoryPrefix = "State_variables_";
inline constexpr std::string_view kTemporaryPrefix = "State_temporary_";

bool is_mangled(std::string_view name);

// A rewritten variable name turned back into the author's terms.
struct DemangledVar {
    std::string name;  // with its sigil
    std::string path;  // "."-joined, empty when none
    bool is_temporary = false;
    // The name came from a recorded rewrite (exact), not from the fixed rule.
    bool exact = false;
};

// The variable behind a mangled identifier starting at `start` (a position
// in the parsed text). A rewrite recorded at that position gives the exact
// name and path from its source text; an identifier the author wrote in
// mangled form is read with the fixed rule (name cut at the first "_").
std::optional<DemangledVar> demangle(const PreprocessedJs& pp, std::string_view text, std::uint64_t start);

// The node's span in the author's text.
ByteSpan mapped_span(const PreprocessedJs& pp, const JsNode& node);

// The demangled name of a function binding and its mapped start.
std::pair<std::string, std::uint64_t> demangle_function_name(const PreprocessedJs& pp, std::string_view name,
                                                             std::uint64_t name_start);

void check_identifier_for_substituted_var(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& identifier,
                                          bool is_write);
// «State.variables.name», «SugarCube.State.variables.name», «State.variables['name']».
void check_member_read(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& member);
// The argument of ++ or --.
void check_update_write(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& argument);
void check_assignment_for_var_writes(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& target,
                                     const JsNode& value);

void decompose_array_write(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& array, const std::string& name,
                           bool is_temporary, const std::string& path, const std::vector<ByteSpan>& segment_spans,
                           const std::vector<ByteSpan>& value_spans);
void decompose_object_write(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& object,
                            const std::string& name, bool is_temporary, const std::string& path,
                            const std::vector<ByteSpan>& segment_spans, const std::vector<ByteSpan>& value_spans);

struct CallName {
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};
// A method call through a rewritten variable («$list.push(...)»): records the
// read of the variable and answers the method's name and span.
CallName emit_substituted_var_method_call(const PreprocessedJs& pp, JsAnalysis& out, const std::string& var_name,
                                          const std::string& member_tail, const JsNode& callee);
// The call of a callee that is a mangled identifier: its name and span,
// recording the variable read where there is one.
CallName call_through_mangled(const PreprocessedJs& pp, JsAnalysis& out, const JsNode& callee);

// The operator words and def/ndef tests that the rewriting replaced.
void extract_substitution_operators(const PreprocessedJs& pp, JsAnalysis& out);

}  // namespace tolm_formats::sugarcube::js::js_walk
