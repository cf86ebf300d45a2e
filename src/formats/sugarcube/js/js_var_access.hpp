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

// What SugarCube does with the value of the code: nothing more (code run
// for its effects, a condition), or print it (<<print>>, <<=>>, <<->>),
// wikifying the text, so that the naked variables in the strings it gives
// are read too.
enum class ValueUse : std::uint8_t { Evaluated, Printed };

// Every read and write of a story or temporary variable in the code below
// `root`, in source order, appended to `out.var_ops`. A write's `is_write`
// is its access kind: 1 for `=`, 2 for a compound assignment (`+=`, `??=`
// ...), 3 for `++` and `--`. Writes are assignments to a variable, to a
// property or element of one (`$m[_i] = 1` writes $m), to each target of
// a destructuring pattern (`[$a, {k: $b}] = v`), `++`/`--`, the target of
// a for-in or for-of loop, `State.setVar("$m", ...)`, and assignments
// through `State.variables`, `SugarCube.State.variables`, `State.temporary`
// and `variables()` or `temporary()`; every other use is a read
// (`State.getVar("$m")` too). An array or object literal that `=`, `??=`,
// `||=` or `&&=` gives a variable is recorded element by element, each a
// plain write (`??=`, `||=` and `&&=` first read the variable they test,
// where it is written); an empty one, or one whose elements are all spread,
// as one write of the variable of the assignment's kind.
// Text inside a string is no variable, but for the naked variables in the
// strings a printed expression gives.
void collect_var_accesses(const PreprocessedJs& pp, const JsNode& root, JsAnalysis& out,
                          ValueUse use = ValueUse::Evaluated);

struct CallName {
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};
// The name and span of the function or method that a call through a
// mangled identifier calls («$list.push(...)» calls push, «$fn()» calls
// $fn). The variable reads are the access pass's.
CallName call_through_mangled(const PreprocessedJs& pp, const JsNode& callee);

// The operator words and def/ndef tests that the rewriting replaced.
void extract_substitution_operators(const PreprocessedJs& pp, JsAnalysis& out);

}  // namespace tolm_formats::sugarcube::js::js_walk
