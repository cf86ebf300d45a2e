#pragma once
// The pieces of the quick fixes: reading the passage or variable a
// diagnostic message names, choosing where a missing link comes from, and
// the insertions that create a passage, give an empty passage content, add a
// link or initialise a variable. Every change is a workspace edit for the
// editor to apply; when its document or line cannot be found the edit is
// still there, without changes.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formats/plugin/format_plugin.hpp"
#include "server/handlers/helpers/text_edit.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::code_actions {

using text_edit::WorkspaceEdit;

// The first white-space separated word of `message` that starts with one of
// `sigils` and is longer than the bare sigil once its trailing ":" and then
// its trailing "," are removed; the sigil stays. None without such a word
// and always none when `sigils` is empty.
std::optional<std::string> extract_variable_name(std::string_view message, const std::vector<char>& sigils);

// The text between the first pair of apostrophes, else between the first
// pair of double quotes; it may be empty.
std::optional<std::string> extract_quoted_name(std::string_view message);

// A quoted name, else the word after "passage " (any ASCII case) without its
// trailing colons.
std::optional<std::string> extract_passage_from_diag(std::string_view message);

// The passage named by one of the server's own messages: the target of a
// broken link, an unreachable passage or an empty passage, read between the
// template's fixed texts, so that apostrophes inside the name stay. None for
// any other text.
std::optional<std::string> passage_from_server_message(std::string_view message);

// The passages the graph cannot reach from the story's start passage.
std::unordered_set<std::string> unreachable_passages(const state::ServerStateInner& state);

// The passage that should link to the unreachable `target`: the first passage
// of the target's file that is neither the target nor unreachable and whose
// links belong to the story's navigation (not story metadata, a script, a
// stylesheet, nor a special passage outside the passage graph such as
// StoryInit); else the start passage when it exists.
std::optional<std::string> find_nearest_reachable_passage(const state::ServerStateInner& state,
                                                           std::string_view target,
                                                           const std::unordered_set<std::string>& unreachable);

// The trimmed targets, in text order and each once, of the links to missing
// passages (`link_target::is_passage_link`) in the document under `key`
// whose bytes touch [from, to]: a link touches from its first byte to just
// after its last, so a cursor at either end of it counts.
std::vector<std::string> missing_link_targets_touching(const state::ServerStateInner& state, const std::string& key,
                                                       std::size_t from, std::size_t to);

// Whether the "Create passage" fix may write a passage `name`: a header
// can hold the name, and the passage written gets no InvalidPassageName
// finding shown as an error or a warning (a fix does not trade one warning
// for another about its own work).
bool can_create_passage(const state::ServerStateInner& state, const std::string& name);

// A new passage `name` at the end of the StoryData passage's file, or of
// another story file when there is no StoryData.
WorkspaceEdit create_passage_edit(const state::ServerStateInner& state, std::string_view name);

// Where a finding sits: a document's key and a line of it.
struct FindingPlace {
    std::string key;
    std::size_t line = 0;
};

// The passage's own name as its first line of content. With `at`, in the
// passage of that name whose header is the last one at or before the
// finding's line in its document (two passages may share the name); else,
// or when there is no such header, in the first passage of the name.
WorkspaceEdit add_content_template_edit(const state::ServerStateInner& state, std::string_view name,
                                        const std::optional<FindingPlace>& at = std::nullopt);

// "[[to]]" as the last line of passage `from`.
WorkspaceEdit add_link_edit(const state::ServerStateInner& state, std::string_view from, std::string_view to);

// The format's assignment of 0 to `variable` as the last line of its start-up
// passage (StoryInit in SugarCube); a new start-up passage holding it when the
// story has none.
WorkspaceEdit initialize_var_in_story_init_edit(const state::ServerStateInner& state, std::string_view variable);

// The name of the format's first start-up passage that seeds variables, or
// "Startup" when it has none.
std::string startup_passage_name(const tolm_formats::plugin::FormatPlugin* plugin);

// The sigil characters of the format's variables, in the plugin's order.
std::vector<char> variable_sigil_chars(const tolm_formats::plugin::FormatPlugin* plugin);

}  // namespace tolm_server::handlers::helpers::code_actions
