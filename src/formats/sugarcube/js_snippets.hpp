#pragma once
// Gathering the pieces of inline JavaScript of a passage tree for validation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/story_metadata.hpp"
#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::ast {

struct JsSnippet {
    std::string text;        // trimmed
    std::string macro_name;  // "=" for a print shorthand
    std::uint64_t offset = 0;
    std::uint8_t is_script = 0;  // 1: a list of statements; 0: one expression
    std::uint8_t is_plain = 0;   // 1: plain JavaScript (a script macro's body), not TwineScript
    bool operator==(const JsSnippet&) const = default;
};

// Appends the snippet of every macro and print shorthand of `nodes` and of
// every macro body below them, in source order. Only macro bodies are entered.
// SugarCube evaluates the arguments of set, run, print, if and the other
// code-taking built-ins as a list of statements; the arguments of any other
// macro (user-defined, registered at run time or unknown) are an argument
// list, of which only the backquoted expressions are code. A <<script>> body
// is code in the language the story's `version` of SugarCube (none named:
// the newest) runs it in, and none when it does not run.
void collect_js_snippets_recursive(const NodeList& nodes, std::vector<JsSnippet>& out,
                                   std::optional<tolm_core::workspace::FormatVersion> version = std::nullopt);

// The backquoted expressions of a macro argument text, as SugarCube's
// argument lexer splits it: each one's trimmed inner text and the offset of
// that text within `args`. Quoted strings and link markup are skipped.
std::vector<std::pair<std::string_view, std::size_t>> backquoted_arguments(std::string_view args);

}  // namespace tolm_formats::sugarcube::ast
