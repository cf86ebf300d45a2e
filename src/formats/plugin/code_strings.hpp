#pragma once
// The pieces the formats share to tell where their code holds strings: a
// literal as written, and the strings of a whole script.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::plugin {

// The string literal `literal` of `text` (its quotes included), read as
// JavaScript reads it: none when it is no whole literal (no closing quote,
// or a template literal with a substitution).
std::optional<CodeString> literal_string(std::string_view text, tolm_core::ByteRange literal);

// The string literals of `script`, read as JavaScript, in text order.
std::vector<CodeString> script_strings(std::string_view script);

// What the string's written content becomes so that the code reads `value`
// there: `value` escaped for the string's quote and, in an attribute value,
// for the attribute's.
std::string written_content(const CodeString& string, std::string_view value);

// `strings` in text order, each string once where several readings of the
// same code found it, certain when one reading finds it certain.
void order_once(std::vector<CodeString>& strings);

}  // namespace tolm_formats::plugin
