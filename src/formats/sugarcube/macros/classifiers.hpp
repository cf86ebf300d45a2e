#pragma once
// Sets of built-in macro names that the parser, the JavaScript analysis,
// token building, completion and the plugin ask for. Every call builds a new
// set for the caller; the derived sets walk the catalogue in table order.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tolm_formats::sugarcube::macros::classifiers {

using NameSet = std::unordered_set<std::string>;

// Names whose body is not None (30).
NameSet body_macro_names();
// Names whose every argument is an expression or a variable, plus if, elseif, else and switch (14).
NameSet inline_js_macro_names();
// Names with an argument that names a passage (15).
NameSet passage_arg_macro_names();
// Each child macro's name to the set of its parent and allowed parents (11 entries).
std::unordered_map<std::string, NameSet> macro_parent_constraints();
// The passage-argument names plus back and return (15).
NameSet dynamic_navigation_macros();
// Names whose passage argument comes after another argument (10).
NameSet label_then_passage_macros();
// Clauses and modifiers that stand inside a parent macro (11, fixed).
NameSet folding_modifier_names();
// Macros that assign story or temporary variables: set and capture (fixed).
NameSet variable_assignment_macros();
// Tags whose arguments SugarCube takes as one expression, left unsplit, as
// their definitions skip its argument lexer: if and its clauses, set, run,
// print, for, switch (not its cases) and the others (fixed).
NameSet one_expression_macro_names();
// Whether the tag takes one expression: one of those above that takes
// arguments at all (<<if>>, <<elseif>>, <<for>>, <<set>>...; not <<else>>
// or <<nobr>>).
bool takes_one_expression(std::string_view name);

}  // namespace tolm_formats::sugarcube::macros::classifiers
