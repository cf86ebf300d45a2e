#pragma once
// Strict readers for the parameter records of the custom requests. Every
// reader either fills its target or returns the description of the fault, in
// the wording the extension's client expects for an invalid-params reply:
//   invalid type: <what was received>, expected <what was wanted>
//   invalid value: <what was received>, expected <what was wanted>
//   invalid length <n>, expected <what was wanted>
//   missing field `<key>`
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tolm_server::lsp_ext::json_read {

using tolm_core::Status;

// Expectation texts of the scalar and list readers.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectU32 = "u32";
inline constexpr std::string_view kExpectF64 = "f64";
inline constexpr std::string_view kExpectFewerElements = "fewer elements in array";

// How a received value is named in an error: `string "abc"`, `integer `5``,
// `floating point `1.5``, `boolean `true``, `null`, `sequence`, `map`.
std::string describe_value(const nlohmann::json& value);

// The shortest text that reads back as the same double, never in exponent
// form, and with ".0" appended when it has no decimal point.
std::string format_float(double value);

// A string quoted with the usual escapes (\" \\ \n \r \t \0 and \u{..} for
// other control characters).
std::string quote_string(std::string_view text);

tolm_core::Error invalid_type(const nlohmann::json& received, std::string_view expected);
tolm_core::Error invalid_value(std::string_view received, std::string_view expected);
tolm_core::Error invalid_length(std::size_t length, std::string_view expected);
tolm_core::Error missing_field(std::string_view key);

Status read_string(const nlohmann::json& value, std::string& out);
// JSON null gives no value.
Status read_optional_string(const nlohmann::json& value, std::optional<std::string>& out);
// An integer from 0 to 4294967295; fractions and exponents are refused.
Status read_u32(const nlohmann::json& value, std::uint32_t& out);
// Any JSON number.
Status read_f64(const nlohmann::json& value, double& out);
Status read_string_list(const nlohmann::json& value, std::vector<std::string>& out);
// JSON null gives no value.
Status read_optional_string_list(const nlohmann::json& value,
                                 std::optional<std::vector<std::string>>& out);

}  // namespace tolm_server::lsp_ext::json_read
