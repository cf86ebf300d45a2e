/*
 * Finds the string literals of JavaScript code and turns a new value back into source text for
 * such a place. script_strings parses a script and hands each string or template node to
 * literal_string, which checks the quotes and returns the range between them with the decoded
 * value. written_content goes the other way and picks the escapes by the string's form. order_once
 * merges what several readings found, matching strings by where their content starts.
 */
#include "formats/plugin/code_strings.hpp"

#include <algorithm>

#include "core/html_text.hpp"
#include "core/js/node.hpp"
#include "core/js/parser.hpp"

namespace tolm_formats::plugin {

std::optional<CodeString> literal_string(std::string_view text, tolm_core::ByteRange literal) {
    // Two bytes at least, so that front() and back() below are two separate quotes; this also
    // refuses a range that ends before it starts.
    if (literal.end > text.size() || literal.end < literal.start + 2) return std::nullopt;
    const std::string_view written = text.substr(literal.start, literal.length());
    const char quote = written.front();
    if ((quote != '"' && quote != '\'' && quote != '`') || written.back() != quote) return std::nullopt;
    // The closing quote must be one no backslash escapes.
    std::size_t backslashes = 0;
    // Stops short of the opening quote. One backslash before the closing quote escapes it, so the
    // literal is refused; two are an escaped backslash, and the quote does close.
    for (std::size_t i = written.size() - 1; i > 1 && written[i - 1] == '\\'; --i) ++backslashes;
    if (backslashes % 2 != 0) return std::nullopt;
    if (quote == '`' && written.find("${") != std::string_view::npos) {
        // Only an escaped "${" leaves the literal whole.
        for (std::size_t i = 1; i + 1 < written.size(); ++i) {
            if (written[i] == '\\') {
                ++i;
            } else if (written[i] == '$' && written[i + 1] == '{') {
                return std::nullopt;
            }
        }
    }
    return CodeString{{literal.start + 1, literal.end - 1}, quote, tolm_core::js::decode_string_literal(written)};
}

std::vector<CodeString> script_strings(std::string_view script) {
    std::vector<CodeString> out;
    if (script.find_first_of("\"'`") == std::string_view::npos) return out;
    const auto outcome = tolm_core::js::parse_js(script, tolm_core::js::kModeScript);
    outcome.with_program([&](const tolm_core::js::JsProgram* program) {
        if (!program) return;
        tolm_core::js::walk_preorder(program->root, [&](const tolm_core::js::JsNode& node) {
            const auto syntax = tolm_core::js::syntax_of(node);
            if (syntax != tolm_core::js::JsSyntax::StringLiteral && syntax != tolm_core::js::JsSyntax::TemplateLiteral) {
                return true;
            }
            // A template with a substitution is refused here, yet the walk still enters it, so
            // `a${"b"}` yields only the inner "b".
            if (auto found = literal_string(script, node.range())) out.push_back(std::move(*found));
            // A template's substitutions hold code of their own.
            return syntax == tolm_core::js::JsSyntax::TemplateLiteral;
        });
    });
    return out;
}

std::string written_content(const CodeString& string, std::string_view value) {
    switch (string.form) {
        case StringForm::Script:
            break;
        case StringForm::ScriptInAttribute:
            // The script escapes go in first because the attribute's are undone first, when the
            // HTML is read.
            return tolm_core::html_text::escape_attribute_value(
                tolm_core::js::escape_string_content(value, string.quote), string.attribute_quote);
        case StringForm::Attribute:
            return tolm_core::html_text::escape_attribute_value(value, string.attribute_quote);
    }
    return tolm_core::js::escape_string_content(value, string.quote);
}

void order_once(std::vector<CodeString>& strings) {
    const auto start = [](const CodeString& a) { return a.content.start; };
    // Stable, so among strings with equal starts the earliest reading supplies the fields not
    // merged below.
    std::stable_sort(strings.begin(), strings.end(),
                     [&](const auto& a, const auto& b) { return start(a) < start(b); });
    // A string one reading finds certain is certain; one that a reading
    // finds never a name is none, unless another finds it certain.
    std::vector<CodeString> kept;
    for (auto& found : strings) {
        if (!kept.empty() && start(kept.back()) == start(found)) {
            // Settled before `never`, which reads the merged value.
            kept.back().certain = kept.back().certain || found.certain;
            kept.back().never = (kept.back().never || found.never) && !kept.back().certain;
            kept.back().markup_as_text = kept.back().markup_as_text || found.markup_as_text;
        } else {
            kept.push_back(std::move(found));
        }
    }
    strings = std::move(kept);
}

}  // namespace tolm_formats::plugin
