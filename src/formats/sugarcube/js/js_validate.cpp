#include "formats/sugarcube/js/js_validate.hpp"

#include <algorithm>

#include "core/js/parser.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/js_snippets.hpp"

namespace tolm_formats::sugarcube::js::js_validate {
namespace {

using plugin::FormatDiagnostic;
namespace tjs = tolm_core::js;

constexpr const char* kCode = "sc-js";

FormatDiagnostic to_diagnostic(std::string message, const js_preprocess::PreprocessedJs& pp, std::uint64_t offset,
                               const tjs::JsDiagnostic& d) {
    FormatDiagnostic out;
    out.message = std::move(message);
    out.code = kCode;
    out.start = offset + pp.map_to_original(d.start);
    out.end = std::max<std::uint64_t>(offset + pp.map_to_original(d.end), out.start + 1);
    out.severity = d.severity;
    return out;
}

}  // namespace

std::vector<FormatDiagnostic> validate_script_passage(std::string_view text, std::uint64_t base, bool enabled) {
    std::vector<FormatDiagnostic> out;
    if (tolm_core::text::trim(text).empty()) return out;
    const auto pp = js_preprocess::preprocess_for_js(text, enabled);
    const auto outcome = tjs::parse_js(pp.code, tjs::kModeScript);
    for (const auto& d : outcome.diagnostics) out.push_back(to_diagnostic(d.message, pp, base, d));
    return out;
}

std::vector<FormatDiagnostic> validate_inline_js(const ast::NodeList& nodes, std::uint64_t base,
                                                 const std::unordered_set<std::string>& known_macro_names) {
    std::vector<FormatDiagnostic> out;
    std::vector<ast::JsSnippet> snippets;
    ast::collect_js_snippets_recursive(nodes, snippets, known_macro_names);
    for (const auto& snippet : snippets) {
        const auto pp = js_preprocess::preprocess_for_js(snippet.text, true);
        // The diagnostics of an expression are already relative to the snippet's text.
        const auto outcome = tjs::parse_js(pp.code, snippet.is_script ? tjs::kModeScript : tjs::kModeExpression);
        const bool expression = snippet.macro_name == "=" || snippet.macro_name == "-";
        for (const auto& d : outcome.diagnostics) {
            std::string message = (expression ? "In <<" + snippet.macro_name + ">> expression: "
                                              : "In <<" + snippet.macro_name + ">> macro: ") +
                                  d.message;
            out.push_back(to_diagnostic(std::move(message), pp, base + snippet.offset, d));
        }
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::js::js_validate
