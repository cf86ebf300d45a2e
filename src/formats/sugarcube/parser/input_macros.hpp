#pragma once
// SugarCube's input macros (<<textbox>>, <<textarea>>, <<numberbox>>,
// <<checkbox>>, <<radiobutton>>, <<cycle>>, <<listbox>>) read as their
// handlers run them. A call that its handler refuses sets no variable. A
// call it takes stores the player's answer in the variable its first
// argument names (through State.setVar, which does nothing where the name
// is no assignment target), and reads that variable where a keyword sets
// the input from its value (autocheck, autoselect). The other arguments
// read what SugarCube's argument parser evaluates: variables written bare,
// backquoted expressions and link markup; a quoted string is only a string.
#include <optional>
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::input_macros {

// One variable an input macro call touches.
struct Access {
    // One of the call's own variables, or one of its <<option>> tags'.
    const ast::VarRef* ref = nullptr;
    bool is_write = false;
};

struct Call {
    // False where the handler refuses the call.
    bool accepted = false;
    // In source order; a receiver that is read and written is read first.
    std::vector<Access> accesses;
    // The <<optionsfrom>> tags whose expressions the handler evaluates.
    std::vector<const ast::node::Macro*> options_from;
};

// How `m` runs, where it is an input macro; none for any other macro.
std::optional<Call> read_call(const ast::node::Macro& m);

// Whether the call writes `ref`.
bool writes(const Call& call, const ast::VarRef& ref);

// Whether `m` is a closed <<cycle>> or <<listbox>>: SugarCube takes its body
// apart at its option tags and renders no part of it.
bool takes_body_apart(const ast::node::Macro& m);

// Whether `name` is a tag of <<cycle>> and <<listbox>> (<<option>>,
// <<optionsfrom>>): read with the call it belongs to; anywhere else
// SugarCube reports it and runs nothing.
bool is_option_tag(std::string_view name);

}  // namespace tolm_formats::sugarcube::parser::input_macros
