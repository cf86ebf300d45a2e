#pragma once
// SugarCube completion proposals: built-in and custom macros, closing tags,
// templates, passage names, global members, and the variable, property and
// default lists. Every builder appends to `out` in its documented order; the
// sort texts give the editor's order.
//
// Text edits replace the typed text: on the cursor's line, from the cursor's
// UTF-16 column minus the UTF-16 length of the typed text (not below 0) to
// the cursor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workspace/story_metadata.hpp"
#include "formats/plugin/link_readback.hpp"
#include "formats/sugarcube/registries/sugarcube_registry.hpp"
#include "formats/types/completion.hpp"

namespace tolm_core::workspace {
class Workspace;
}

namespace tolm_formats::sugarcube {

using types::CompletionTextEdit;
using types::FormatCompletionItem;

// Protocol completion-item kinds minus one.
namespace completion_kind {
inline constexpr std::uint8_t Method = 1;
inline constexpr std::uint8_t Function = 2;
inline constexpr std::uint8_t Field = 4;
inline constexpr std::uint8_t Variable = 5;
inline constexpr std::uint8_t Module = 8;
inline constexpr std::uint8_t Property = 9;
}  // namespace completion_kind

// (macro name, has-body flag) of the macro whose passage argument is completed.
using MacroContext = std::optional<std::pair<std::string, bool>>;

// The replace range of `typed` ending at the cursor and of `following`
// (the rest of the word under the cursor) after it, with `new_text`.
CompletionTextEdit typed_text_edit(std::string new_text, std::string_view typed, std::uint32_t line,
                                   std::uint32_t character, std::string_view following = {});

// The insert text of an item that writes `text` over `typed`, as an editor
// whose word a "_" or "$" ends (eglot, with the README's twee-mode) matches
// and writes it first: without the part of `typed` up to its last "_" or
// "$", where `text` starts with that part.
std::string editor_word_text(std::string text, std::string_view typed);

// The text up to the end of its first line.
std::string_view line_of(std::string_view after);
// The byte length of the name word `after` begins with: letters, digits,
// "-" and "_", up to any "->" (the rest of a macro or passage name under
// the cursor).
std::size_t name_word_length(std::string_view after);
// The byte length of the identifier `after` begins with (the rest of a
// variable or property name under the cursor).
std::size_t identifier_length(std::string_view after);
// Where the property name that ends `before` begins ("na" of "$inv[0].na"):
// the identifier characters before its end; before.size() when none.
std::size_t property_name_start(std::string_view before);

// Built-in macros (catalogue order) and then custom macros whose names begin
// with `typed`; of the built-in ones only those a story on `version` of the
// format defines, those deprecated for it marked so. Each writes over the
// rest of the name under the cursor; where the call goes on to its ">>"
// on the line, with its arguments, the name alone, else the whole call
// without the ">>" or the closing tag the passage has there already.
void build_macro_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                             std::string_view typed, std::uint32_t line, std::uint32_t character,
                             std::string_view text, std::size_t offset,
                             std::optional<tolm_core::workspace::FormatVersion> version);

// Closing tags: of the calls open at the offset in its passage, innermost
// first, else of every container a story on `version` of the format has;
// containers are the built-in macros with a body of their own (no child
// tag's, such as <<case>>) and the story's container widgets and macros.
void build_close_tag_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                                 std::string_view typed, std::uint32_t line, std::uint32_t character,
                                 std::string_view text, std::size_t offset,
                                 std::optional<tolm_core::workspace::FormatVersion> version);

// Registered templates whose names begin with `typed`, ignoring case.
void build_template_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                                std::string_view typed, std::uint32_t line, std::uint32_t character,
                                std::string_view following = {});

// A passage name being completed: the part of it typed before the cursor,
// which each item's edit replaces together with `following` (the rest of the
// name's word after the cursor), and what the construct still needs after
// the name ("]]" for a link not closed yet, else nothing).
struct NameAtCursor {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    std::string_view typed;
    std::string_view closing;
    std::string_view following;
    // The quote of the string argument the name is written into: the name
    // goes in escaped for it.
    std::optional<char> quote;
    // The form of the link the name is written into, and the plugin whose
    // link reader reads it: only names that it reads back from that form
    // are offered.
    std::optional<plugin::WrittenLink> link;
    const plugin::FormatPlugin* link_reader = nullptr;
};

// How a passage item ends a link whose target is typed before `after` (the
// text from the cursor on). A link that goes on after the word under the
// cursor (with "]", "|", "->" or "<-") or that closes later on the line
// needs nothing more: the item replaces the rest of the target up to the
// markup that ends it ("Lab 2" of "[[Go|La‸b 2]]"). Any other link needs
// "]]", written at the cursor.
struct LinkEnd {
    std::string_view closing;
    std::string_view following;
};
LinkEnd link_end(std::string_view after);

// One item per workspace passage name (in a link, per name the link reads
// back), each replacing the typed part of the name with the whole name
// (escaped inside a string argument, and filtered as written) and the
// closing; `typed` only ranks them.
void build_passage_name_completions(std::vector<FormatCompletionItem>& out,
                                    const tolm_core::workspace::Workspace& workspace, std::string_view typed,
                                    const MacroContext& macro_context, const NameAtCursor& at);

// The members of one built-in global object.
void build_global_property_completions(std::vector<FormatCompletionItem>& out, std::string_view object_name);

// Story (or temporary) variables in scope at the cursor.
// Each replaces `typed` and `following` (the rest of the name under the
// cursor) with the name, its sigil too `with_sigil`.
void build_variable_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                                bool temporary, std::uint32_t line, std::uint32_t character, std::string_view typed,
                                std::optional<std::string_view> passage, std::string_view following = {},
                                bool with_sigil = false);

// Leaves out the variable items of the name written at the cursor (of file
// `uri`, whose text is `text`, at byte `offset`), and the property items of
// the property name written there after a dot, when no other place of the
// story uses it: a half-typed name is no variable or property to offer.
void leave_out_names_typed_only_here(std::vector<FormatCompletionItem>& items,
                                     const registries::SugarCubeRegistry& registry,
                                     const tolm_core::workspace::Workspace& workspace, std::string_view uri,
                                     std::string_view text, std::size_t offset);

// The properties of a variable path such as $stats or $stats.inner.
void build_variable_dot_completions(std::vector<FormatCompletionItem>& out,
                                    const registries::SugarCubeRegistry& registry, std::string_view path,
                                    std::uint32_t line, std::uint32_t character, std::string_view typed,
                                    std::optional<std::string_view> passage, std::string_view following = {});

// Story variables of the whole workspace, then custom macros (unless
// `macros` is false). With `range`, every item writes over that range (the
// word under the cursor).
void build_default_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                               std::optional<CompletionTextEdit> range = std::nullopt, bool macros = true);

}  // namespace tolm_formats::sugarcube
