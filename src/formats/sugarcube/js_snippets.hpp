#pragma once
// Gathering the pieces of inline JavaScript of a passage tree for validation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::ast {

struct JsSnippet {
    std::string text;        // trimmed
    std::string macro_name;  // "=" for a print shorthand
    std::uint64_t offset = 0;
    std::uint8_t is_script = 0;  // 1: statements of a script body; 0: an expression
    bool operator==(const JsSnippet&) const = default;
};

// Appends the snippet of every macro and print shorthand of `nodes` and of
// every macro body below them, in source order. Only macro bodies are entered.
void collect_js_snippets_recursive(const NodeList& nodes, std::vector<JsSnippet>& out,
                                   const std::unordered_set<std::string>& known_macro_names);

}  // namespace tolm_formats::sugarcube::ast
