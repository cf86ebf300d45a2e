#pragma once
// Turns the error and missing nodes of a syntax tree into readable
// messages with byte spans (offsets in the parsed source).
#include <cstddef>
#include <string>
#include <vector>

#include "core/js/node.hpp"

namespace tolm_core::js {

struct SyntaxError {
    std::string message;
    std::size_t start = 0;
    std::size_t end = 0;
};

// The part of the parsed source that is the caller's text (expression
// mode adds parentheses around it).
struct ContentRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// One error per innermost error region, missing token or JSX element, in source order.
std::vector<SyntaxError> collect_syntax_errors(const JsNode& root, ContentRange content);

}  // namespace tolm_core::js
