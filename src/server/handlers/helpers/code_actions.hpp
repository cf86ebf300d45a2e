#pragma once
// Small text helpers of the code-action handlers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm_server::handlers::helpers::code_actions {

// The first white-space separated word of `message` that starts with one of
// `sigils` and is longer than the bare sigil once its trailing ":" and then
// its trailing "," are removed; the sigil stays. None without such a word
// and always none when `sigils` is empty.
std::optional<std::string> extract_variable_name(std::string_view message, const std::vector<char>& sigils);

}  // namespace tolm_server::handlers::helpers::code_actions
