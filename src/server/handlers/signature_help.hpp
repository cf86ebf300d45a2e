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

#include "formats/plugin/macro_records.hpp"
#include "server/handlers/helpers/markup.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::structure {

using json = nlohmann::json;

// The parameter the cursor is on in the call `macro` of `line`: the argument
// it stands in, counted as the story format splits that macro's arguments.
std::uint32_t active_parameter(std::string_view line, const tolm_formats::plugin::MacroAtPosition& macro,
                               std::size_t cursor);

// The answer for the document stored under `key` (already normalised), its
// documentation in `markup`.
json signature_help_inner(const state::ServerStateInner& inner, const std::string& key, std::uint32_t line,
                          std::uint32_t character, helpers::markup::Markup markup);

json signature_help(state::StateLock& inner, const json& params, helpers::markup::Markup markup);

}  // namespace tolm_server::handlers::structure
