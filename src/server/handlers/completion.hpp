#pragma once
// "textDocument/completion" and "completionItem/resolve": the story format's
// plugin proposes, the server maps its proposals to protocol items and, on
// resolve, writes their Markdown documentation from the item's `data`.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/types/completion.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::completion {

using json = nlohmann::json;

// The plugin's proposals in its order, or null: no text for the document,
// the workspace not indexed yet, no plugin, or no proposal.
json completion(state::StateLock& inner, const json& params);

// One protocol CompletionItem (without documentation).
json map_completion_item(tolm_formats::types::FormatCompletionItem item);

// The first character of context.triggerCharacter; none when absent or empty.
std::optional<char32_t> trigger_character(const json& params);

// The item with its `documentation` built from `data`, or the item exactly
// as received when nothing is known about it.
json completion_resolve(state::StateLock& inner, json item);

}  // namespace tolm_server::handlers::completion
