#pragma once
// The names of a JavaScript program's own bindings, each resolved through
// the program's scopes: where an identifier names a variable, a function, a
// parameter or a class, and which declaration of the program it names, if
// any. A property after a dot, an object's key, a label or anything inside
// a string or comment names no binding and is not listed, but for a
// property of the page's global object (`window.roll`, also `globalThis`
// and `self` where the program declares no such name), which is a global.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/js/node.hpp"
#include "core/span.hpp"

namespace tolm_core::js {

struct NameUse {
    // The identifier, in offsets of the parsed source.
    ByteRange bytes;
    // The declaring identifier of the binding it names (its own bytes for a
    // declaration, the first declaration's for a name declared again in the
    // same scope); none for a name that no scope of the program declares,
    // which a global of the page holds.
    std::optional<ByteRange> binding;
    // A shorthand property of an object literal (`{roll}`): the name is the
    // property's key as well as the value it reads.
    bool shorthand = false;
};

// Every name of a binding below `root` (a program), in source order.
// Function declarations and `var` belong to the nearest function, `let`,
// `const` and classes to the nearest block; a function expression's own
// name to its body alone.
std::vector<NameUse> name_uses(const JsNode& root);

// Whether `c` may stand in a name of the story's code, as this reader
// takes it: a letter of the English alphabet, a digit, "_" or "$".
bool is_identifier_char(char c);

// Why a binding cannot be called `name`: it is no identifier (letters of
// the English alphabet, digits, "_" and "$", not starting with a digit;
// other letters are left out), or a reserved word of the language (those
// of strict code and the literals `true`, `false` and `null` included).
std::optional<std::string> why_not_binding_name(std::string_view name);

}  // namespace tolm_core::js
