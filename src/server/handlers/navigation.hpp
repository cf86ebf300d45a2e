#pragma once
// Navigation from the name under the cursor: which symbol it is (a passage,
// a user macro, a function or a template), where it is defined, where it
// occurs, and the edits that rename it.
//
// Passages are recognised in every story format; macros, functions and
// templates only through the format plugin's registries (SugarCube). Every
// operation reads the state under the read side of its lock and answers null
// when something is missing, never a protocol error.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/span.hpp"
#include "core/uri/url.hpp"
#include "server/handlers/helpers/function_uses.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::navigation {

using json = nlohmann::json;
using helpers::position::Range;

// The symbol under the cursor.
struct NavTarget {
    enum class Kind { Passage, Macro, Function, Template };
    Kind kind = Kind::Passage;
    // A template's name is without its question mark.
    std::string name;
    bool operator==(const NavTarget&) const = default;
};

// ASCII letters and digits, "_" and "$": names of functions and templates.
bool is_word_char(char c);
// The word characters and "-": the characters of a defined name.
bool is_definition_site_char(char c);
// ASCII letters and digits, "_" and "-": the characters of a template's
// name after its question mark, as SugarCube reads it.
bool is_template_name_char(char c);

// --- scanning a text for names ---
struct NamedOffset {
    std::size_t offset = 0;
    std::string_view name;
    bool operator==(const NamedOffset&) const = default;
};

// Lazily yields the names of a text in order: either every maximal run of
// word characters (identifiers), or the run of template name characters
// after each "?" that a letter follows (template invocations).
class NameScan {
public:
    enum class Mode { Identifiers, Templates };

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = NamedOffset;
        using difference_type = std::ptrdiff_t;
        using pointer = const NamedOffset*;
        using reference = const NamedOffset&;

        iterator() = default;
        iterator(std::string_view text, Mode mode);
        reference operator*() const { return current_; }
        pointer operator->() const { return &current_; }
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return done_ == other.done_ && (done_ || pos_ == other.pos_); }

    private:
        void advance();
        std::string_view text_;
        Mode mode_ = Mode::Identifiers;
        std::size_t pos_ = 0;
        NamedOffset current_;
        bool done_ = true;
    };

    NameScan(std::string_view text, Mode mode) : text_(text), mode_(mode) {}
    iterator begin() const { return iterator(text_, mode_); }
    iterator end() const { return iterator(); }

private:
    std::string_view text_;
    Mode mode_;
};

// setup.gold(3) yields setup at 0, gold at 6 and 3 at 11; $gold is one identifier.
NameScan identifiers_in_text(std::string_view text);
// a?b yields b at 2; ??b yields b once; ?hero-2 yields hero-2; the name
// excludes the question mark.
NameScan template_invocations_in_text(std::string_view text);

// The offsets at which identifiers_in_text yields exactly `name`; found by
// searching for the name, without visiting every word of the text.
std::vector<std::size_t> identifier_offsets(std::string_view text, std::string_view name);
// The offsets of the name in every call "?name" of the template `name` as
// SugarCube reads one: the question mark, then the name, which no template
// name character follows ("?hero-2" calls "hero-2").
std::vector<std::size_t> template_name_offsets(std::string_view text, std::string_view name);

// The defined name at or after `offset` (looking at most 255 bytes ahead),
// a leading hyphen left out; the empty range at the offset when there is none.
tolm_core::ByteRange identifier_bytes_at_offset(std::string_view text, std::size_t offset);
Range identifier_range_at_offset(std::string_view text, std::size_t offset);

// The word under the cursor: from `offset` back and forward over word characters.
tolm_core::ByteRange word_bytes_at(std::string_view text, std::size_t offset);
// The template's name under the cursor in a call of it ("?hero-2"): the run
// of template name characters after a question mark, beginning with a
// letter; the empty range at the offset when there is none.
tolm_core::ByteRange template_call_bytes_at(std::string_view text, std::size_t offset);

// --- cursor and definitions ---
std::optional<NavTarget> resolve_target_at_cursor(const state::ServerStateInner& state, std::string_view uri,
                                                  std::uint32_t line, std::uint32_t character);

// Lenient: a definition whose passage is not in its recorded file takes its
// offset as a file offset. Strict: such a definition has no site.
enum class SameFileRule { Lenient, Strict };

struct DefinitionSite {
    tolm_core::uri::Url url;
    std::string_view text;
    Range range;
    tolm_core::ByteRange bytes;
};

