#pragma once
// JavaScript syntax errors of script passages and inline snippets as "sc-js"
// format diagnostics.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/story_metadata.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::js::js_validate {

std::vector<plugin::FormatDiagnostic> validate_script_passage(std::string_view text, std::uint64_t base, bool enabled);

// The inline code of a passage's tree, read from the text SugarCube reads;
// `written` is the passage's body as written, of that text's length (empty:
// the text as written). An error of code that parses as written says the
// joining of lines made it. A <<script>> body is read in the language the
// story's `version` of SugarCube (none named: the newest) runs it in.
std::vector<plugin::FormatDiagnostic> validate_inline_js(
    const ast::NodeList& nodes, std::uint64_t base, std::string_view written = {},
    std::optional<tolm_core::workspace::FormatVersion> version = std::nullopt);

}  // namespace tolm_formats::sugarcube::js::js_validate
