/*
 * Answers completion requests by handing the open document's text, the workspace and the cursor to
 * the plugin of the story's format, then mapping its proposals to protocol items. The text comes
 * from the cache of open documents, and the request gives null until the workspace is indexed.
 * map_completion_item also adapts the texts for clients that cannot expand snippets. The `data` it
 * passes along comes back with the resolve request, where completion_resolve builds the
 * documentation from it.
 */
#include "server/handlers/completion.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/handlers/helpers/snippet_text.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::completion {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::completion";

// The trigger as its debug form: Some('<') or None.
std::string trigger_debug(std::optional<char32_t> trigger) {
    if (!trigger) return "None";
    std::string ch;
    // Quotes, backslashes and line breaks are escaped so that the log entry stays on one line and
    // the quoted character stays readable.
    switch (*trigger) {
        case U'\'': ch = "\\'"; break;
        case U'\\': ch = "\\\\"; break;
        case U'\n': ch = "\\n"; break;
        case U'\r': ch = "\\r"; break;
        case U'\t': ch = "\\t"; break;
        default: tolm_core::text::append_utf8(ch, *trigger);
    }
    return fmt::format("Some('{}')", ch);
}

json lsp_position(std::uint32_t line, std::uint32_t character) {
    return json{{"line", line}, {"character", character}};
}

}  // namespace

std::optional<char32_t> trigger_character(const json& params) {
    if (!params.is_object()) return std::nullopt;
    auto context = params.find("context");
    if (context == params.end() || !context->is_object()) return std::nullopt;
    auto trigger = context->find("triggerCharacter");
    if (trigger == context->end() || !trigger->is_string()) return std::nullopt;
    const auto& text = trigger->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    // Decodes a whole code point and not a byte, so a trigger such as "é" comes out as one
    // character. Anything after the first character is ignored.
    return tolm_core::text::decode_utf8(text, 0).code_point;
}

// The item is taken by value because its strings are moved into the JSON; callers give it up with
// std::move.
json map_completion_item(tolm_formats::types::FormatCompletionItem item, bool snippets) {
    if (!snippets) {
        // A client without snippets puts the text into the line as it
        // stands (Neovim's complete() writes a line feed as a NUL byte): a
        // call with its body goes on one line, which SugarCube reads alike.
        auto plain = [snippet = item.is_snippet](const std::string& text) {
            return helpers::snippet_text::one_line(snippet ? helpers::snippet_text::plain_text(text) : text);
        };
        // Both texts are converted, since a client may insert either of them. The lambda took its
        // copy of is_snippet beforehand, so clearing the flag below does not affect it.
        if (item.insert_text) item.insert_text = plain(*item.insert_text);
        if (item.text_edit) item.text_edit->new_text = plain(item.text_edit->new_text);
        item.is_snippet = false;
    }
    json out = json::object();
    out["label"] = std::move(item.label);
    // The protocol numbers its kinds from 1 and the enum value 0 goes out as 1, so the order of
    // the enum's members is part of the wire format.
    out["kind"] = static_cast<int>(item.kind) + 1;
    if (item.detail) out["detail"] = std::move(*item.detail);
    if (item.deprecated) {
        // Sent in both forms the protocol knows: the older boolean property and the tag 1, which
        // means deprecated.
        out["deprecated"] = true;
        out["tags"] = json::array({1});
    }
    if (item.preselect) out["preselect"] = true;
    if (item.sort_text) out["sortText"] = std::move(*item.sort_text);
    if (item.filter_text) out["filterText"] = std::move(*item.filter_text);
    if (item.insert_text) out["insertText"] = std::move(*item.insert_text);
    // 2 marks a snippet and 1 plain text. This has to come after the block at the top, which
    // clears is_snippet for clients without snippets.
    out["insertTextFormat"] = item.is_snippet ? 2 : 1;
    if (item.text_edit) {
        const auto& edit = *item.text_edit;
        out["textEdit"] = json{{"newText", edit.new_text},
                               {"range",
                                {{"start", lsp_position(edit.start_line, edit.start_character)},
                                 {"end", lsp_position(edit.end_line, edit.end_character)}}}};
    }
    if (!item.commit_characters.empty()) out["commitCharacters"] = std::move(item.commit_characters);
    if (item.data) out["data"] = std::move(*item.data);
    return out;
}