// The offset counts from the passage `passage_name` of the file (the first
// of that name there whose site reads as `macro_name`, where the file holds
// it twice), else, leniently, from the file's start.
// With `macro_name`, an offset at the "<<" of a macro tag (a widget whose
// name is quoted is recorded at its tag) names the first word inside the tag
// that spells `macro_name`; without such a word, and otherwise, the defined
// name is identifier_bytes_at_offset's.
std::optional<DefinitionSite> locate_definition_site(const state::ServerStateInner& state,
                                                     std::string_view passage_name, std::string_view file_uri,
                                                     std::size_t offset, SameFileRule rule,
                                                     std::string_view macro_name = {});

// The definition record of a macro, function or template target; none for
// passages, for names the plugin does not know, or without a plugin.
struct DefinitionRecord {
    std::string passage;
    std::string file_uri;
    std::size_t offset = 0;
    // The macro's name for a macro target, else empty.
    std::string macro_name;
};
std::optional<DefinitionRecord> definition_record(const state::ServerStateInner& state, const NavTarget& target);
// Every definition record of the target: each definition of a macro the
// story defines more than once (the one `definition_record` gives first),
// else that one record.
std::vector<DefinitionRecord> definition_records(const state::ServerStateInner& state, const NavTarget& target);
// The record's site (see locate_definition_site).
std::optional<DefinitionSite> locate_definition_site(const state::ServerStateInner& state,
                                                     const DefinitionRecord& record, SameFileRule rule);
// The sites of every definition record of the target under `rule`, those
// that have one, in the records' order.
std::vector<DefinitionSite> definition_sites(const state::ServerStateInner& state, const NavTarget& target,
                                             SameFileRule rule);

// Where the definition of the function `name` names it; none when it is
// not where the story's record puts it.
std::optional<helpers::function_uses::Definition> function_definition(const state::ServerStateInner& state,
                                                                      std::string_view name);
// The places where the story's code names the function `name`, its
// definition among them (helpers::function_uses::find), in `only` alone
// when given; none when its definition is not where the story's record
// puts it.
std::vector<helpers::function_uses::FunctionUse> function_sites(const state::ServerStateInner& state,
                                                                std::string_view name,
                                                                const tolm_core::document::Document* only = nullptr);

// The strings that name the macro of a macro target as the macro an alias
// is made of ("dropall" of Macro.add("clear", "dropall")), those whose text
// still reads as its name; none for other targets.
std::vector<DefinitionSite> alias_sites(const state::ServerStateInner& state, const NavTarget& target);

// A protocol Location.
json location_json(std::string_view uri, const Range& range);

// --- requests: definition, declaration, implementation, type definition ---
json goto_definition_inner(const state::ServerStateInner& state, std::string_view uri, std::uint32_t line,
                           std::uint32_t character);
json goto_definition(state::StateLock& inner, const json& params);
json goto_declaration(state::StateLock& inner, const json& params);
json goto_implementation(state::StateLock& inner, const json& params);
json goto_type_definition(state::StateLock& inner, const json& params);

// --- references and highlights ---
// Every occurrence of the symbol under the cursor; the definition of a
// macro, function or template only with `include_declaration` (a passage's
// header always).
json references_inner(const state::ServerStateInner& state, std::uint64_t generation, std::string_view uri,
                      std::uint32_t line, std::uint32_t character, bool include_declaration = false);
json references(state::StateLock& inner, const json& params);
json document_highlight_inner(const state::ServerStateInner& state, std::uint64_t generation, std::string_view uri,
                              std::uint32_t line, std::uint32_t character);
json document_highlight(state::StateLock& inner, const json& params);

// --- rename ---
// Whether the target's definition exists and its text still reads as the
// name; for a macro, every definition of it.
bool definition_confirmed(const NavTarget& target, const state::ServerStateInner& state);
// The prepare-rename answer: range and placeholder, or null.
json rename_range_at_cursor(const state::ServerStateInner& state, std::string_view uri, std::uint32_t line,
                            std::uint32_t character);

struct TextEdit {
    Range range;
    tolm_core::ByteRange bytes;
    std::string new_text;
    bool operator==(const TextEdit&) const = default;
};
// Document URI to its edits, in the order they were found; no two edits of
// one document overlap.
using RenameEdits = std::map<std::string, std::vector<TextEdit>>;
RenameEdits collect_rename_edits(const NavTarget& target, std::string_view new_name,
                                 const state::ServerStateInner& state, std::uint64_t generation);

}  // namespace tolm_server::handlers::navigation
