#pragma once
// "textDocument/completion" and "completionItem/resolve": the story format's
// plugin proposes, the server maps its proposals to protocol items and, on
// resolve, writes their Markdown documentation from the item's `data`.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/types/completion.hpp"
#include "server/handlers/helpers/markup.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::completion {

using json = nlohmann::json;

// The plugin's proposals in its order, or null: no text for the document,
// the workspace not indexed yet, no plugin, or no proposal. `snippets`: the
// client expands snippets (else they go out as plain text).
json completion(state::StateLock& inner, const json& params, bool snippets);

// One protocol CompletionItem (without documentation). A snippet goes out as
// a snippet only when the client expands them (`snippets`); otherwise its
// texts are what the snippet gives with every placeholder's default.
json map_completion_item(tolm_formats::types::FormatCompletionItem item, bool snippets);

// The first character of context.triggerCharacter; none when absent or empty.
std::optional<char32_t> trigger_character(const json& params);

// The item with its `documentation` built from `data`, in the markup the
// client prefers, or the item exactly as received when nothing is known
// about it.
json completion_resolve(state::StateLock& inner, json item, helpers::markup::Markup markup);

}  // namespace tolm_server::handlers::completion
