#pragma once
// Deciding what is being typed at the cursor and answering the matching
// completion items; the classification as a CompletionContext value; the
// trigger characters the plugin declares. Nothing is kept between calls.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/plugin/format_plugin.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/sugarcube/registries/sugarcube_registry.hpp"
#include "formats/types/completion.hpp"

namespace tolm_core::workspace {
class Workspace;
}

namespace tolm_formats::sugarcube {

// The request's arguments as the server hands them over.
struct CompletionRequest {
    std::string_view text;
    const tolm_core::workspace::Workspace& workspace;
    std::string_view uri;
    std::uint32_t line = 0;
    std::uint32_t character = 0;  // UTF-16 column
    std::optional<char> trigger;
    const std::vector<plugin::PassageTokenGroup>& token_groups;
    // The plugin whose link reader must read back the links completed: a
    // passage name it would not is not offered there.
    const plugin::FormatPlugin* link_reader = nullptr;
};

std::vector<types::FormatCompletionItem> provide_completions_impl(const registries::SugarCubeRegistry& registry,
                                                                  const CompletionRequest& request);

types::CompletionContext resolve_completion_context_impl(const registries::SugarCubeRegistry& registry,
                                                         const CompletionRequest& request);

// '$', '_', '<', '[', '.' and '"'.
std::vector<char> completion_trigger_characters_impl();

}  // namespace tolm_formats::sugarcube