json completion(state::StateLock& inner, const json& params, bool snippets) {
    auto key = helpers::feature_params::text_document_key(params);
    auto position = helpers::feature_params::position(params);
    const auto trigger = trigger_character(params);
    if (!key || !position) return nullptr;

    auto guard = inner.read();
    auto text = guard->open_documents.find(*key);
    // Only documents in the open cache are completed; the text is not read from anywhere else, and
    // a document not found there gives a warning and null.
    if (text == guard->open_documents.end()) {
        log::warn(kTarget, "completion: document not found in open_documents cache: {}", *key);
        return nullptr;
    }
    const auto& workspace = guard->workspace;
    const auto format = workspace.resolve_format();
    // The plugin proposes from the workspace, so the request is answered with null until indexing
    // has finished.
    if (!workspace.indexed) {
        log::debug(kTarget, "completion: workspace not indexed yet, deferring (format would be {})",
                   tolm_core::passage::to_string(format));
        return nullptr;
    }
    const auto* plugin = guard->format_registry.get(format);
    log::info(kTarget, "completion: uri={}, pos={}:{}, trigger={}, format={}, plugin={}", *key, position->line,
              position->character, trigger_debug(trigger), tolm_core::passage::to_string(format),
              plugin ? "Some" : "None");

    // A document without token groups gets this shared empty list. It is static so that the
    // reference taken below stays valid and no list has to be copied.
    static const std::vector<tolm_formats::plugin::PassageTokenGroup> kNoGroups;
    auto groups = guard->token_groups.find(*key);
    const auto& token_groups = groups == guard->token_groups.end() ? kNoGroups : groups->second;

    std::vector<tolm_formats::types::FormatCompletionItem> items;
    if (plugin) {
        // The plugin interface carries one byte; a trigger outside ASCII
        // reaches it as no trigger.
        std::optional<char> byte_trigger;
        // The cast is right only below 0x80, where a code point and its byte are the same: '<'
        // passes, while an "é" would be cut to a different value.
        if (trigger && *trigger < 0x80) byte_trigger = static_cast<char>(*trigger);
        // The plugin's edits start and end at the cursor's column: one past
        // the line's end is read as the end.
        const auto at = helpers::position::clamp_to_line_end(text->second, {position->line, position->character});
        items = plugin->provide_completions(text->second, workspace, *key, at.line, at.character, byte_trigger,
                                            token_groups);
    } else {
        log::warn(kTarget, "completion: no plugin for format {}", tolm_core::passage::to_string(format));
    }
    log::info(kTarget, "completion: format_items.len() = {}", items.size());
    if (items.empty()) return nullptr;

    json out = json::array();
    // Keeps the plugin's order, and moves each proposal out, so `items` holds nothing of use after
    // the loop.
    for (auto& item : items) out.push_back(map_completion_item(std::move(item), snippets));
    return out;
}

}  // namespace tolm_server::handlers::completion

namespace tolm_server::state {

json ServerState::completion(const json& params) {
    // Whether the client expands snippets is read from what it announced about itself, not from
    // the request.
    return handlers::completion::completion(*inner, params, client.announces_snippets());
}

// Needs no shutdown or document check of its own: completion_resolve works from the item and
// returns it unchanged when it has nothing to add.
json ServerState::completion_resolve(const json& item) {
    return handlers::completion::completion_resolve(
        *inner, item,
        handlers::helpers::markup::preferred(client, jsonrpc::DocumentationSite::CompletionItem));
}

}  // namespace tolm_server::state
