#include "server/handlers/helpers/code_actions.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace tolm_server::handlers::helpers::code_actions {

std::optional<std::string> extract_variable_name(std::string_view message, const std::vector<char>& sigils) {
    if (sigils.empty()) return std::nullopt;
    for (std::string_view word : tolm_core::text::split_whitespace(message)) {
        if (std::find(sigils.begin(), sigils.end(), word.front()) == sigils.end()) continue;
        while (!word.empty() && word.back() == ':') word.remove_suffix(1);
        while (!word.empty() && word.back() == ',') word.remove_suffix(1);
        if (word.size() > 1) return std::string(word);
    }
    return std::nullopt;
}

}  // namespace tolm_server::handlers::helpers::code_actions
