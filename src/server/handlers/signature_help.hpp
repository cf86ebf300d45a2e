#pragma once
// "textDocument/signatureHelp": inside a macro call, the macro's signature:
// for a built-in macro its argument names and description, for a widget or a
// macro registered by script numbered arguments and where it is defined.
// Only a format with a built-in macro catalogue answers.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/handlers/helpers/markup.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::structure {

using json = nlohmann::json;

// The parameter the cursor is on: the commas in `line` from the macro's
// start up to the cursor, leaving out those inside quoted strings.
std::uint32_t active_parameter(std::string_view line, std::size_t macro_start, std::size_t cursor);

// The answer for the document stored under `key` (already normalised), its
// documentation in `markup`.
json signature_help_inner(const state::ServerStateInner& inner, const std::string& key, std::uint32_t line,
                          std::uint32_t character, helpers::markup::Markup markup);

json signature_help(state::StateLock& inner, const json& params, helpers::markup::Markup markup);

}  // namespace tolm_server::handlers::structure
