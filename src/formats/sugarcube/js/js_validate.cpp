/*
 * Reports JavaScript syntax errors at positions in the passage. Each piece of code is
 * preprocessed, parsed, and its parser errors are mapped back through the recorded substitutions
 * and reworded with the source names. Script passages are parsed whole, while inline snippets are
 * first collected from the node tree and parsed one by one. A snippet that fails is parsed a
 * second time from the text as written, to tell errors made by joining lines from the others.
 */
#include "formats/sugarcube/js/js_validate.hpp"

#include <algorithm>

#include "core/js/parser.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/js_snippets.hpp"
#include "formats/sugarcube/parser/nobr.hpp"

namespace tolm_formats::sugarcube::js::js_validate {
namespace {

using plugin::FormatDiagnostic;
namespace tjs = tolm_core::js;

constexpr const char* kCode = "sc-js";

// The parser quotes the token it stopped at from the rewritten code; name
// it as the author wrote it ("$b", not the identifier "$b" became).
std::string in_author_terms(std::string message, const js_preprocess::PreprocessedJs& pp, const tjs::JsDiagnostic& d) {
    const std::size_t open = message.find('`');
    const std::size_t close = message.rfind('`');
    // Also covers a message with a single backquote, where both searches find the same place.
    if (open == std::string::npos || close <= open) return message;
    std::string quoted = message.substr(open + 1, close - open - 1);
    // `d.start` is used as a position in `code` without correction, which holds because the
    // callers here leave `prefix_len` at 0.
    for (std::size_t i = pp.first_processed_end_after(d.start); i < pp.substitutions.size(); ++i) {
        const auto& s = pp.substitutions[i];
        // An error of zero width still covers one byte, so a substitution starting right at it is
        // considered.
        if (s.processed_start >= std::max<std::uint64_t>(d.end, d.start + 1)) break;
        if (const std::size_t at = quoted.find(s.replacement); at != std::string::npos) {
            quoted.replace(at, s.replacement.size(), s.source_text);
        }
    }
    // `open` and `close` still fit because the replacing was done on a copy, leaving `message`
    // unchanged.
    return message.substr(0, open + 1) + quoted + message.substr(close);
}

FormatDiagnostic to_diagnostic(std::string prefix, const js_preprocess::PreprocessedJs& pp, std::uint64_t offset,
                               const tjs::JsDiagnostic& d) {
    FormatDiagnostic out;
    out.message = std::move(prefix) + in_author_terms(d.message, pp, d);
    out.code = kCode;
    // `offset` is added here while `pp.base` stays 0; setting both would shift the position twice.
    out.start = offset + pp.map_to_original(d.start);
    // An error inside one replacement maps both ends to the same place, so the range is widened to
    // one byte.
    out.end = std::max<std::uint64_t>(offset + pp.map_to_original(d.end), out.start + 1);
    out.severity = d.severity;
    return out;
}

// Whether the snippet is code read from lines that SugarCube joined and it
// parses as written in `written`, the text the snippet's offset counts in.
bool joined_only(const ast::JsSnippet& snippet, std::string_view written, js_preprocess::Dialect dialect,
                 std::uint8_t mode) {
    // Checking the offset first keeps the subtraction from wrapping. An empty `written` fails here
    // for any snippet with text, so no note is added.
    if (snippet.offset > written.size() || snippet.text.size() > written.size() - snippet.offset) return false;
    const std::string_view as_written = written.substr(snippet.offset, snippet.text.size());
    if (!parser::nobr::joins_to(as_written, snippet.text)) return false;
    const auto pp = js_preprocess::preprocess_for_js(as_written, true, dialect);
    // Joining can break valid code: a `//` comment that ended at its line feed swallows the code
    // joined on after it.
    return tjs::parse_js(pp.code, mode).diagnostics.empty();
}

}  // namespace

std::vector<FormatDiagnostic> validate_script_passage(std::string_view text, std::uint64_t base, bool enabled) {
    std::vector<FormatDiagnostic> out;
    if (tolm_core::text::trim(text).empty()) return out;
    // The plain dialect records no substitutions, so whatever `enabled` says, the code equals the
    // text and positions map one to one.
    const auto pp = js_preprocess::preprocess_for_js(text, enabled, js_preprocess::Dialect::Plain);
    const auto outcome = tjs::parse_js(pp.code, tjs::kModeScript);
    for (const auto& d : outcome.diagnostics) out.push_back(to_diagnostic("", pp, base, d));
    return out;
}

std::vector<FormatDiagnostic> validate_inline_js(const ast::NodeList& nodes, std::uint64_t base,
                                                std::string_view written,
                                                std::optional<tolm_core::workspace::FormatVersion> version) {
    std::vector<FormatDiagnostic> out;
    std::vector<ast::JsSnippet> snippets;
    ast::collect_js_snippets_recursive(nodes, snippets, version);
    for (const auto& snippet : snippets) {
        const auto dialect = snippet.is_plain ? js_preprocess::Dialect::Plain : js_preprocess::Dialect::TwineScript;
        // The grammar and the dialect are chosen by separate flags, so a statement list can still
        // be TwineScript.
        const std::uint8_t mode = snippet.is_script ? tjs::kModeScript : tjs::kModeExpression;
        const auto pp = js_preprocess::preprocess_for_js(snippet.text, true, dialect);
        // The diagnostics of an expression are already relative to the snippet's text.
        const auto outcome = tjs::parse_js(pp.code, mode);
        // Leaving early spares snippets without errors the second parse in `joined_only`.
        if (outcome.diagnostics.empty()) continue;
        const bool expression = snippet.macro_name == "=" || snippet.macro_name == "-";
        const std::string prefix = (expression ? "In <<" + snippet.macro_name + ">> expression: "
                                               : "In <<" + snippet.macro_name + ">> macro: ");
        // Code that SugarCube reads with its lines joined and that parses
        // as written: the joining made its errors.
        std::string_view suffix;
        // Decided once for the snippet and then added to each of its errors.
        if (joined_only(snippet, written, dialect, mode)) suffix = " (nobr joins these lines)";
        for (const auto& d : outcome.diagnostics) {
            // With base 100 and a snippet at offset 10, an error on the plus sign of `$a + $b` (18
            // in the code, 3 in the snippet) is reported at 113.
            out.push_back(to_diagnostic(prefix, pp, base + snippet.offset, d));
            out.back().message += suffix;
        }
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::js::js_validate
