#pragma once
// TwineScript operators: hover descriptions, precedence levels and the
// JavaScript operators the keywords stand for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm_formats::sugarcube::macros::operators {

// Description of one of 26 operator forms; none for anything else ("==" included).
std::optional<std::string_view> describe_operator(std::string_view op);

// 11 (keyword, level) pairs; a higher level binds tighter.
std::vector<std::pair<std::string, std::uint32_t>> operator_precedence();

// 13 (TwineScript keyword, JavaScript operator) pairs.
std::vector<std::pair<std::string, std::string>> operator_normalization();

}  // namespace tolm_formats::sugarcube::macros::operators
